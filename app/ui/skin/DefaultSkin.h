// The built-in pictures of every window, drawn with QPainter at first use and
// kept for the life of the process. Names follow the skin files without
// their extension: "TBaseUIForm.imgTop", "TBaseUIForm.btnCloseMe.hot",
// "TMainForm.imgTop", ...; button states are "normal", "hot", "down",
// "disabled" and "staydown". Skin files in the skin folder replace them.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class TImage;
class TqelButton;

// The picture of that name; a null picture for a name without one.
QImage DefaultSkinImage(const QString& Name);
// The main window's pictures (DefaultSkin_Main.cpp); null for other names.
QImage DrawMainSkinImage(const QString& Name);

// Gives an image control / an image button (all five states) its built-in
// pictures: Name is the picture name without the state word.
void SetDefaultImage(TImage* Image, const QString& Name);
void SetDefaultButtonBitmaps(TqelButton* Button, const QString& Name);

// ------------------------------------------------ helpers for the pictures ---
enum TSkinState { ssNormal, ssHot, ssDown, ssDisabled, ssStayDown };
// "normal" ... "staydown" to a state; false for another word (any case).
bool SkinStateFromWord(const QString& Word, TSkinState& State);

// A push button of the common style (OK, Cancel, Yes to all...). Dark: the
// variant for the dark blue main window.
QImage SkinButtonImage(QSize Size, TSkinState State, bool Dark = false);
// A title-bar button: Glyph is "close", "min", "max" or "restore".
QImage SkinTitleButtonImage(const QString& Glyph, TSkinState State, bool Dark = false);

// A window frame cut into its eight pieces from one drawing, so strips and
// corners always meet.
struct TFrameStyle {
    int Left = 11, Right = 11, Top = 32, Bottom = 12;   // strip thickness
    QSize TopLeft{23, 34}, TopRight{24, 34}, BottomLeft{23, 24}, BottomRight{22, 24};
    double Radius = 18.5;            // rounding of the window's shape (MakeRoundRectForm 37)
    QRgb Body = 0;                   // window background
    QRgb TitleTop = 0, TitleBottom = 0; // title band gradient (Top pixels high)
    QRgb Border = 0;                 // outline
    QRgb TitleLine = 0;              // line under the title band (0 alpha: none)
    bool DrawTitleLine = true;
};
struct TFramePieces {
    QImage Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight;
};
TFramePieces SkinFramePieces(const TFrameStyle& Style);
// The dialogs' frame style.
TFrameStyle DialogFrameStyle();

// The program's icon at Size pixels (window icon, title icon, About banner):
// the drawing of AppIcon.h, the same as the installed icons.
QImage SkinAppIcon(int Size);
