// The colour edit: a list of common colours with a swatch each, and
// "Custom..." which offers any colour through the colour dialog.
#pragma once

#include <QComboBox>

#include <cstdint>

class TColorEdit : public QComboBox {
    Q_OBJECT
public:
    explicit TColorEdit(QWidget* Parent = nullptr);

    // 0x00BBGGRR.
    uint32_t SelectedColor() const { return FColor; }
    void SetSelectedColor(uint32_t Color);

    static QColor ToQColor(uint32_t Color);
    static uint32_t FromQColor(const QColor& Color);

signals:
    void SelectedColorChanged(uint32_t Color);

private:
    void ItemActivated(int Index);
    int CustomIndex() const { return count() - 1; }
    void ShowColor(uint32_t Color);

    uint32_t FColor = 0;
};
