// The colours of the built-in look, shared by every window's pictures and
// controls: dark blue main window, white dialogs, one accent colour.
#pragma once

#include <QColor>
#include <QRgb>

struct TSkinPalette {
    // Main window.
    static constexpr QRgb MainBlue = qRgb(16, 49, 104);
    static constexpr QRgb MainBlueLight = qRgb(36, 82, 156);
    static constexpr QRgb MainBlueDark = qRgb(10, 32, 70);
    static constexpr QRgb MainText = qRgb(255, 255, 255);
    // Dialogs.
    static constexpr QRgb DialogWhite = qRgb(255, 255, 255);
    static constexpr QRgb DialogTitle = qRgb(238, 243, 250);  // title band
    static constexpr QRgb DialogBorder = qRgb(16, 49, 104);   // outline of the window
    static constexpr QRgb Hairline = qRgb(214, 222, 234);     // separators
    static constexpr QRgb Text = qRgb(70, 70, 70);            // 0x464646, the designed font colour
    static constexpr QRgb Caption = qRgb(0, 0, 0);
    static constexpr QRgb DisabledText = qRgb(160, 166, 176);
    // The accent: hover, pressed, focus, links.
    static constexpr QRgb Accent = qRgb(28, 116, 226);
    static constexpr QRgb AccentLight = qRgb(232, 241, 253);
    static constexpr QRgb AccentDark = qRgb(16, 84, 172);
    // Buttons.
    static constexpr QRgb ButtonFace = qRgb(250, 251, 253);
    static constexpr QRgb ButtonBorder = qRgb(178, 190, 208);
    static constexpr QRgb ButtonDown = qRgb(210, 226, 248);
    static constexpr QRgb ButtonDisabled = qRgb(242, 243, 245);
    // Signals.
    static constexpr QRgb Close = qRgb(214, 58, 58);
    static constexpr QRgb Warning = qRgb(242, 160, 28);

    static QColor Color(QRgb Rgb) { return QColor::fromRgb(Rgb); }
};
