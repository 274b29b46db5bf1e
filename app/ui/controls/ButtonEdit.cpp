/*
 * Adds a browse action to a line edit and reports its use as signals. A mouse click and the
 * keyboard shortcuts both trigger the same action, which is connected to ButtonClick, so a
 * listener needs only that signal.
 */
#include "ButtonEdit.h"

#include "SkinPalette.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

// Three dots: the usual sign of "browse...".
QIcon BrowseIcon()
{
    QIcon icon;
    // Drawn at two sizes on one 16-unit grid, so that the icon stays sharp on dense screens; the
    // dots are centred at 3.5, 8 and 12.5.
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        p.setPen(Qt::NoPen);
        p.setBrush(TSkinPalette::Color(TSkinPalette::MainBlue));
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(3.5 + i * 4.5, 10.5), 1.5, 1.5);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

TButtonEdit::TButtonEdit(QWidget* Parent) : QLineEdit(Parent)
{
    FButton = addAction(BrowseIcon(), QLineEdit::TrailingPosition);
    FButton->setToolTip(tr("Browse (F4)"));
    connect(FButton, &QAction::triggered, this, &TButtonEdit::ButtonClick);
}

void TButtonEdit::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // The base class goes first, so a DblClick handler finds the word already selected.
    QLineEdit::mouseDoubleClickEvent(Event);
    emit DblClick();
}

void TButtonEdit::keyPressEvent(QKeyEvent* Event)
{
    if ((Event->key() == Qt::Key_F4 && Event->modifiers() == Qt::NoModifier) ||
        (Event->key() == Qt::Key_Down && Event->modifiers() == Qt::AltModifier)) {
        if (isEnabled())
            FButton->trigger();
        // The key is used up even when nothing was triggered, so neither the line edit nor a
        // parent widget acts on it.
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}
