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

// Every built-in picture is drawn for the screen: a picture of W x H logical
// pixels holds W x H x Scale device pixels and carries Scale as its device
// pixel ratio, so icons and badges stay sharp at any scale factor. At another
// resolution than 96 dpi the pictures are drawn DesignScale() times larger
// besides, as the windows lay out their controls in design pixels.

// The picture of that name for the screens of this process (their highest
// device pixel ratio), kept once drawn; a null picture for a name without
// one.
QImage DefaultSkinImage(const QString& Name);
// The picture of that name drawn at Scale device pixels per design pixel,
// with Scale as its device pixel ratio (so its logical size is the design
// size); null for a name without one.
QImage DrawSkinImage(const QString& Name, double Scale);
// The main window's pictures (DefaultSkin_Main.cpp), at the scale of the
// picture being drawn; null for other names.
QImage DrawMainSkinImage(const QString& Name);
// The device pixel ratio the windows are drawn at (1 without a screen).
double ScreenPixelRatio();

// Gives an image control / an image button (all five states) its built-in
// pictures: Name is the picture name without the state word.
void SetDefaultImage(TImage* Image, const QString& Name);
void SetDefaultButtonBitmaps(TqelButton* Button, const QString& Name);

// ------------------------------------------------ helpers for the pictures ---
// A transparent picture of Width x Height logical pixels at the scale of the
// picture being drawn (1 outside DrawSkinImage): a painter on it draws in
// logical pixels.
QImage NewSkinPicture(int Width, int Height);
// The part of Picture at Logical (in its logical pixels), at its scale.
QImage SkinPicturePart(const QImage& Picture, const QRect& Logical);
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
