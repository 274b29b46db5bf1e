/*
 * Draws the built-in pictures by name and keeps each result for later calls. DefaultSkinImage
 * looks in its cache and, on a miss, calls DrawSkinImage, which tries the dialogs' names first and
 * then passes the name to DrawMainSkinImage. The scale travels through the thread-local GDrawScale
 * rather than through parameters: DrawSkinImage sets it for one call, and NewSkinPicture and
 * SkinAppIcon read it to size their images. The drawing code can so work in logical pixels
 * throughout. A null image means that the name has no picture, and this answer is cached too.
 */
#include "DefaultSkin.h"

#include "AppIcon.h"
#include "QelButton.h"
#include "QelImage.h"
#include "SkinPalette.h"

#include "Anchors.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

using P = TSkinPalette;

// Device pixels per logical pixel of the picture being drawn.
thread_local double GDrawScale = 1.0;

QImage NewPicture(int Width, int Height)
{
    return NewSkinPicture(Width, Height);
}

// In the order of TSkinState: SkinStateFromWord casts the index of the matching word straight to
// the enum, so a new or moved state has to change in both places, and in the count of that loop.
const char* const StateWords[] = {"normal", "hot", "down", "disabled", "staydown"};

// Blends channel by channel: T = 0 gives A, T = 1 gives B, and T = 0.3 takes 70% of A and 30% of
// B. T has to stay within 0 to 1, or a channel may leave the range fromRgbF accepts. The alpha of
// both colours is dropped and the result is opaque.
QColor Mix(QRgb A, QRgb B, double T)
{
    return QColor::fromRgbF(qRed(A) / 255.0 * (1 - T) + qRed(B) / 255.0 * T,
                            qGreen(A) / 255.0 * (1 - T) + qGreen(B) / 255.0 * T,
                            qBlue(A) / 255.0 * (1 - T) + qBlue(B) / 255.0 * T);
}

// A 32 x 32 warning sign: an exclamation mark in a speech bubble.
QImage DrawWarningPicture()
{
    QImage image = NewPicture(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 1.5, 29, 23), 7, 7);
    QPainterPath tail;
    tail.moveTo(7, 22);
    tail.lineTo(7, 30.5);
    tail.lineTo(15, 22);
    tail.closeSubpath();
    // Bubble and tail overlap between y = 22 and 24.5. Joined into one outline they get a single
    // border; as two subpaths the overlap would show border lines and, under the odd-even rule, a
    // hole.
    bubble = bubble.united(tail);
    QLinearGradient fill(0, 0, 0, 32);
    fill.setColorAt(0, QColor(250, 188, 60));
    fill.setColorAt(1, P::Color(P::Warning));
    p.setPen(QPen(QColor(196, 118, 10), 1));
    p.setBrush(fill);
    p.drawPath(bubble);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Bar and dot share the centre line x = 16: the bar starts at 14.2 and is 3.6 wide.
    p.drawRoundedRect(QRectF(14.2, 5.5, 3.6, 11), 1.8, 1.8);
    p.drawEllipse(QPointF(16, 20.2), 2.1, 2.1);
    return image;
}

// A 32 x 32 sign of a message box's kind: "i" (information) or "?"
// (question) on the accent's blue, a cross on red (error).
QImage DrawMessagePicture(const QString& Kind)
{
    QImage image = NewPicture(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Kind is the bare component name, without the form's name before it. A kind that is neither
    // "imgError" nor "imgQuestion" ends in the last branch and gets the "i".
    const bool error = Kind == QLatin1String("imgError");
    QLinearGradient fill(0, 0, 0, 32);
    fill.setColorAt(0, error ? QColor(232, 96, 84) : QColor(76, 156, 240));
    fill.setColorAt(1, error ? P::Color(P::Close) : P::Color(P::AccentDark));
    p.setPen(QPen(error ? QColor(170, 40, 40) : P::Color(P::AccentDark), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (error) {
        // Lines are drawn with the pen alone, so the cross needs one of its own; the white brush
        // set above serves the "i".
        p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
    } else if (Kind == QLatin1String("imgQuestion")) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(22);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
    } else {
        p.drawEllipse(QPointF(16, 9.5), 2.3, 2.3);
        p.drawRoundedRect(QRectF(13.9, 13.5, 4.2, 11.5), 1.6, 1.6);
    }
    return image;
}

// The About banner: the program's name on the main window's blue.
QImage DrawAboutBanner()
{
    const int w = 380, h = 110;
    QImage image = NewPicture(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient fill(0, 0, w, h);
    fill.setColorAt(0, P::Color(P::MainBlue));
    fill.setColorAt(1, P::Color(P::MainBlueLight));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0, 0, w, h), 8, 8);
    // A strip of film frames running off the right edge.
    p.setBrush(QColor(255, 255, 255, 28));
    // The frames start at x = 236, 270, 304, 338 and 372, every second one 6 pixels lower. The
    // last would reach 400 and is cut by the picture's edge at 380, which makes the strip seem to
    // run on.
    for (int i = 0; i < 5; ++i)
        p.drawRoundedRect(QRectF(236 + i * 34, 26 + (i % 2) * 6, 28, 52), 4, 4);
    p.setBrush(QColor(255, 255, 255, 60));
    for (int i = 0; i < 11; ++i) {
        p.drawRect(QRectF(232 + i * 15, 14, 7, 5));
        p.drawRect(QRectF(232 + i * 15, 91, 7, 5));
    }
    // The icon holds 56 x scale device pixels, the same number this rectangle covers on the
    // banner, so it is not resampled: at scale 1.5 both are 84 pixels wide.
    p.drawImage(QRect(22, 27, 56, 56), SkinAppIcon(56));
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(32);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(92, 22, 200, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Pelova"));
    QFont sub(QStringLiteral("Arial"));
    sub.setPixelSize(13);
    p.setFont(sub);
    p.setPen(QColor(190, 212, 245));
    p.drawText(QRect(94, 62, 220, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("GIF to video converter"));
    return image;
}

// Dialog names put the edge before the side ("imgTopLeft"). An unknown component gives a null
// picture, which DrawDialogSkinImage hands on as "no such picture".
QImage PieceOf(const TFramePieces& Pieces, const QString& Component)
{
    if (Component == QLatin1String("imgLeft")) return Pieces.Left;
    if (Component == QLatin1String("imgRight")) return Pieces.Right;
    if (Component == QLatin1String("imgTop")) return Pieces.Top;
    if (Component == QLatin1String("imgBottom")) return Pieces.Bottom;
    if (Component == QLatin1String("imgTopLeft")) return Pieces.TopLeft;
    if (Component == QLatin1String("imgTopRight")) return Pieces.TopRight;
    if (Component == QLatin1String("imgBottomLeft")) return Pieces.BottomLeft;
    if (Component == QLatin1String("imgBottomRight")) return Pieces.BottomRight;
    return QImage();
}

// The dialogs' pictures ("TBaseUIForm...", "TOverwriteForm.Image1",
// "TAboutForm.Image1") and the program's icon ("Pelova.icon").
QImage DrawDialogSkinImage(const QString& Name)
{
    const QStringList parts = Name.split(QLatin1Char('.'));
    if (Name == QLatin1String("Pelova.icon"))
        return SkinAppIcon(64);
    if (Name == QLatin1String("TOverwriteForm.Image1"))
        return DrawWarningPicture();
    if (Name == QLatin1String("TAboutForm.Image1"))
        return DrawAboutBanner();
    if (Name == QLatin1String("TMessageForm.imgWarning"))
        return DrawWarningPicture();
    // The second part of the name selects the sign: "TMessageForm.imgError" passes "imgError".
    if (Name == QLatin1String("TMessageForm.imgInfo") || Name == QLatin1String("TMessageForm.imgQuestion") ||
        Name == QLatin1String("TMessageForm.imgError"))
        return DrawMessagePicture(parts.value(1));
    // Past this point the name has at least two parts, which makes parts[1] valid. Two parts name
    // a fixed picture, three a button with its state, as in "TBaseUIForm.btnOkMe.hot".
    if (parts.value(0) != QLatin1String("TBaseUIForm") || parts.size() < 2)
        return QImage();
    const QString& component = parts[1];
    if (parts.size() == 2) {
        if (component == QLatin1String("imgIco"))
            return SkinAppIcon(16);
        // The whole frame is drawn again for each piece asked for; the cache in DefaultSkinImage
        // keeps this to one drawing per piece and scale.
        return PieceOf(SkinFramePieces(DialogFrameStyle()), component);
    }
    // Left unset until SkinStateFromWord succeeds; a third part that is no state word returns
    // before the state is read.
    TSkinState state;
    if (parts.size() != 3 || !SkinStateFromWord(parts[2], state))
        return QImage();
    if (component == QLatin1String("btnCloseMe"))
        return SkinTitleButtonImage(QStringLiteral("close"), state);
    if (component == QLatin1String("btnMin"))
        return SkinTitleButtonImage(QStringLiteral("min"), state);
    if (component == QLatin1String("btnMax"))
        return SkinTitleButtonImage(QStringLiteral("max"), state);
    if (component == QLatin1String("btnRestore"))
        return SkinTitleButtonImage(QStringLiteral("restore"), state);
    if (component == QLatin1String("btnOkMe") || component == QLatin1String("btnCancelMe"))
        return SkinButtonImage(QSize(71, 23), state);
    return QImage();
}

} // namespace

// qGuiApp is null until the application object exists, and the ratio is 1 then. Ratios below 1 are
// raised to 1.
double ScreenPixelRatio()
{
    return qGuiApp ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
}

QImage DrawSkinImage(const QString& Name, double Scale)
{
    // Sets the scale for this one drawing and puts the old one back on every way out, so a nested
    // call does not change the scale of the drawing around it. Old takes its value before the
    // constructor's body overwrites GDrawScale. A scale of zero or less counts as 1.
    struct TScaleScope {
        double Old = GDrawScale;
        explicit TScaleScope(double S) { GDrawScale = S > 0 ? S : 1.0; }
        ~TScaleScope() { GDrawScale = Old; }
    } scope(Scale);
    // The two name sets do not overlap, so a null picture from the dialogs' part simply means that
    // the main window's part is asked next.
    QImage image = DrawDialogSkinImage(Name);
    if (image.isNull())
        image = DrawMainSkinImage(Name);
    return image;
}

QImage DefaultSkinImage(const QString& Name)
{
    static QMutex lock;
    static QHash<QString, QImage> cache;
    const double ratio = ScreenPixelRatio();
    const double design = DesignScale();
    // Ratio and design scale stand apart in the key, because their product is not enough: 2 x 1
    // and 1 x 2 are drawn with equally many pixels but carry different device pixel ratios.
    const QString key = Name + QLatin1Char('@') + QString::number(ratio) + QLatin1Char('x') + QString::number(design);
    // Held while drawing as well, so two threads asking for one name draw it once. QMutex is not
    // recursive by default: drawing code must not call DefaultSkinImage, or it would wait for
    // itself.
    QMutexLocker locker(&lock);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // For a 40 x 35 picture at ratio 2 and design scale 1.25 the drawing scale is 2.5, which gives
    // 100 x 88 device pixels. With the ratio then set to 2 it shows as 50 x 44 logical pixels.
    QImage image = DrawSkinImage(Name, ratio * design);
    // Shown at the screen's ratio: the pictures so take DesignScale() times
    // their design size, as the windows' controls do.
    if (!image.isNull())
        image.setDevicePixelRatio(ratio);
    // Null pictures are stored too, so an unknown name is searched for once per key.
    cache.insert(key, image);
    return image;
}

QImage NewSkinPicture(int Width, int Height)
{
    const double scale = GDrawScale;
    // Sizes round to the nearest device pixel: 17 at scale 1.5 is 25.5 and becomes 26. The lower
    // limit of 1 keeps a tiny or empty size from giving a null image, on which no painter could
    // open.
    QImage image(std::max(1, static_cast<int>(std::lround(Width * scale))),
                 std::max(1, static_cast<int>(std::lround(Height * scale))), QImage::Format_ARGB32_Premultiplied);
    // Has to be set before a painter opens on the image, as the painter takes its logical
    // coordinates from it. The fill is needed because a new QImage holds uninitialised pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QImage SkinPicturePart(const QImage& Picture, const QRect& Logical)
{
    const double scale = Picture.devicePixelRatio();
    // Rounds the edges, not the width and height, so that neighbouring parts meet without gap or
    // overlap. At scale 1.5 a part from 0 to 11 ends at device pixel 17 (16.5 rounded), and one
    // that starts at 11 begins at 17 too.
    const int left = static_cast<int>(std::lround(Logical.left() * scale));
    const int top = static_cast<int>(std::lround(Logical.top() * scale));
    // Taken from left plus width, since QRect::right() is one less than that.
    const int right = static_cast<int>(std::lround((Logical.left() + Logical.width()) * scale));
    const int bottom = static_cast<int>(std::lround((Logical.top() + Logical.height()) * scale));
    QImage part = Picture.copy(left, top, std::max(1, right - left), std::max(1, bottom - top));
    part.setDevicePixelRatio(scale);
    return part;
}

void SetDefaultImage(TImage* Image, const QString& Name)
{
    Image->SetPicture(DefaultSkinImage(Name));
}

void SetDefaultButtonBitmaps(TqelButton* Button, const QString& Name)
{
    // A reference, so the assignments below change the button's own set. The words appended to the
    // base name must be those in StateWords, or the lookup yields null pictures.
    TqelButtonBitmaps& b = Button->Bitmaps();
    const QString base = Name + QLatin1Char('.');
    b.Up = DefaultSkinImage(base + QLatin1String("normal"));
    b.Hot = DefaultSkinImage(base + QLatin1String("hot"));
    b.Down = DefaultSkinImage(base + QLatin1String("down"));
    b.Disabled = DefaultSkinImage(base + QLatin1String("disabled"));
    b.StayDown = DefaultSkinImage(base + QLatin1String("staydown"));
    Button->update();
}

bool SkinStateFromWord(const QString& Word, TSkinState& State)
{
    // State is written on a match and left untouched otherwise, so callers may read it after a
    // true result alone.
    for (int i = 0; i < 5; ++i)
        if (Word.compare(QLatin1String(StateWords[i]), Qt::CaseInsensitive) == 0) {
            State = static_cast<TSkinState>(i);
            return true;
        }
    return false;
}

QImage SkinButtonImage(QSize Size, TSkinState State, bool Dark)
{
    QImage image = NewPicture(Size.width(), Size.height());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel: the one-pixel outline then fills whole pixels at scale 1. For 71 x 23
    // it runs along 0.5 to 70.5 and covers 0 to 71.
    const QRectF r(0.5, 0.5, Size.width() - 1, Size.height() - 1);
    QColor top, bottom, border;
    if (!Dark) {
        switch (State) {
        // Each state gives the two ends of a vertical gradient and the outline. Equal ends give a
        // flat face, as for the pressed and disabled states; ssStayDown shares the look of ssDown.
        case ssNormal: top = Qt::white; bottom = P::Color(qRgb(240, 244, 250)); border = P::Color(P::ButtonBorder); break;
        case ssHot: top = P::Color(P::AccentLight); bottom = P::Color(qRgb(220, 233, 251)); border = P::Color(P::Accent); break;
        case ssDown:
        case ssStayDown: top = P::Color(P::ButtonDown); bottom = P::Color(P::ButtonDown); border = P::Color(P::AccentDark); break;
        case ssDisabled: top = bottom = P::Color(P::ButtonDisabled); border = P::Color(qRgb(218, 222, 228)); break;
        }
    } else {
        switch (State) {
        case ssNormal: top = P::Color(P::MainBlueLight); bottom = Mix(P::MainBlueLight, P::MainBlue, 0.45); border = Mix(P::MainBlueLight, qRgb(255, 255, 255), 0.3); break;
        case ssHot: top = Mix(P::Accent, qRgb(255, 255, 255), 0.15); bottom = P::Color(P::Accent); border = Mix(P::Accent, qRgb(255, 255, 255), 0.5); break;
        case ssDown:
        case ssStayDown: top = bottom = P::Color(P::AccentDark); border = P::Color(P::Accent); break;
        case ssDisabled: top = bottom = Mix(P::MainBlue, qRgb(128, 128, 128), 0.35); border = Mix(P::MainBlue, qRgb(160, 160, 160), 0.5); break;
        }
    }
    QLinearGradient fill(0, 0, 0, Size.height());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 4, 4);
    return image;
}

QImage SkinTitleButtonImage(const QString& Glyph, TSkinState State, bool Dark)
{
    QImage image = NewPicture(17, 17);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const bool close = Glyph == QLatin1String("close");
    QColor glyph = Dark ? QColor(220, 230, 245) : QColor(84, 96, 114);
    // In the normal and disabled states no face is drawn, and the title band shows through around
    // the glyph.
    if (State == ssHot || State == ssDown || State == ssStayDown) {
        QColor face = close ? P::Color(P::Close) : (Dark ? P::Color(P::MainBlueLight) : P::Color(P::Accent));
        // A factor of 125 lowers the brightness to 100/125, that is 80%, which sets the pressed
        // states apart from hot.
        if (State != ssHot)
            face = face.darker(125);
        p.setPen(Qt::NoPen);
        p.setBrush(face);
        p.drawRoundedRect(QRectF(0, 0, 17, 17), 3.5, 3.5);
        glyph = Qt::white;
    } else if (State == ssDisabled) {
        glyph = P::Color(P::DisabledText);
    }
    QPen pen(glyph, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (close) {
        p.drawLine(QPointF(5, 5), QPointF(12, 12));
        p.drawLine(QPointF(12, 5), QPointF(5, 12));
    } else if (Glyph == QLatin1String("min")) {
        p.drawLine(QPointF(5, 11.5), QPointF(12, 11.5));
    } else if (Glyph == QLatin1String("max")) {
        p.drawRect(QRectF(4.8, 4.8, 7.4, 7.4));
    } else if (Glyph == QLatin1String("restore")) {
        // A thinner pen keeps the two small windows apart. The polyline starts and ends on the
        // front window's outline, at (7, 7) and (10, 10), and so leaves out the part of the rear
        // window that the front one hides.
        pen.setWidthF(1.3);
        p.setPen(pen);
        p.drawRect(QRectF(4.5, 7, 5.5, 5.5));
        p.drawPolyline(QPolygonF({QPointF(7, 7), QPointF(7, 4.5), QPointF(12.5, 4.5), QPointF(12.5, 10), QPointF(10, 10)}));
    }
    return image;
}

TFrameStyle DialogFrameStyle()
{
    // Sets colours alone; strip thickness, corner sizes and radius stay at the defaults of
    // TFrameStyle.
    TFrameStyle s;
    s.Body = P::DialogWhite;
    s.TitleTop = P::DialogTitle;
    s.TitleBottom = qRgb(246, 249, 253);
    s.Border = P::DialogBorder;
    s.TitleLine = P::Hairline;
    return s;
}

TFramePieces SkinFramePieces(const TFrameStyle& Style)
{
    // The extra 40 pixels leave a plain stretch between the corners to cut the strips from. The
    // default sizes give 87 x 98. The width counts the top corners alone, so a style with wider
    // bottom corners must still leave the middle free.
    const int w = Style.TopLeft.width() + Style.TopRight.width() + 40;
    const int h = std::max(Style.TopLeft.height(), Style.TopRight.height()) +
                  std::max(Style.BottomLeft.height(), Style.BottomRight.height()) + 40;
    QImage all = NewPicture(w, h);
    {
        // The painter lives in its own block so that it is finished before the pieces are copied
        // from the image.
        QPainter p(&all);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, w, h), Style.Radius, Style.Radius);
        // Keeps the pixels outside the rounded corners transparent, and trims the fill below,
        // whose rectangle is in device pixels and so larger than the frame at scales above 1.
        p.setClipPath(shape);
        p.fillRect(all.rect(), QColor::fromRgb(Style.Body));
        QLinearGradient title(0, 0, 0, Style.Top);
        title.setColorAt(0, QColor::fromRgb(Style.TitleTop));
        title.setColorAt(1, QColor::fromRgb(Style.TitleBottom));
        p.fillRect(QRect(0, 0, w, Style.Top), title);
        if (Style.DrawTitleLine)
            p.fillRect(QRect(0, Style.Top - 1, w, 1), QColor::fromRgb(Style.TitleLine));
        // The outline is drawn without the clip, which would otherwise cut into its smoothed outer
        // edge.
        p.setClipping(false);
        p.setPen(QPen(QColor::fromRgb(Style.Border), 1.2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen's width of 1.2, so the outline stays inside the picture; the
        // radius shrinks by the same 0.6 to keep the curves parallel.
        p.drawRoundedRect(QRectF(0.6, 0.6, w - 1.2, h - 1.2), Style.Radius - 0.6, Style.Radius - 0.6);
    }
    TFramePieces f;
    f.TopLeft = SkinPicturePart(all, QRect(QPoint(0, 0), Style.TopLeft));
    f.TopRight = SkinPicturePart(all, QRect(QPoint(w - Style.TopRight.width(), 0), Style.TopRight));
    f.BottomLeft = SkinPicturePart(all, QRect(QPoint(0, h - Style.BottomLeft.height()), Style.BottomLeft));
    f.BottomRight = SkinPicturePart(
        all, QRect(QPoint(w - Style.BottomRight.width(), h - Style.BottomRight.height()), Style.BottomRight));
    // Strips are 8 pixels long, taken from the middle. With the default sizes they cover x 39 to
    // 47 and y 45 to 53, clear of the corners, which end at 23 and 34 and begin again at 63 and
    // 74.
    const int midX = w / 2 - 4, midY = h / 2 - 4;
    f.Top = SkinPicturePart(all, QRect(midX, 0, 8, Style.Top));
    f.Bottom = SkinPicturePart(all, QRect(midX, h - Style.Bottom, 8, Style.Bottom));
    f.Left = SkinPicturePart(all, QRect(0, midY, Style.Left, 8));
    f.Right = SkinPicturePart(all, QRect(w - Style.Right, midY, Style.Right, 8));
    return f;
}

QImage SkinAppIcon(int Size)
{
    const double scale = GDrawScale;
    // DrawAppIcon gets device pixels, so the scale also decides how much detail is drawn: a 16
    // pixel icon at scale 1.5 is drawn at 24 pixels in the simple form, at scale 2 at 32 pixels
    // with the frames behind.
    QImage icon = DrawAppIcon(std::max(1, static_cast<int>(std::lround(Size * scale))));
    icon.setDevicePixelRatio(scale);
    return icon;
}
