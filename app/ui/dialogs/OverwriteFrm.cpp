/*
 * Asks whether an existing file may be overwritten and returns one of four answers. SetFileName
 * wraps the prompt itself and makes the dialog taller when the lines need it. Each button ends in
 * Choose, which stores the answer and closes the dialog with mrOk, so ConfirmOverwrite can tell a
 * chosen answer from a dialog closed in another way.
 */
#include "OverwriteFrm.h"

#include "Anchors.h"
#include "DefaultSkin.h"
#include "QelButton.h"
#include "QelImage.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>

#include <algorithm>

namespace {

// The designed height of one line of the prompt.
constexpr int PromptLineHeight = 14;

// The text broken into the lines it takes at Width: at word boundaries,
// inside a word only when it is longer than the line (a long path), tabs
// expanded.
QStringList WrapLines(const QString& Text, const QFont& Font, int Width)
{
    QStringList lines;
    for (const QString& paragraph : Text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, Font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where this line ends, so it must be set before the text range is
            // read and before the next line is created.
            line.setLineWidth(Width);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines << QString();
    }
    return lines;
}

} // namespace

TOverwriteForm::TOverwriteForm(QWidget* Parent) : TBaseUIForm(Parent)
{
    SetCaption(QStringLiteral("Confirm Overwrite"));
    SetDesignMinimumSize(164, 160);
    SetDesignClientSize(418, 147);

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->SetAutoSize(true);
    SetDefaultImage(Image1, QStringLiteral("TOverwriteForm.Image1"));
    Image1->move(DesignPixels(28), DesignPixels(48));

    FPromptFormat = QStringLiteral("File \"%1\" already exists, overwrite it?");
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setTextFormat(Qt::PlainText);
    lblPrompt->setTextInteractionFlags(Qt::NoTextInteraction);
    lblPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblPrompt->setText(FPromptFormat);
    SetDesignGeometry(lblPrompt, 72, 56, 313, PromptLineHeight);

    btnOkMe->setText(QStringLiteral("Yes"));
    btnCancelMe->setText(QStringLiteral("No"));
    btnAll = NewDialogButton(this, QStringLiteral("btnAll"), QStringLiteral("Yes to all"));
    btnCancel = NewDialogButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    // The buttons of the 147 pixels high design, moved with the bottom edge.
    const int shift = height() - DesignPixels(147);
    const int left[] = {42, 130, 218, 306};
    TqelButton* buttons[] = {btnOkMe, btnCancelMe, btnAll, btnCancel};
    for (int i = 0; i < 4; ++i) {
        buttons[i]->move(DesignPixels(left[i]), DesignPixels(103) + shift);
        SetAnchors(buttons[i], akRight | akBottom);
    }
    // Only the two added buttons are connected here; Yes and No arrive through the btnOkMeClick
    // and btnCancelMeClick overrides.
    connect(btnAll, &TqelButton::clicked, this, [this]() { Choose(owOverwriteAll); });
    connect(btnCancel, &TqelButton::clicked, this, [this]() { Choose(owCancel); });

    FormCreate();
}

int TOverwriteForm::SetFileName(const QString& FileName)
{
    const QString message = FPromptFormat.arg(FileName);
    const int lineHeight = DesignPixels(PromptLineHeight);
    const QStringList lines = WrapLines(message, lblPrompt->font(), lblPrompt->width());
    const int count = std::max<int>(1, lines.size());
    // The design has room for two lines, so only further ones add height: five lines add 3 * 14 =
    // 42 pixels at 96 dpi. The growth starts from the current height, so a second call would add
    // to the first.
    if (count > 2)
        ResizeControl(this, width(), height() + (count - 2) * lineHeight);
    lblPrompt->resize(lblPrompt->width(), count * lineHeight);
    // The breaks found above are put into the text, so the label shows the lines that were
    // counted; the tooltip keeps the message unbroken.
    lblPrompt->setText(lines.join(QLatin1Char('\n')));
    lblPrompt->setToolTip(message);
    return count;
}

void TOverwriteForm::Choose(TOverwriteFlag Answer)
{
    FAnswer = Answer;
    // No and Cancel also end with mrOk, as the result code only says that FAnswer holds a choice.
    done(mrOk);
}

void TOverwriteForm::btnOkMeClick()
{
    Choose(owOverwrite);
}

void TOverwriteForm::btnCancelMeClick()
{
    Choose(owNo);
}

TOverwriteFlag ConfirmOverwrite(const std::string& FileName)
{
    TOverwriteForm form;
    form.SetFileName(QString::fromStdString(FileName));
    // Closing the dialog without a choice counts as Cancel, not as No.
    return form.exec() == TBaseForm::mrOk ? form.Answer() : owCancel;
}
