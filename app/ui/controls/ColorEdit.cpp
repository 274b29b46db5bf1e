/*
 * A combo box for choosing a colour from a fixed list or a colour dialog. Both user choices and
 * SetSelectedColor lead to ShowColor, which sets FColor and the shown item together; the change
 * signal comes from SetSelectedColor alone, and only when the value differs.
 */
#include "ColorEdit.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

#include <iterator>

namespace {

struct TNamedColor {
    const char* Name;
    uint32_t Color; // 0x00BBGGRR
};

// Red is in the low byte, so 0x0000FF is red and 0xFF0000 is blue. The table's order is the order
// of the items, and its length gives the place of the extra item in ShowColor.
const TNamedColor Colors[] = {
    {"Black", 0x000000}, {"White", 0xFFFFFF}, {"Gray", 0x808080}, {"Silver", 0xC0C0C0},
    {"Maroon", 0x000080}, {"Red", 0x0000FF}, {"Green", 0x008000}, {"Lime", 0x00FF00},
    {"Navy", 0x800000}, {"Blue", 0xFF0000}, {"Olive", 0x008080}, {"Yellow", 0x00FFFF},
    {"Purple", 0x800080}, {"Fuchsia", 0xFF00FF}, {"Teal", 0x808000}, {"Aqua", 0xFFFF00},
};

QIcon Swatch(const QColor& Color)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(120, 120, 120));
    p.setBrush(Color);
    p.drawRect(0, 0, 13, 13);
    return QIcon(pixmap);
}

} // namespace

TColorEdit::TColorEdit(QWidget* Parent) : QComboBox(Parent)
{
    for (const TNamedColor& c : Colors)
        addItem(Swatch(ToQColor(c.Color)), QString::fromLatin1(c.Name), c.Color);
    addItem(tr("Custom..."));
    setMaxVisibleItems(count());
    ShowColor(FColor);
    // The activated signal comes from user choices only, so setCurrentIndex in ShowColor does not
    // lead back into ItemActivated.
    connect(this, &QComboBox::activated, this, &TColorEdit::ItemActivated);
}

QColor TColorEdit::ToQColor(uint32_t Color)
{
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

uint32_t TColorEdit::FromQColor(const QColor& Color)
{
    return static_cast<uint32_t>(Color.red()) | (static_cast<uint32_t>(Color.green()) << 8) |
           (static_cast<uint32_t>(Color.blue()) << 16);
}

void TColorEdit::SetSelectedColor(uint32_t Color)
{
    Color &= 0xFFFFFF;
    // Compared before ShowColor overwrites FColor.
    const bool changed = Color != FColor;
    ShowColor(Color);
    if (changed)
        emit SelectedColorChanged(FColor);
}

void TColorEdit::ShowColor(uint32_t Color)
{
    FColor = Color & 0xFFFFFF;
    // A colour outside the list gets the one item between the list and
    // "Custom...".
    int index = findData(FColor);
    if (index < 0) {
        const QColor c = ToQColor(FColor);
        const int slot = int(std::size(Colors));
        // With 16 named colours, a count of 17 means the extra item does not exist yet. It is
        // inserted once at index 16, before "Custom...", and reused for later colours: 0x336699
        // shows there as "#996633".
        if (count() == slot + 1)
            insertItem(slot, QString());
        setItemIcon(slot, Swatch(c));
        setItemText(slot, c.name(QColor::HexRgb).toUpper());
        setItemData(slot, FColor);
        index = slot;
    }
    setCurrentIndex(index);
}

void TColorEdit::ItemActivated(int Index)
{
    if (Index == CustomIndex()) {
        const QColor chosen = QColorDialog::getColor(ToQColor(FColor), this, tr("Color"));
        // An invalid colour means the dialog was cancelled; the box then stands on "Custom...",
        // and ShowColor returns it to the colour still in force.
        if (chosen.isValid())
            SetSelectedColor(FromQColor(chosen));
        else
            ShowColor(FColor);
        return;
    }
    SetSelectedColor(itemData(Index).toUInt());
}
