// Builders of the dialogs' plain controls at design pixels (96 dpi): each
// control gets its object name, its text and its place in one call. The
// dialogs' headers take the control classes from here.
#pragma once

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QWidget;
class TButtonEdit;
class TqelEdit;

// Design heights: edits and lists 21, labels 15, check boxes 17.
constexpr int DesignEditHeight = 21;

// A label whose text stands level with the controls of a row at Top.
QLabel* NewRowLabel(QWidget* Parent, const QString& Text, int Left, int Top, int Width, const QString& Name = {});
QComboBox* NewCombo(QWidget* Parent, const QString& Name, int Left, int Top, int Width, const QStringList& Items = {},
                    bool Editable = false);
TqelEdit* NewNumberEdit(QWidget* Parent, const QString& Name, int Left, int Top, int Width);
TButtonEdit* NewButtonEdit(QWidget* Parent, const QString& Name, int Left, int Top, int Width);
QCheckBox* NewCheckBox(QWidget* Parent, const QString& Name, const QString& Text, int Left, int Top, int Width);
QRadioButton* NewRadioButton(QWidget* Parent, const QString& Name, const QString& Text, int Left, int Top, int Width);
QGroupBox* NewGroupBox(QWidget* Parent, const QString& Name, const QString& Title, int Left, int Top, int Width,
                       int Height);

// The item lists both the task's and the default settings offer.
QStringList VideoQualityItems();  // "Low", "Middle", "High", "Custom"
QStringList ImageFormatItems();   // "Bitmap", "JPEG", "PNG"
QStringList ImageQualityItems();  // "100", "90", "85", "80", "70", "60"

// The two rows of an image-sequence output that the task's and the default
// settings share: "Image format" (cbFormat, ImageFormatItems) at Top and
// "Image quality" (cbQuality, editable, ImageQualityItems) at Top + Pitch;
// labels at LabelLeft, LabelWidth wide; lists at FieldLeft, FieldWidth wide.
struct TImageSequenceRows {
    QComboBox* Format;
    QComboBox* Quality;
};
TImageSequenceRows NewImageSequenceRows(QWidget* Parent, int LabelLeft, int LabelWidth, int FieldLeft, int FieldWidth,
                                        int Top, int Pitch);

// Moves a control by design pixels and changes its width (the dpi
// corrections of a dialog).
void ShiftControl(QWidget* Control, int DeltaLeft, int DeltaWidth);
