/*
 * Creates the dialogs' standard controls, each as a child of the parent passed in, which owns and
 * deletes it. The builders share one path: construct, name, configure, then place through
 * SetDesignGeometry, so callers give coordinates of the 96 dpi design. NewImageSequenceRows is put
 * together from the label and combo builders and the item lists, and ShiftControl corrects a
 * control that already has its place.
 */
#include "DesignControls.h"

#include "Anchors.h"
#include "ButtonEdit.h"
#include "QelEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

QLabel* NewRowLabel(QWidget* Parent, const QString& Text, int Left, int Top, int Width, const QString& Name)
{
    auto* label = new QLabel(Text, Parent);
    // Labels that nothing looks up may stay nameless, as the two in NewImageSequenceRows do.
    if (!Name.isEmpty())
        label->setObjectName(Name);
    // QLabel would otherwise guess the format and could render a text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label gets the height of an edit, so vertical centring puts its text level with a
    // control at the same Top.
    SetDesignGeometry(label, Left, Top, Width, DesignEditHeight);
    return label;
}

QComboBox* NewCombo(QWidget* Parent, const QString& Name, int Left, int Top, int Width, const QStringList& Items,
                    bool Editable)
{
    auto* combo = new QComboBox(Parent);
    combo->setObjectName(Name);
    combo->setEditable(Editable);
    // By default Qt adds a typed text to the list when Enter is pressed; this keeps the list as
    // given.
    if (Editable)
        combo->setInsertPolicy(QComboBox::NoInsert);
    // Filling an empty combo makes the first item current, so the image quality starts at "100"
    // and the format at "Bitmap".
    combo->addItems(Items);
    combo->setMaxVisibleItems(16);
    SetDesignGeometry(combo, Left, Top, Width, DesignEditHeight);
    return combo;
}

TqelEdit* NewNumberEdit(QWidget* Parent, const QString& Name, int Left, int Top, int Width)
{
    auto* edit = new TqelEdit(Parent);
    edit->setObjectName(Name);
    SetDesignGeometry(edit, Left, Top, Width, DesignEditHeight);
    return edit;
}

TButtonEdit* NewButtonEdit(QWidget* Parent, const QString& Name, int Left, int Top, int Width)
{
    auto* edit = new TButtonEdit(Parent);
    edit->setObjectName(Name);
    SetDesignGeometry(edit, Left, Top, Width, DesignEditHeight);
    return edit;
}

QCheckBox* NewCheckBox(QWidget* Parent, const QString& Name, const QString& Text, int Left, int Top, int Width)
{
    auto* box = new QCheckBox(Text, Parent);
    box->setObjectName(Name);
    SetDesignGeometry(box, Left, Top, Width, 19);
    return box;
}

QRadioButton* NewRadioButton(QWidget* Parent, const QString& Name, const QString& Text, int Left, int Top, int Width)
{
    auto* button = new QRadioButton(Text, Parent);
    button->setObjectName(Name);
    SetDesignGeometry(button, Left, Top, Width, 19);
    return button;
}

QGroupBox* NewGroupBox(QWidget* Parent, const QString& Name, const QString& Title, int Left, int Top, int Width,
                       int Height)
{
    auto* group = new QGroupBox(Title, Parent);
    group->setObjectName(Name);
    SetDesignGeometry(group, Left, Top, Width, Height);
    return group;
}

QStringList VideoQualityItems()
{
    return {QStringLiteral("Low"), QStringLiteral("Middle"), QStringLiteral("High"), QStringLiteral("Custom")};
}

QStringList ImageFormatItems()
{
    return {QStringLiteral("Bitmap"), QStringLiteral("JPEG"), QStringLiteral("PNG")};
}

QStringList ImageQualityItems()
{
    return {QStringLiteral("100"), QStringLiteral("90"), QStringLiteral("85"),
            QStringLiteral("80"),  QStringLiteral("70"), QStringLiteral("60")};
}

TImageSequenceRows NewImageSequenceRows(QWidget* Parent, int LabelLeft, int LabelWidth, int FieldLeft, int FieldWidth,
                                        int Top, int Pitch)
{
    NewRowLabel(Parent, QStringLiteral("Image format"), LabelLeft, Top, LabelWidth);
    QComboBox* format = NewCombo(Parent, QStringLiteral("cbFormat"), FieldLeft, Top, FieldWidth, ImageFormatItems());
    NewRowLabel(Parent, QStringLiteral("Image quality"), LabelLeft, Top + Pitch, LabelWidth);
    // The list is editable, so the value may match no item: read the text, not the index.
    QComboBox* quality =
        NewCombo(Parent, QStringLiteral("cbQuality"), FieldLeft, Top + Pitch, FieldWidth, ImageQualityItems(), true);
    return {format, quality};
}

void ShiftControl(QWidget* Control, int DeltaLeft, int DeltaWidth)
{
    // The right edge moves by the sum of both deltas: 5 and -5 narrow the control from the left
    // and leave its right edge in place.
    Control->setGeometry(Control->x() + DeltaLeft, Control->y(), Control->width() + DeltaWidth, Control->height());
    // Called after the move, so that it works with the new geometry.
    ResetAnchors(Control);
}
