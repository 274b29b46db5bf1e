/*
 * Gives windows their shared behaviour: creation steps, skin pictures, focus ring, moving, edge
 * resizing and rounded mask. FormCreate runs the steps in a fixed order and reaches the derived
 * window through virtual methods. Mouse input comes to eventFilter from two sources: the platform
 * window, hooked at the first show, feeds HitTestResize for cursor and resizing, and the
 * application as a whole feeds a manual move, begun by StartMoveByCaption when the system offers
 * none. FManualMove decides which of the two is handled. Focus changes go to FocusChanged, which
 * hands one TFocusRing from control to control.
 */
#include "BaseFrm.h"

#include "Anchors.h"

#include "DefaultSkin.h"
#include "Language.h"
#include "Platform.h"
#include "QelButton.h"
#include "QelImage.h"
#include "SkinPalette.h"
#include "Movrel.h"
#include "ZelUIApp.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QRegion>
#include <QCursor>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QWindow>

#include <initializer_list>

// A ring drawn around the control that has the keyboard focus, beside it
// (not over it), following it as it moves.
class TFocusRing : public QWidget {
public:
    explicit TFocusRing(QWidget* Parent) : QWidget(Parent)
    {
        setObjectName(QStringLiteral("FocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    // Moves the ring to Target, or takes it away for null. The filter leaves the old control
    // first, so a control that lost the focus can no longer move the ring.
    void Follow(QWidget* Target, const QColor& Color)
    {
        if (FTarget)
            FTarget->removeEventFilter(this);
        FTarget = Target;
        FColor = Color;
        if (!Target) {
            hide();
            return;
        }
        // The ring's geometry is in the coordinates of the target's parent, so the two must be
        // siblings. setParent also hides the ring; Place shows it again.
        if (parentWidget() != Target->parentWidget())
            setParent(Target->parentWidget());
        Target->installEventFilter(this);
        Place();
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched == FTarget) {
            switch (Event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::EnabledChange:
                Place();
                break;
            default:
                break;
            }
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(FColor, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }

private:
    static constexpr int Gap = 3;  // the ring's width outside the control

    // Example: a control at (10, 20) of 100 x 22 gives a ring at (7, 17) of 106 x 28. The mask
    // cuts the inner 100 x 22 out again, so raise() can't make the ring cover the control. The
    // 2-pixel pen fills the outer 2 of the 3 pixels, which leaves 1 pixel of space beside the
    // control.
    void Place()
    {
        if (!FTarget || !FTarget->isVisible() || !FTarget->isEnabled()) {
            hide();
            return;
        }
        setGeometry(FTarget->geometry().adjusted(-Gap, -Gap, Gap, Gap));
        setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(Gap, Gap, -Gap, -Gap))));
        raise();
        show();
        update();
    }

    QPointer<QWidget> FTarget;
    QColor FColor;
};

TBaseForm::TBaseForm(QWidget* Parent) : QDialog(Parent, Qt::Window | Qt::FramelessWindowHint)
{
    KeepPopupsAtTheirControls();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) { FocusChanged(Now); });
    // The designed font: Arial 8 points (11 pixels at 96 dpi), dark grey.
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0x46, 0x46, 0x46));
    pal.setColor(QPalette::Text, QColor(0x46, 0x46, 0x46));
    // setColor without a group overwrites the disabled colours too, so the disabled look has to
    // come after it.
    SetDisabledLook(pal);
    setPalette(pal);
    setSizeGripEnabled(false);
}

TBaseForm::~TBaseForm()
{
    StopManualMove();
}

// LoadSkin comes after AdjustLayoutForDpi, so a layout fitted to the skin's pictures has the last
// word.
void TBaseForm::FormCreate()
{
    if (logicalDpiY() != 96)
        AdjustLayoutForDpi();
    ApplySystemLanguageFont();
    ApplyLanguage();
    LoadSkin();
}

// False keeps HitTestResize at htNone: a window can be resized by its edges only when it overrides
// this and fills the margins.
bool TBaseForm::GetResizeMargins(TResizeMargins&)
{
    return false;
}

void TBaseForm::SetDisabledLook(QPalette& Palette)
{
    // A switched-off control reads grey, whatever its colours when on.
    const QColor grey = TSkinPalette::Color(TSkinPalette::DisabledText);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        Palette.setColor(QPalette::Disabled, role, grey);
    Palette.setColor(QPalette::Disabled, QPalette::Base, TSkinPalette::Color(TSkinPalette::ButtonDisabled));
}

QColor TBaseForm::FocusRingColor() const
{
    return TSkinPalette::Color(TSkinPalette::Accent);
}

void TBaseForm::FocusChanged(QWidget* Now)
{
    // Lists, edits and check boxes get the ring; an editable list's edit
    // stands for its list. Image buttons draw their own, the task list
    // shows its current row.
    QWidget* target = Now;
    if (target && qobject_cast<QComboBox*>(target->parentWidget()))
        target = target->parentWidget();
    const bool ringed = target && target->window() == this && !target->isWindow() &&
                        (qobject_cast<QComboBox*>(target) || qobject_cast<QLineEdit*>(target) ||
                         qobject_cast<QAbstractSpinBox*>(target) || qobject_cast<QCheckBox*>(target) ||
                         qobject_cast<QRadioButton*>(target));
    if (!ringed) {
        // Focus that went to another window leaves the ring in place; focus lost altogether, or
        // moved to a control without a ring, removes it.
        if (FFocusRing && (!Now || Now->window() == this))
            FFocusRing->Follow(nullptr, QColor());
        return;
    }
    // The ring is a child of the target's container and dies with it; the QPointer is then null
    // and a new ring is made here.
    if (!FFocusRing)
        FFocusRing = new TFocusRing(target->parentWidget());
    FFocusRing->Follow(target, FocusRingColor());
}

void TBaseForm::ApplySystemLanguageFont()
{
    const int id = SystemLanguageId();
    if (id == 1033 || id == 2052)
        return;
    // Only the family changes; size, colour and style stay. Controls with a
    // font of their own get it too.
    auto setFamily = [](QWidget* W) {
        QFont f = W->font();
        f.setFamily(QStringLiteral("Arial"));
        W->setFont(f);
    };
    setFamily(this);
    // WA_SetFont marks controls with a font set on them; the others inherit the window's, changed
    // just above.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->testAttribute(Qt::WA_SetFont))
            setFamily(w);
}

QRect TBaseForm::GetMaximizedArea() const
{
    QRect area = DesktopWorkArea();
    // QRect::right() is left + width - 1. A work area of 1920 x 1080 at (0, 0) has right 1919 and
    // bottom 1079, and becomes 1921 x 1081. With a self-hiding taskbar at the bottom, bottom then
    // goes from 1080 to 1078, so row 1079 stays free. Right and bottom step back 2 because they
    // were widened by 1 first.
    area.setRight(area.right() + 1);
    area.setBottom(area.bottom() + 1);
    if (IsTaskbarAutoHideOn()) {
        switch (GetTaskbarAnchor()) {
        case 0: area.setLeft(area.left() + 1); break;
        case 1: area.setTop(area.top() + 1); break;
        case 2: area.setRight(area.right() - 2); break;
        default: area.setBottom(area.bottom() - 2); break;
        }
    }
    return area;
}

bool TBaseForm::IsLanguageActive() const
{
    return CurrentLanguage && CurrentLanguage->IsLoaded();
}

QString TBaseForm::Translate(const QString& Key) const
{
    // An empty result would blank a caption, so a caller should ask IsLanguageActive first, as
    // TBaseUIForm::ApplyLanguage does.
    if (!CurrentLanguage)
        return QString();
    return QString::fromStdString(CurrentLanguage->GetText(Key.toStdString()));
}

void TBaseForm::LoadSkinImages(const QString& Prefix)
{
    const QString prefix = Prefix.isEmpty() ? QString::fromLatin1(metaObject()->className()) : Prefix;
    const QString folder = UIApp ? UIApp->SkinFolder() : QString();
    const QList<QWidget*> components = findChildren<QWidget*>();
    for (const QString& file : SearchFile3(folder, QStringLiteral("*.jpg;*.bmp"))) {
        // The bare name: no folder, no extension.
        const QString name = QFileInfo(file).fileName();
        const QString bare = name.left(name.lastIndexOf(QLatin1Char('.')));
        if (!bare.startsWith(prefix, Qt::CaseSensitive))
            continue;
        // Example: with the prefix TBaseUIForm, the file TBaseUIForm.btnOkMe.X.bmp gives rest
        // "btnOkMe.X", component "btnOkMe" and word "X". A file named just TBaseUIForm.bmp leaves
        // the component empty, matches no control and is ignored.
        const QString rest = bare.mid(prefix.size() + 1);
        const int dot = rest.indexOf(QLatin1Char('.'));
        const QString component = dot < 0 ? rest : rest.left(dot);
        const QString word = dot < 0 ? QString() : rest.mid(dot + 1);
        QWidget* target = nullptr;
        for (QWidget* w : components)
            if (!component.isEmpty() && w->objectName().compare(component, Qt::CaseInsensitive) == 0) {
                target = w;
                break;
            }
        // Called only once a target is known, so files for no control are neither decoded nor
        // logged. The content decides the format, not the extension.
        auto read = [&file]() {
            QImageReader reader(file);
            reader.setDecideFormatFromContent(true);
            const QImage image = reader.read();
            if (image.isNull())
                MsgOut("Skin file is not a picture, skipped: " + file.toStdString());
            return image;
        };
        if (auto* image = qobject_cast<TImage*>(target)) {
            const QImage picture = read();
            if (!picture.isNull())
                image->SetPicture(picture);
        } else if (auto* button = qobject_cast<TqelButton*>(target)) {
            TSkinState state;
            if (word.isEmpty() || !SkinStateFromWord(word, state))
                continue;
            const QImage picture = read();
            if (picture.isNull())
                continue;
            TqelButtonBitmaps& b = button->Bitmaps();
            // The state indexes this list, so its order must match the values of TSkinState. Only
            // the named state's bitmap is replaced; the others keep what they had.
            QImage* pictures[] = {&b.Up, &b.Hot, &b.Down, &b.Disabled, &b.StayDown};
            *pictures[state] = picture;
            button->update();
        }
    }
}

void TBaseForm::LayoutFrameImages(TImage* Left, TImage* Right, TImage* Top, TImage* Bottom, TImage* TopLeft,
                                  TImage* TopRight, TImage* BottomLeft, TImage* BottomRight)
{
    const int w = width(), h = height();
    // A control without a picture keeps its present size. Strips keep their length and change in
    // thickness: in a 500 x 400 window a right strip with a picture 11 wide goes to x = 489.
    auto pictureSize = [](TImage* I) { return I->Picture().isNull() ? I->size() : I->PictureSize(); };
    Left->setGeometry(0, Left->y(), pictureSize(Left).width(), Left->height());
    Right->setGeometry(w - pictureSize(Right).width(), Right->y(), pictureSize(Right).width(), Right->height());
    Top->setGeometry(Top->x(), 0, Top->width(), pictureSize(Top).height());
    Bottom->setGeometry(Bottom->x(), h - pictureSize(Bottom).height(), Bottom->width(), pictureSize(Bottom).height());
    TopLeft->setGeometry(QRect(QPoint(0, 0), pictureSize(TopLeft)));
    const QSize tr = pictureSize(TopRight), bl = pictureSize(BottomLeft), br = pictureSize(BottomRight);
    TopRight->setGeometry(w - tr.width(), 0, tr.width(), tr.height());
    BottomLeft->setGeometry(0, h - bl.height(), bl.width(), bl.height());
    BottomRight->setGeometry(w - br.width(), h - br.height(), br.width(), br.height());
    for (TImage* i : {Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight})
        ResetAnchors(i);
}

void TBaseForm::DoubleBufferImageParents()
{
}

void TBaseForm::StartMoveByCaption()
{
    // The title's mouse-move handlers call this repeatedly while the button is held; a manual move
    // already under way is not started over.
    if (FManualMove)
        return;
    if (QWindow* window = windowHandle())
        if (window->startSystemMove())
            return;
    // No move by the window manager: follow the mouse ourselves until the
    // button is released.
    FManualMove = true;
    // The pointer's distance from the window's corner: pointer (700, 310) and window (600, 300)
    // give (100, 10), so a pointer at (720, 330) later puts the window at (620, 320).
    FMoveOffset = QCursor::pos() - pos();
    qApp->installEventFilter(this);
}

void TBaseForm::StopManualMove()
{
    if (!FManualMove)
        return;
    FManualMove = false;
    qApp->removeEventFilter(this);
}

void TBaseForm::SetRoundShape(int Rounding)
{
    // Kept because a mask has a fixed size, so resizeEvent must build it anew; 0 removes the mask.
    FRounding = Rounding;
    if (Rounding > 0)
        MakeRoundRectForm(this, Rounding);
    else
        clearMask();
}

void TBaseForm::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    if (FRounding > 0)
        MakeRoundRectForm(this, FRounding);
}

bool TBaseForm::event(QEvent* Event)
{
    // Placed by the window manager by now: the window takes its true place
    // (drop-down lists and menus open from it).
    if (Event->type() == QEvent::WindowActivate)
        SyncWindowPosition(this);
    return QDialog::event(Event);
}

void TBaseForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Every mouse event of the window passes its platform window first, over
    // whichever control: the edge zones are watched there.
    if (!FWindowHooked && windowHandle()) {
        windowHandle()->installEventFilter(this);
        FWindowHooked = true;
    }
}

int TBaseForm::HitTestResize(const QPoint& Pos)
{
    TResizeMargins m{};
    if (isMaximized() || !GetResizeMargins(m))
        return htNone;
    const int w = width(), h = height();
    // The first match wins, so the corners stand before the sides they overlap. In a 500 x 400
    // window with Right = 5 and a bottom-right corner of 12 x 12, the point (497, 395) is in both
    // and gives htBottomRight; (497, 200) gives htRight. A margin of 0 makes an empty rectangle
    // that contains no point, which switches that edge off.
    const struct {
        QRect Zone;
        int Result;
    } zones[] = {
        {QRect(0, 0, m.TopLeftWidth, m.TopLeftHeight), htTopLeft},
        {QRect(w - m.BottomRightWidth, h - m.BottomRightHeight, m.BottomRightWidth, m.BottomRightHeight), htBottomRight},
        {QRect(0, h - m.BottomLeftHeight, m.BottomLeftWidth, m.BottomLeftHeight), htBottomLeft},
        {QRect(w - m.TopRightWidth, 0, m.TopRightWidth, m.TopRightHeight), htTopRight},
        {QRect(w - m.Right, 0, m.Right, h), htRight},
        {QRect(0, 0, m.Left, h), htLeft},
        {QRect(0, 0, w, m.Top), htTop},
        {QRect(0, h - m.Bottom, w, m.Bottom), htBottom},
    };
    for (const auto& z : zones)
        if (z.Zone.contains(Pos))
            return z.Result;
    return htNone;
}

namespace {

Qt::Edges ZoneEdges(int Zone)
{
    switch (Zone) {
    case htLeft: return Qt::LeftEdge;
    case htRight: return Qt::RightEdge;
    case htTop: return Qt::TopEdge;
    case htBottom: return Qt::BottomEdge;
    case htTopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case htTopRight: return Qt::TopEdge | Qt::RightEdge;
    case htBottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case htBottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

// The default serves top-right and bottom-left. htNone would land there too, so the caller has to
// rule it out first.
Qt::CursorShape ZoneCursor(int Zone)
{
    switch (Zone) {
    case htLeft:
    case htRight: return Qt::SizeHorCursor;
    case htTop:
    case htBottom: return Qt::SizeVerCursor;
    case htTopLeft:
    case htBottomRight: return Qt::SizeFDiagCursor;
    default: return Qt::SizeBDiagCursor;
    }
}

} // namespace

void TBaseForm::UpdateResizeCursor(const QPoint& Pos)
{
    const int zone = HitTestResize(Pos);
    // This runs for each mouse move over the window, so the cursor is set only when the zone
    // changes.
    if (zone == FCursorZone)
        return;
    FCursorZone = zone;
    if (zone == htNone)
        unsetCursor();
    else
        setCursor(ZoneCursor(zone));
}

bool TBaseForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (FManualMove) {
        if (Event->type() == QEvent::MouseMove) {
            move(QCursor::pos() - FMoveOffset);
        } else if (Event->type() == QEvent::MouseButtonRelease) {
            StopManualMove();
        }
    }
    if (Watched == windowHandle() && !FManualMove) {
        if (Event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(Event);
            if (e->buttons() == Qt::NoButton)
                UpdateResizeCursor(e->position().toPoint());
        } else if (Event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(Event);
            const int zone = e->button() == Qt::LeftButton ? HitTestResize(e->position().toPoint()) : htNone;
            // A press taken by the system's resize must not reach the control under the pointer.
            // If no resize starts, the press goes on as a normal click.
            if (zone != htNone && windowHandle()->startSystemResize(ZoneEdges(zone)))
                return true;
        } else if (Event->type() == QEvent::Leave) {
            // (-1, -1) lies in no zone, so leaving the window restores the normal cursor.
            UpdateResizeCursor(QPoint(-1, -1));
        }
    }
    return QDialog::eventFilter(Watched, Event);
}
