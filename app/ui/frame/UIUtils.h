// Small routines the windows share: values set without running change
// handlers, a group of controls enabled at once, the video-format list.
#pragma once

#include <QSize>
#include <QString>
#include <QVariant>

class QComboBox;
class QObject;
class QWidget;

// Sets the control's value with exactly that control's signals blocked, so
// no change or click handler runs:
//   combo box: an integer selects that index; a text selects the item equal
//     to it ignoring case (none when absent), and an editable one shows the
//     text itself;
//   check box, radio button: the checked state;
//   colour edit: the colour (0x00BBGGRR);
//   line edits (numeric, masked, with a browse button): the text;
//   spin box: the number.
void SetValueSilently(QObject* Control, const QVariant& Value);

// Accessible names for the window's controls that have none: an image
// button takes its caption, or its hint; a control that takes the focus and
// shows no text of its own (edit, list, number) takes the text of the
// nearest label left of it on its row, which also becomes its buddy.
void NameControlsByLabels(QWidget* Window);

// Enabled state of every control inside the container, descending into
// child containers (group boxes, frames, plain widgets); the container itself
// keeps its state.
void EnableChildren(QWidget* Container, bool Enabled);

// The offered video formats as "Name (*.ext)", each item carrying its format
// code; the first is selected (silently).
void FillVideoFormatCombo(QComboBox* Combo);
// Selects (silently) the first item of that format; without one the
// selection stays.
void SelectVideoFormat(QComboBox* Combo, int Format);
// The format code of the selected item (38, no format, when none is).
int GetSelectedVideoFormat(const QComboBox* Combo);

// Replaces the combo box's items by the parts of Text between Separator
// (empty parts left out).
void DivStrToList(const QString& Text, QChar Separator, QComboBox* Combo);

// The folder text with one trailing '/'; an empty text stays empty (it never
// becomes the file-system root).
QString AddDirChar(const QString& Dir);

// The text read whole as a decimal integer (blanks around it allowed), or
// Default when it is not one or does not fit in 32 bits.
int StrToIntDef(const QString& Text, int Default);

// The size that fits Width x Height into AreaWidth x AreaHeight keeping the
// aspect ratio (each side at least 1). With Enlarge off a picture that fits
// already keeps its own size; an empty picture or area gives 0 x 0.
QSize GetFillSize(int Width, int Height, int AreaWidth, int AreaHeight, bool Enlarge);
