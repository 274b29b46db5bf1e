/*
 * Helpers that work on controls through their Qt base classes, plus a few pure functions for text
 * and sizes. SetValueSilently is the centre of the first group: it finds the control's kind by
 * trying casts in turn, and SelectVideoFormat goes through it. The format functions rely on each
 * other: FillVideoFormatCombo stores the format code as item data, which SelectVideoFormat
 * searches and GetSelectedVideoFormat reads back.
 */
#include "UIUtils.h"

#include "ColorEdit.h"
#include "QelButton.h"
#include "ZelProj.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>

void SetValueSilently(QObject* Control, const QVariant& Value)
{
    if (!Control)
        return;
    const QSignalBlocker blocker(Control);
    // The first cast that succeeds decides, so a TColorEdit takes a colour whichever Qt class it
    // derives from. A control of no listed kind is left unchanged.
    if (auto* color = qobject_cast<TColorEdit*>(Control)) {
        color->SetSelectedColor(Value.toUInt());
    } else if (auto* combo = qobject_cast<QComboBox*>(Control)) {
        // The variant's type decides, not its content: the text "3" looks for an item named 3, the
        // integer 3 selects the fourth item.
        if (Value.typeId() == QMetaType::QString) {
            const QString text = Value.toString();
            const int index = combo->findText(text, Qt::MatchFixedString);
            if (combo->isEditable()) {
                // The edit shows the text as given; the list follows when an
                // item has exactly that text.
                const QSignalBlocker editBlocker(combo->lineEdit());
                // The index goes first because setting it rewrites the edit's text; the other way
                // round the given text would be lost. The edit is an object of its own, so the
                // combo box's blocker does not silence it.
                combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
                combo->setEditText(text);
            } else {
                combo->setCurrentIndex(index);
            }
        } else {
            combo->setCurrentIndex(Value.toInt());
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(Control)) {
        button->setChecked(Value.toBool());
    } else if (auto* edit = qobject_cast<QLineEdit*>(Control)) {
        edit->setText(Value.toString());
    } else if (auto* spin = qobject_cast<QSpinBox*>(Control)) {
        spin->setValue(Value.toInt());
    }
}

void NameControlsByLabels(QWidget* Window)
{
    if (!Window)
        return;
    for (TqelButton* button : Window->findChildren<TqelButton*>()) {
        if (!button->accessibleName().isEmpty())
            continue;
        QString name = button->text();
        name.remove(QLatin1Char('&'));
        button->setAccessibleName(name.isEmpty() ? button->toolTip() : name);
    }
    const QList<QLabel*> labels = Window->findChildren<QLabel*>();
    for (QWidget* control : Window->findChildren<QWidget*>()) {
        // An editable combo box contains a line edit, which the parent test below leaves out: the
        // combo box itself gets the name.
        const bool textless = qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                              qobject_cast<QAbstractSpinBox*>(control);
        if (!textless || !control->accessibleName().isEmpty() || !(control->focusPolicy() & Qt::TabFocus) ||
            qobject_cast<QComboBox*>(control->parentWidget()))
            continue;
        // The label left of it on its row, the nearest one.
        const QRect c = control->geometry();
        QLabel* best = nullptr;
        int bestGap = 0;
        for (QLabel* label : labels) {
            // Geometries are relative to the parent, so only labels with the same parent can be
            // compared. Texts of one character, such as a lone colon, are no names.
            if (label->parentWidget() != control->parentWidget() || label->text().trimmed().size() < 2)
                continue;
            const QRect l = label->geometry();
            // QRect::right() is the last pixel inside: a label at 10 with width 50 ends at 59, and
            // a control at 60 gives gap 1. The limit of -1 thus tolerates an overlap of two
            // pixels. Vertically, heights of 16 and 22 allow centres up to 11 apart.
            const int gap = c.left() - l.right();
            if (gap < -1 || std::abs(l.center().y() - c.center().y()) > std::max(l.height(), c.height()) / 2)
                continue;
            if (!best || gap < bestGap) {
                best = label;
                bestGap = gap;
            }
        }
        if (!best)
            continue;
        control->setAccessibleName(best->text().trimmed());
        // A label that already has a buddy keeps it, so of two controls sharing a label the first
        // one found gets the shortcut.
        if (!best->buddy())
            best->setBuddy(control);
    }
}

void EnableChildren(QWidget* Container, bool Enabled)
{
    if (!Container)
        return;
    for (QObject* object : Container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Dialogs owned by the container are among its children too; they keep their state.
        if (!child || child->isWindow())
            continue;
        child->setEnabled(Enabled);
        // Plain containers hold controls of their own; a control's inner
        // parts (a combo box's edit, an edit's buttons) follow the control.
        const char* kind = child->metaObject()->className();
        // Compares the exact class name, so a subclass with its own meta-object is switched as a
        // whole and not entered.
        if (std::strcmp(kind, "QWidget") == 0 || std::strcmp(kind, "QGroupBox") == 0 ||
            std::strcmp(kind, "QFrame") == 0)
            EnableChildren(child, Enabled);
    }
}

void FillVideoFormatCombo(QComboBox* Combo)
{
    const QSignalBlocker blocker(Combo);
    Combo->clear();
    for (const TVideoFormatEntry& entry : OfferedVideoFormats()) {
        if (entry.Format == vfNone)
            continue;
        Combo->addItem(QStringLiteral("%1 (*%2)").arg(QString::fromStdString(entry.Name), QString::fromStdString(entry.Ext)),
                       static_cast<int>(entry.Format));
    }
    Combo->setCurrentIndex(0);
}

void SelectVideoFormat(QComboBox* Combo, int Format)
{
    const int index = Combo->findData(Format);
    // The int makes SetValueSilently select by index.
    if (index >= 0)
        SetValueSilently(Combo, index);
}

int GetSelectedVideoFormat(const QComboBox* Combo)
{
    const QVariant data = Combo->currentData();
    return data.isValid() ? data.toInt() : vfNone;
}

void DivStrToList(const QString& Text, QChar Separator, QComboBox* Combo)
{
    const QSignalBlocker blocker(Combo);
    Combo->clear();
    Combo->addItems(Text.split(Separator, Qt::SkipEmptyParts));
}

QString AddDirChar(const QString& Dir)
{
    if (Dir.isEmpty() || Dir.endsWith(QLatin1Char('/')))
        return Dir;
    return Dir + QLatin1Char('/');
}

int StrToIntDef(const QString& Text, int Default)
{
    bool ok = false;
    // toInt accepts only a complete number: " 42 " gives 42, "12px" gives Default.
    const int value = Text.trimmed().toInt(&ok, 10);
    return ok ? value : Default;
}

QSize GetFillSize(int Width, int Height, int AreaWidth, int AreaHeight, bool Enlarge)
{
    if (Width <= 0 || Height <= 0 || AreaWidth <= 0 || AreaHeight <= 0)
        return {0, 0};
    if (!Enlarge && Width <= AreaWidth && Height <= AreaHeight)
        return {Width, Height};
    // Scale by the tighter side, in 64 bits so large pictures cannot overflow.
    const int64_t w = Width, h = Height, aw = AreaWidth, ah = AreaHeight;
    // Cross-multiplied comparison of the aspect ratios. 1920 x 1080 into 400 x 400: 768000 >=
    // 432000, so the width becomes 400 and the height (432000 + 960) / 1920 = 225. Adding half the
    // divisor rounds to nearest; max keeps a very flat picture, such as 5000 x 2 into 100 x 100,
    // at height 1.
    if (w * ah >= h * aw) // width-bound
        return {AreaWidth, static_cast<int>(std::max<int64_t>(1, (h * aw + w / 2) / w))};
    return {static_cast<int>(std::max<int64_t>(1, (w * ah + h / 2) / h)), AreaHeight};
}
