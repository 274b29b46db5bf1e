// The main window's built-in pictures: frame, toolbar, window and panel
// buttons, the conversion buttons, the task list's icons and the format
// icons of resource/Video/. Drawn in the shared palette.
#include "DefaultSkin.h"
#include "SkinPalette.h"

#include "MovrelFormats.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using P = TSkinPalette;

// ------------------------------------------------------ tiny pixel font ---
// Capitals and digits 5 pixels high, for badges of 16 x 16 icons where a
// scalable font would blur.
struct TGlyph {
    // Compared exactly by FindGlyph, so a lower-case letter does not find its capital.
    char Ch;
    // From top to bottom, "#" for a dot that is set. The width of the glyph is read from the first
    // row, so all five rows must be equally long.
    const char* Rows[5];
};

// Holds the letters that the badges and format names use, not the full alphabet. Widths differ: 3
// dots for most, 4 for N, 5 for M and W. A text with a new character needs an entry here, as
// characters without one are left out silently.
const TGlyph Glyphs[] = {
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
    {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
    {'2', {"##.", "..#", ".#.", "#..", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}},
};

// Returns a pointer into the static table, or null for a character without a glyph; both callers
// skip such characters, so that measuring and drawing agree.
const TGlyph* FindGlyph(char Ch)
{
    for (const TGlyph& g : Glyphs)
        if (g.Ch == Ch)
            return &g;
    return nullptr;
}

// Adds one empty column before each glyph but the first: "GIF" is 3 + 1 + 3 + 1 + 3 = 11 dots
// wide, "BMP" 3 + 1 + 5 + 1 + 3 = 13. An empty text is 0 wide.
int PixelTextWidth(const char* Text)
{
    int width = 0;
    for (const char* c = Text; *c; ++c)
        if (const TGlyph* g = FindGlyph(*c))
            width += static_cast<int>(std::strlen(g->Rows[0])) + (width ? 1 : 0);
    return width;
}

// Draws Text with its top-left corner at (X, Y), one logical pixel per dot
// (a square of the picture's scale).
void DrawPixelText(QImage& Image, int X, int Y, const char* Text, QRgb Color)
{
    // Each dot covers whole device pixels: its edges are rounded to them and
    // given back in the painter's logical pixels.
    const double scale = Image.devicePixelRatio();
    // Opens its own painter, so the caller must have ended any painter on this image: Qt allows
    // one at a time.
    QPainter p(&Image);
    // Neighbouring dots share a rounded edge and thus neither overlap nor leave a gap. At scale
    // 1.5 the edges 0, 1, 2, 3 fall on device pixels 0, 2, 3, 5, which makes the dots 2, 1 and 2
    // pixels wide.
    auto device = [scale](int Logical) { return static_cast<int>(std::lround(Logical * scale)); };
    int x = X;
    for (const char* c = Text; *c; ++c) {
        const TGlyph* g = FindGlyph(*c);
        if (!g)
            continue;
        const int w = static_cast<int>(std::strlen(g->Rows[0]));
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < w; ++col)
                if (g->Rows[row][col] == '#') {
                    const int left = device(x + col), top = device(Y + row);
                    // The painter multiplies by the scale again, so dividing here lands the
                    // rectangle back on the whole device pixels found above.
                    p.fillRect(QRectF(left / scale, top / scale, (device(x + col + 1) - left) / scale,
                                      (device(Y + row + 1) - top) / scale),
                               QColor::fromRgb(Color));
                }
        // One empty column between glyphs, the same gap that PixelTextWidth counts.
        x += w + 1;
    }
}

QImage Transparent(QSize Size)
{
    return NewSkinPicture(Size.width(), Size.height());
}

// Alpha runs from 0 (clear) to 255 (opaque) and replaces whatever alpha the colour carried.
QColor WithAlpha(QRgb Rgb, int Alpha)
{
    QColor c = QColor::fromRgb(Rgb);
    c.setAlpha(Alpha);
    return c;
}

// ------------------------------------------------------------ the frame ---

// The frame's thickness at each edge and its corner pieces.
constexpr int FrameLeft = 14, FrameRight = 10, FrameTop = 72, FrameBottom = 121;
// The bottom right piece is far wider than the others; it sets the width of the drawing in
// MainFramePieces.
const QSize CornerTopLeft(25, 78), CornerTopRight(25, 77), CornerBottomLeft(25, 156), CornerBottomRight(349, 121);
// Rounding of the window's shape (MakeRoundRectForm 48).
constexpr double FrameRadius = 24;
// The light title strip at the top of the band (the title is black on it).
constexpr int TitleStrip = 28;

// The whole frame drawn once on a window just large enough for all corner
// pieces, then cut into its eight pieces, so strips and corners always meet.
TFramePieces MainFramePieces()
{
    // Works out to 349 + 25 + 40 = 414 wide and 78 + 156 + 40 = 274 high. Each edge takes the
    // larger of its two corner pieces, so opposite corners cannot overlap.
    const int w = std::max(CornerTopLeft.width() + CornerTopRight.width(),
                           CornerBottomLeft.width() + CornerBottomRight.width()) + 40;
    const int h = std::max(CornerTopLeft.height(), CornerTopRight.height()) +
                  std::max(CornerBottomLeft.height(), CornerBottomRight.height()) + 40;
    QImage all = Transparent({w, h});
    {
        // Ends with this block, before the pieces are copied out.
        QPainter p(&all);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, w, h), FrameRadius, FrameRadius);
        // Nothing is painted outside the rounded shape, so the window's corners stay transparent.
        p.setClipPath(shape);
        p.fillRect(all.rect(), QColor::fromRgb(P::MainBlue));
        QLinearGradient title(0, 0, 0, TitleStrip);
        title.setColorAt(0, QColor(246, 249, 253));
        title.setColorAt(1, QColor(212, 224, 242));
        p.fillRect(QRect(0, 0, w, TitleStrip), title);
        p.fillRect(QRect(0, TitleStrip, w, 1), QColor::fromRgb(P::MainBlueDark));
        // The band runs from below the dark line at 28 down to 72 and ends in the body's own
        // colour, so no edge shows where it stops.
        QLinearGradient band(0, TitleStrip + 1, 0, FrameTop);
        band.setColorAt(0, QColor::fromRgb(P::MainBlueLight));
        band.setColorAt(1, QColor::fromRgb(P::MainBlue));
        p.fillRect(QRect(0, TitleStrip + 1, w, FrameTop - TitleStrip - 1), band);
        // Starts with the body's colour as well, here at y = 274 - 121 = 153, and darkens towards
        // the lower edge.
        QLinearGradient bottom(0, h - FrameBottom, 0, h);
        bottom.setColorAt(0, QColor::fromRgb(P::MainBlue));
        bottom.setColorAt(1, QColor::fromRgb(P::MainBlueDark));
        p.fillRect(QRect(0, h - FrameBottom, w, FrameBottom), bottom);
        // From here on the clip would shave the outer edge of the outline; the 0.6 inset, half the
        // pen's width, already keeps it within the picture.
        p.setClipping(false);
        p.setPen(QPen(QColor::fromRgb(P::MainBlueDark), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.6, 0.6, w - 1.2, h - 1.2), FrameRadius - 0.6, FrameRadius - 0.6);
    }
    TFramePieces f;
    f.TopLeft = SkinPicturePart(all, QRect(QPoint(0, 0), CornerTopLeft));
    f.TopRight = SkinPicturePart(all, QRect(QPoint(w - CornerTopRight.width(), 0), CornerTopRight));
    f.BottomLeft = SkinPicturePart(all, QRect(QPoint(0, h - CornerBottomLeft.height()), CornerBottomLeft));
    f.BottomRight = SkinPicturePart(
        all, QRect(QPoint(w - CornerBottomRight.width(), h - CornerBottomRight.height()), CornerBottomRight));
    // Strips: one pixel of length, stretched by their image controls.
    const int mid = h / 2, centre = w / 2;
    // A strip may be one pixel long because the drawing does not change along it at this place.
    // Column 207 lies clear of the rounded corners. Row 137 lies below the top band, which ends at
    // 72, and above the bottom gradient, which starts at 153, so the side strips hold plain body
    // colour and the outline. New sizes must keep both true.
    f.Top = SkinPicturePart(all, QRect(centre, 0, 1, FrameTop));
    f.Bottom = SkinPicturePart(all, QRect(centre, h - FrameBottom, 1, FrameBottom));
    f.Left = SkinPicturePart(all, QRect(0, mid, FrameLeft, 1));
    f.Right = SkinPicturePart(all, QRect(w - FrameRight, mid, FrameRight, 1));
    return f;
}

QImage FramePiece(const QString& Piece)
{
    // Drawn whole for each piece asked for: the window asks once per piece
    // and scale, and keeps what it got.
    const TFramePieces pieces = MainFramePieces();
    // The main window's names put the side before the edge ("imgLeftTop"), the reverse of the
    // dialogs' names, so the dialogs' lookup cannot serve here.
    if (Piece == QLatin1String("imgTop")) return pieces.Top;
    if (Piece == QLatin1String("imgLeft")) return pieces.Left;
    if (Piece == QLatin1String("imgRight")) return pieces.Right;
    if (Piece == QLatin1String("imgBottom")) return pieces.Bottom;
    if (Piece == QLatin1String("imgLeftTop")) return pieces.TopLeft;
    if (Piece == QLatin1String("imgRightTop")) return pieces.TopRight;
    if (Piece == QLatin1String("imgLeftBottom")) return pieces.BottomLeft;
    if (Piece == QLatin1String("imgRightBottom")) return pieces.BottomRight;
    return {};
}

// The thin frame around the task list: a dark line and a light one.
QImage ListFramePiece(const QString& Piece)
{
    // The size doubles as the check of the name: a piece not listed here returns a null picture
    // before anything is drawn. There are no pieces for the left side.
    QSize size;
    if (Piece == QLatin1String("imgListTop") || Piece == QLatin1String("imgListBottom"))
        size = {8, 4};
    else if (Piece == QLatin1String("imgListRight"))
        size = {3, 8};
    else if (Piece == QLatin1String("imgListTopRight"))
        size = {3, 4};
    else if (Piece == QLatin1String("imgListBottomRight"))
        size = {4, 4};
    else
        return {};
    QImage image = Transparent(size);
    image.fill(P::MainBlue);
    QPainter p(&image);
    const QColor line = QColor::fromRgb(P::MainBlueLight);
    // The light line lies on the inner side of each piece: the last row on top, the first row at
    // the bottom, the first column at the right. Each corner piece holds the single pixel where
    // two lines meet; for the top right one the rectangle is longer than the picture and is cut
    // after row 3.
    if (Piece == QLatin1String("imgListTop"))
        p.fillRect(0, 3, size.width(), 1, line);
    else if (Piece == QLatin1String("imgListBottom"))
        p.fillRect(0, 0, size.width(), 1, line);
    else if (Piece == QLatin1String("imgListRight") || Piece == QLatin1String("imgListTopRight"))
        p.fillRect(0, Piece == QLatin1String("imgListTopRight") ? 3 : 0, 1, size.height(), line);
    else
        p.fillRect(0, 0, 1, 1, line);
    return image;
}

// ---------------------------------------------------------- the toolbar ---

// Glyphs are drawn in a 40 x 35 cell, white on the dark band.
void DrawPage(QPainter& p, QPointF At, const QColor& Color)
{
    // A sheet 15 wide and 19 high whose upper right corner is cut from (10, 0) to (15, 5); the two
    // lines at the end draw the folded corner. At is the upper left corner in the cell.
    QPainterPath page;
    page.moveTo(At + QPointF(0, 0));
    page.lineTo(At + QPointF(10, 0));
    page.lineTo(At + QPointF(15, 5));
    page.lineTo(At + QPointF(15, 19));
    page.lineTo(At + QPointF(0, 19));
    page.closeSubpath();
    p.setPen(QPen(Color, 1.6));
    // Partly transparent, so that a second page behind this one still shows faintly.
    p.setBrush(WithAlpha(P::MainBlueLight, 160));
    p.drawPath(page);
    p.drawLine(At + QPointF(10, 0), At + QPointF(10, 5));
    p.drawLine(At + QPointF(10, 5), At + QPointF(15, 5));
}

// Sets pen and brush itself and leaves them changed, as the other glyph helpers do; no caller may
// count on its own settings afterwards.
void DrawBadge(QPainter& p, QPointF Centre, const QColor& Fill, const QString& Sign)
{
    p.setPen(QPen(QColor(255, 255, 255), 1.2));
    p.setBrush(Fill);
    p.drawEllipse(Centre, 6.5, 6.5);
    p.setPen(QPen(QColor(255, 255, 255), 2.2, Qt::SolidLine, Qt::RoundCap));
    // "+" is built from the stroke of "-" and the upright one below. A sign other than the three
    // known ones leaves a plain disc.
    if (Sign == QLatin1String("+") || Sign == QLatin1String("-"))
        p.drawLine(Centre + QPointF(-3.5, 0), Centre + QPointF(3.5, 0));
    if (Sign == QLatin1String("+"))
        p.drawLine(Centre + QPointF(0, -3.5), Centre + QPointF(0, 3.5));
    if (Sign == QLatin1String("x")) {
        p.drawLine(Centre + QPointF(-2.8, -2.8), Centre + QPointF(2.8, 2.8));
        p.drawLine(Centre + QPointF(-2.8, 2.8), Centre + QPointF(2.8, -2.8));
    }
}

void DrawArrow(QPainter& p, bool Up, const QColor& Color)
{
    QPainterPath arrow;
    // Centred in the cell: x = 20 is half of 40, and 7 to 28 has its middle at 17.5, half of 35.
    // Both directions use the same measures, with the head 18 wide and 10 high at the end it
    // points to.
    const double cx = 20, top = 7, bottom = 28;
    if (Up) {
        arrow.moveTo(cx, top);
        arrow.lineTo(cx + 9, top + 10);
        arrow.lineTo(cx + 4, top + 10);
        arrow.lineTo(cx + 4, bottom);
        arrow.lineTo(cx - 4, bottom);
        arrow.lineTo(cx - 4, top + 10);
        arrow.lineTo(cx - 9, top + 10);
    } else {
        arrow.moveTo(cx, bottom);
        arrow.lineTo(cx + 9, bottom - 10);
        arrow.lineTo(cx + 4, bottom - 10);
        arrow.lineTo(cx + 4, top);
        arrow.lineTo(cx - 4, top);
        arrow.lineTo(cx - 4, bottom - 10);
        arrow.lineTo(cx - 9, bottom - 10);
    }
    arrow.closeSubpath();
    p.setPen(QPen(Color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(WithAlpha(P::MainBlueLight, 200));
    p.drawPath(arrow);
}

void DrawGear(QPainter& p, const QColor& Color)
{
    const QPointF c(20, 17.5);
    QPainterPath gear;
    const int teeth = 8;
    // Sixteen steps of 22.5 degrees, even ones at radius 11 for a tooth, odd ones at 8.5 for a
    // gap. Each step covers 11.25 degrees to either side of its angle, so it ends at the angle
    // where the next begins, and the line between them becomes the straight flank of a tooth.
    for (int i = 0; i < teeth * 2; ++i) {
        const double a = i * M_PI / teeth;
        const double r = (i % 2 == 0) ? 11 : 8.5;
        const double a1 = a - M_PI / teeth / 2, a2 = a + M_PI / teeth / 2;
        const QPointF p1 = c + QPointF(std::cos(a1) * r, std::sin(a1) * r);
        const QPointF p2 = c + QPointF(std::cos(a2) * r, std::sin(a2) * r);
        if (i == 0)
            gear.moveTo(p1);
        else
            gear.lineTo(p1);
        gear.lineTo(p2);
    }
    gear.closeSubpath();
    gear.addEllipse(c, 3.8, 3.8);
    // With the odd-even rule the inner circle is a hole, through which the band behind the button
    // stays visible.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(QPen(Color, 1.2));
    p.setBrush(WithAlpha(P::MainBlueLight, 200));
    p.drawPath(gear);
}

QImage ToolButtonImage(const QString& Button, TSkinState State)
{
    QImage image = Transparent({40, 35});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The normal and disabled states get no plate, so the glyph stands directly on the toolbar.
    // Hot lays a light veil over the band, the pressed states a dark one.
    if (State == ssHot || State == ssDown || State == ssStayDown) {
        p.setPen(QPen(WithAlpha(P::MainText, State == ssHot ? 90 : 60), 1));
        p.setBrush(State == ssHot ? WithAlpha(P::MainText, 40) : WithAlpha(P::MainBlueDark, 220));
        p.drawRoundedRect(QRectF(0.5, 0.5, 39, 34), 5, 5);
    }
    // Comes after the plate, so a pressed button moves its glyph by one pixel while the plate
    // stays in place.
    if (State == ssDown || State == ssStayDown)
        p.translate(1, 1);
    const bool disabled = State == ssDisabled;
    const QColor ink = disabled ? WithAlpha(P::MainText, 90) : QColor::fromRgb(P::MainText);
    // Disabled badges lose their own colour and share one translucent grey, so a disabled add
    // button differs from a remove button by its sign alone.
    auto badge = [&](QRgb Rgb) { return disabled ? WithAlpha(P::DisabledText, 140) : QColor::fromRgb(Rgb); };
    if (Button == QLatin1String("btnAdd")) {
        DrawPage(p, {11, 7}, ink);
        DrawBadge(p, {27, 23}, badge(qRgb(46, 160, 67)), QStringLiteral("+"));
    } else if (Button == QLatin1String("btnRemove")) {
        DrawPage(p, {11, 7}, ink);
        DrawBadge(p, {27, 23}, badge(P::Close), QStringLiteral("-"));
    } else if (Button == QLatin1String("btnRemoveAll")) {
        // The order gives the depth: the rear page first, the front one over its lower left part,
        // the badge on top of both.
        DrawPage(p, {14, 5}, ink);
        DrawPage(p, {9, 9}, ink);
        DrawBadge(p, {27, 24}, badge(P::Close), QStringLiteral("x"));
    } else if (Button == QLatin1String("btnUp") || Button == QLatin1String("btnDown")) {
        DrawArrow(p, Button == QLatin1String("btnUp"), ink);
    } else if (Button == QLatin1String("btnOption")) {
        DrawGear(p, ink);
    } else {
        // DrawNamed sends every button name it does not know here, so this null picture is its
        // answer for an unknown button.
        return {};
    }
    return image;
}

QImage ToolSeparator()
{
    QImage image = Transparent({2, 40});
    QPainter p(&image);
    // A dark column beside a light one reads as a groove. Without antialiasing and at whole
    // coordinates both stay sharp.
    p.fillRect(QRectF(0, 0, 1, 40), QColor::fromRgb(P::MainBlueDark));
    p.fillRect(QRectF(1, 0, 1, 40), QColor::fromRgb(P::MainBlueLight));
    return image;
}

// --------------------------------------------------- the preview player ---

// A 35 x 24 button of the preview player: the common dark button with a
// play triangle, pause bars, or a step sign (bar and triangle) in white.
QImage PlayerButtonImage(const QString& Button, TSkinState State)
{
    // The face comes complete with its state from SkinButtonImage; the code below adds the sign
    // and nothing else.
    QImage image = SkinButtonImage({35, 24}, State, true);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (State == ssDown || State == ssStayDown)
        p.translate(1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(State == ssDisabled ? WithAlpha(P::MainText, 80) : QColor::fromRgb(P::MainText));
    // Left is the upright side and Right the tip, so a Right smaller than Left turns the triangle
    // round. It is centred on y = 12, half the button's height.
    auto triangle = [&](double Left, double Right) {
        QPainterPath path;
        path.moveTo(Left, 7);
        path.lineTo(Right, 12);
        path.lineTo(Left, 17);
        path.closeSubpath();
        p.drawPath(path);
    };
    if (Button == QLatin1String("btnPlay")) {
        triangle(14, 22);
    } else if (Button == QLatin1String("btnPause")) {
        p.drawRect(QRectF(13, 7, 3, 10));
        p.drawRect(QRectF(19, 7, 3, 10));
    } else if (Button == QLatin1String("btnNextFrame")) {
        // Bar and triangle together span x 13 to 22, centred on 17.5, half the width. The
        // prior-frame sign is the same figure mirrored: bar from 13 to 15, then a triangle from 22
        // with its tip at 15.
        triangle(13, 20);
        p.drawRect(QRectF(20, 7, 2, 10));
    } else if (Button == QLatin1String("btnPriorFrame")) {
        p.drawRect(QRectF(13, 7, 2, 10));
        triangle(22, 15);
    } else {
        return {};
    }
    return image;
}

// ------------------------------------------------ the conversion buttons ---

QImage ConvertButtonImage(bool Cancel, TSkinState State)
{
    QImage image = Transparent({122, 52});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Cancel is red and Convert green; the disabled state below replaces both with the same greys,
    // and then the sign and the text tell the two apart.
    QColor top = Cancel ? QColor(232, 96, 84) : QColor(86, 196, 96);
    QColor bottom = Cancel ? QColor(184, 46, 40) : QColor(32, 138, 58);
    if (State == ssHot) {
        top = top.lighter(112);
        bottom = bottom.lighter(112);
    } else if (State == ssDown || State == ssStayDown) {
        // Turning the gradient round puts the dark end on top, which makes the button look pushed
        // in.
        std::swap(top, bottom);
    } else if (State == ssDisabled) {
        top = QColor(150, 160, 176);
        bottom = QColor(110, 120, 138);
    }
    const QRectF body(1.5, 1.5, 119, 49);
    QLinearGradient g(0, 0, 0, 52);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(QColor::fromRgb(P::MainBlueDark), 1.5));
    p.setBrush(g);
    p.drawRoundedRect(body, 9, 9);
    // A soft highlight on the upper half.
    p.setPen(Qt::NoPen);
    // Fainter when disabled, where a strong gloss would make the grey button look active.
    p.setBrush(QColor(255, 255, 255, State == ssDisabled ? 20 : 45));
    p.drawRoundedRect(QRectF(4, 4, 114, 20), 7, 7);

    // Applied after the body and its highlight, so sign and text alone move when the button is
    // pressed.
    const int shift = (State == ssDown || State == ssStayDown) ? 1 : 0;
    p.translate(shift, shift);
    // Sign: a play triangle or a stop square in a ring.
    const QPointF c(26, 26);
    p.setPen(QPen(QColor(255, 255, 255), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    if (Cancel) {
        p.drawRect(QRectF(c.x() - 5, c.y() - 5, 10, 10));
    } else {
        QPainterPath play;
        // The tip reaches 7 to the right and the upright side 4 to the left. The centre of gravity
        // is then at (-4 + 7 - 4) / 3, about -0.3, so the triangle looks centred in the ring
        // though its box is not.
        play.moveTo(c + QPointF(-4, -7));
        play.lineTo(c + QPointF(7, 0));
        play.lineTo(c + QPointF(-4, 7));
        play.closeSubpath();
        p.drawPath(play);
    }
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(17);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255));
    // The text begins at 44, just right of the ring, which ends at 26 + 13 plus half of its pen,
    // that is 40.
    p.drawText(QRect(44, 0, 74, 52), Qt::AlignVCenter | Qt::AlignLeft,
               Cancel ? QStringLiteral("Cancel") : QStringLiteral("Convert"));
    return image;
}

// ------------------------------------------------------ task list icons ---

QImage TaskIcon(int Index)
{
    QImage image = Transparent({16, 16});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0.5, 0.5, 15, 15);
    switch (Index) {
    case 0: { // converting: two circling arrows on blue
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(P::Accent));
        p.drawEllipse(disc);
        p.setPen(QPen(QColor(255, 255, 255), 1.6, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        const QRectF ring(4, 4, 8, 8);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The arcs
        // run from 20 to 160 and from 200 to 340 degrees and leave two gaps of 40 degrees for the
        // arrow heads.
        p.drawArc(ring, 20 * 16, 140 * 16);
        p.drawArc(ring, 200 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        QPainterPath head1, head2;
        // The first head sits at the 20 degree end of its arc. The second is the first turned by
        // half a circle about (8, 8): each coordinate is 16 minus its partner, as 10.2 and 5.8.
        head1.moveTo(10.2, 5.0);
        head1.lineTo(13.6, 6.4);
        head1.lineTo(11.2, 9.0);
        head1.closeSubpath();
        head2.moveTo(5.8, 11.0);
        head2.lineTo(2.4, 9.6);
        head2.lineTo(4.8, 7.0);
        head2.closeSubpath();
        p.drawPath(head1);
        p.drawPath(head2);
        break;
    }
    case 1: // failed: exclamation mark on red
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(P::Close));
        p.drawEllipse(disc);
        p.setBrush(QColor(255, 255, 255));
        p.drawRoundedRect(QRectF(6.8, 3, 2.4, 6.6), 1, 1);
        p.drawEllipse(QRectF(6.8, 10.6, 2.4, 2.4));
        break;
    case 2: { // done: tick on green
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(46, 160, 67));
        p.drawEllipse(disc);
        p.setPen(QPen(QColor(255, 255, 255), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(4.2, 8.2);
        tick.lineTo(7, 11);
        tick.lineTo(11.8, 5.2);
        p.drawPath(tick);
        break;
    }
    case 3: case 4: case 5: case 6: { // input kind badges
        // Words and fills belong together by position, and index 3 selects the first of each. A
        // further kind needs an entry in both arrays, a case label, and glyphs for its letters.
        static const char* const words[] = {"GIF", "BMP", "JPG", "PNG"};
        static const QRgb fills[] = {qRgb(214, 110, 24), qRgb(30, 140, 150), qRgb(176, 60, 140), qRgb(60, 110, 210)};
        const char* word = words[Index - 3];
        p.setPen(QPen(QColor::fromRgb(fills[Index - 3]).darker(130), 1));
        p.setBrush(QColor::fromRgb(fills[Index - 3]));
        p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 2, 2);
        // DrawPixelText opens a painter of its own on this image, so this one has to end first.
        p.end();
        // Centres the word, rounding down: "GIF" with 11 dots starts at x = 2, "BMP" with 13 at x
        // = 1.
        DrawPixelText(image, (16 - PixelTextWidth(word)) / 2, 5, word, qRgb(255, 255, 255));
        break;
    }
    default:
        // An index outside 0 to 6 has no icon.
        return {};
    }
    return image;
}

// --------------------------------------------------------- format icons ---

// A strip of film with the format's name on it, in its colour, as the
// format table gives them for the icon's name (avi, mpeg2, ...).
QImage FormatIcon(const QString& Name)
{
    // The table is searched in order, so where entries share an icon name the first one gives text
    // and colour.
    for (int f = 0; f < VideoFormatCount; ++f) {
        const TVideoOutputInfo& look = ALL_VFS[f];
        // Entries with an empty icon name are passed over. The comparison is case-sensitive.
        if (!look.Icon[0] || Name != QLatin1String(look.Icon))
            continue;
        QImage image = Transparent({16, 16});
        {
            // Closed by the block before the text is drawn, again because DrawPixelText needs the
            // image for its own painter.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(34, 34, 40));
            p.drawRoundedRect(QRectF(0, 1, 16, 14), 2, 2);
            p.setBrush(QColor(230, 230, 236));
            // Four perforations on each edge, at x = 2, 6, 10 and 14, above and below the coloured
            // band, which fills rows 4 to 11.
            for (int x = 2; x < 16; x += 4) {
                p.drawRect(QRectF(x, 2, 2, 1.5));
                p.drawRect(QRectF(x, 12.5, 2, 1.5));
            }
            p.setBrush(QColor::fromRgb(look.IconColour));
            p.drawRect(QRectF(0, 4, 16, 8));
        }
        // The five text rows, 5 to 9, lie within that band. A text wider than 16 dots would be cut
        // at the sides, and letters missing from Glyphs would be dropped.
        DrawPixelText(image, (16 - PixelTextWidth(look.IconText)) / 2, 5, look.IconText, qRgb(255, 255, 255));
        return image;
    }
    return {};
}

// Splits names such as "TMainForm.btnAdd.hot" at the dots. Two parts name a fixed picture; with
// three, the last is an icon number, a format's icon name or a button state, depending on the
// second.
QImage DrawNamed(const QString& Name)
{
    const QStringList parts = Name.split(QLatin1Char('.'));
    if (parts.size() < 2 || parts[0] != QLatin1String("TMainForm"))
        return {};
    const QString& part = parts[1];
    if (parts.size() == 2) {
        if (part == QLatin1String("logoAM"))
            return SkinAppIcon(16);
        if (part == QLatin1String("imgToolSeparator"))
            return ToolSeparator();
        // Has to come before FramePiece, which takes all remaining two-part names and does not
        // know the list's pieces.
        if (part.startsWith(QLatin1String("imgList")))
            return ListFramePiece(part);
        return FramePiece(part);
    }
    // The image list and the format icons are settled before the state is read, as their third
    // part is no state word and would be turned away there. toInt gives 0 for text that is not a
    // number, which selects the first icon.
    if (part == QLatin1String("ImageList1"))
        return TaskIcon(parts[2].toInt());
    if (part == QLatin1String("Video"))
        return FormatIcon(parts[2]);
    TSkinState state;
    // From here on the third part must be a state word, and state is set for all the buttons
    // below.
    if (!SkinStateFromWord(parts[2], state))
        return {};
    // The title buttons use the light variant, since they stand on the pale title strip; the push
    // buttons after them pass true for the dark one.
    if (part == QLatin1String("btnMin")) return SkinTitleButtonImage(QStringLiteral("min"), state);
    if (part == QLatin1String("btnMax")) return SkinTitleButtonImage(QStringLiteral("max"), state);
    if (part == QLatin1String("btnRestore")) return SkinTitleButtonImage(QStringLiteral("restore"), state);
    if (part == QLatin1String("btnCloseMe")) return SkinTitleButtonImage(QStringLiteral("close"), state);
    if (part == QLatin1String("btnHelp")) return SkinButtonImage({55, 23}, state, true);
    if (part == QLatin1String("btnTarget") || part == QLatin1String("btnTaskInfo"))
        return SkinButtonImage({71, 23}, state, true);
    if (part == QLatin1String("btnExtract")) return SkinButtonImage({105, 23}, state, true);
    if (part == QLatin1String("btnConvert")) return ConvertButtonImage(false, state);
    if (part == QLatin1String("btnCancel")) return ConvertButtonImage(true, state);
    if (part == QLatin1String("btnPlay") || part == QLatin1String("btnPause") ||
        part == QLatin1String("btnPriorFrame") || part == QLatin1String("btnNextFrame"))
        return PlayerButtonImage(part, state);
    // Whatever name is left counts as a toolbar button, and ToolButtonImage returns null if it is
    // none.
    return ToolButtonImage(part, state);
}

} // namespace

// DrawSkinImage asks here after the dialogs' names, so a null picture from this function is its
// final answer for the name.
QImage DrawMainSkinImage(const QString& Name)
{
    return DrawNamed(Name);
}
