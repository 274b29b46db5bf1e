/*
 * Keeps child widgets at fixed distances from their parent's edges. SetAnchors stores a control's
 * distances in a keeper object that is a child of the parent and filters its events; a resize of
 * the parent then makes the keeper place the stored controls again. ResetAnchors must follow a
 * move made by other code, or the next resize puts the control back by its old distances. The
 * design-pixel functions at the end are separate and only scale coordinates.
 */
#include "Anchors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QCoreApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One per parent that has anchored children: watches the parent's resizes.
class TAnchorKeeper : public QObject {
public:
    struct TPlace {
        // Turns null when the control is destroyed, which lets Apply drop the entry instead of
        // touching a dead widget.
        QPointer<QWidget> Control;
        int Anchors;
        int Left, Top, Right, Bottom; // distances to the parent's edges
        int Width, Height;
    };

    explicit TAnchorKeeper(QWidget* Parent) : QObject(Parent), FParent(Parent)
    {
        setObjectName(QStringLiteral("AnchorKeeper"));
        Parent->installEventFilter(this);
    }

    // The keeper is searched for among the parent's children, so no table is needed and it dies
    // with the parent. The class has no Q_OBJECT, hence dynamic_cast rather than qobject_cast.
    static TAnchorKeeper* Of(QWidget* Parent, bool Create)
    {
        for (QObject* child : Parent->children())
            if (auto* keeper = dynamic_cast<TAnchorKeeper*>(child))
                return keeper;
        return Create ? new TAnchorKeeper(Parent) : nullptr;
    }

    void Take(QWidget* Control, int Anchors)
    {
        const QRect g = Control->geometry();
        const QSize p = FParent->size();
        // QRect::right() is the last pixel inside, hence the extra 1: in a parent 400 wide, a
        // control at 300 with width 80 has right() 379 and a right distance of 20.
        const TPlace place{Control, Anchors, g.left(), g.top(), p.width() - g.right() - 1,
                           p.height() - g.bottom() - 1, g.width(), g.height()};
        if (TPlace* old = Find(Control))
            *old = place;
        else
            FPlaces.push_back(place);
    }

    // The pointer is into the vector, so it holds only until an entry is added or erased.
    TPlace* Find(const QWidget* Control)
    {
        for (TPlace& p : FPlaces)
            if (p.Control == Control)
                return &p;
        return nullptr;
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched == FParent && Event->type() == QEvent::Resize)
            Apply();
        // The event goes on to the parent, whose own resize handler runs after the children have
        // been placed.
        return false;
    }

private:
    void Apply()
    {
        const QSize p = FParent->size();
        for (auto it = FPlaces.begin(); it != FPlaces.end();) {
            QWidget* c = it->Control;
            // A control moved to another parent is forgotten here and needs SetAnchors again
            // there.
            if (!c || c->parentWidget() != FParent) {
                it = FPlaces.erase(it);
                continue;
            }
            const TPlace& a = *it;
            int left = a.Left, width = a.Width, top = a.Top, height = a.Height;
            // With that control and the parent now 500 wide, akRight alone moves it to 500 - 20 -
            // 80 = 400; with akLeft too it stays at 300 and widens to 180.
            if (a.Anchors & akRight) {
                if (a.Anchors & akLeft)
                    width = p.width() - a.Left - a.Right;
                else
                    left = p.width() - a.Right - a.Width;
            }
            if (a.Anchors & akBottom) {
                if (a.Anchors & akTop)
                    height = p.height() - a.Top - a.Bottom;
                else
                    top = p.height() - a.Bottom - a.Height;
            }
            // A parent too small gives a width or height of 0. The stored distances stay as they
            // were, so the size comes back when the parent grows.
            c->setGeometry(left, top, std::max(0, width), std::max(0, height));
            ++it;
        }
    }

    QWidget* FParent;
    std::vector<TPlace> FPlaces;
};

} // namespace

void SetAnchors(QWidget* Control, int Anchors)
{
    if (!Control || !Control->parentWidget())
        return;
    TAnchorKeeper::Of(Control->parentWidget(), true)->Take(Control, Anchors);
}

void ResetAnchors(QWidget* Control)
{
    if (!Control || !Control->parentWidget())
        return;
    if (TAnchorKeeper* keeper = TAnchorKeeper::Of(Control->parentWidget(), false))
        if (const auto* place = keeper->Find(Control))
            keeper->Take(Control, place->Anchors);
}

int GetAnchors(const QWidget* Control)
{
    if (!Control || !Control->parentWidget())
        return akLeft | akTop;
    TAnchorKeeper* keeper = TAnchorKeeper::Of(Control->parentWidget(), false);
    const auto* place = keeper ? keeper->Find(Control) : nullptr;
    return place ? place->Anchors : (akLeft | akTop);
}

void ResizeControl(QWidget* Control, int Width, int Height)
{
    const QSize old = Control->size();
    Control->resize(Width, Height);
    // A visible control has already had its event from Qt. The real size is compared and sent,
    // since size limits may have changed the one asked for.
    if (!Control->isVisible() && Control->size() != old) {
        QResizeEvent event(Control->size(), old);
        QCoreApplication::sendEvent(Control, &event);
    }
}

double DesignScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

// Rounds to the nearest pixel, halves away from zero: at 120 dpi the scale is 1.25 and 10 becomes
// 12.5, then 13.
int DesignPixels(int Value)
{
    return static_cast<int>(std::lround(Value * DesignScale()));
}

void SetDesignGeometry(QWidget* Control, int Left, int Top, int Width, int Height)
{
    Control->setGeometry(DesignPixels(Left), DesignPixels(Top), DesignPixels(Width), DesignPixels(Height));
}
