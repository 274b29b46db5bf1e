/*
 * Lays out a message box around its text and reports the answer as a bool. The constructor creates
 * the picture and the label; SetMessage then measures, sizes the dialog and places the buttons, so
 * it has to run before exec(). ShowMessageForm wraps that sequence, and InstallMessageForm
 * registers it as the presenter for MsgBox. FYesNo, set by SetMessage, also decides how Confirmed
 * reads the result.
 */
#include "MessageFrm.h"

#include "Anchors.h"
#include "DefaultSkin.h"
#include "QelButton.h"
#include "QelImage.h"
#include "MsgBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace {

// Design pixels: the margins, the widest text, the least width.
constexpr int Margin = 20;
constexpr int TextTop = 50;
constexpr int PictureGap = 14;
constexpr int MaxTextWidth = 420;
constexpr int MinClientWidth = 300;
constexpr int ButtonWidth = 71;
constexpr int ButtonHeight = 23;
constexpr int ButtonGap = 10;

// An unknown kind gets the information picture.
QString KindPicture(int Kind)
{
    switch (Kind) {
    case MB_KIND_QUESTION: return QStringLiteral("TMessageForm.imgQuestion");
    case MB_KIND_ERROR: return QStringLiteral("TMessageForm.imgError");
    case MB_KIND_WARNING: return QStringLiteral("TMessageForm.imgWarning");
    default: return QStringLiteral("TMessageForm.imgInfo");
    }
}

} // namespace

TMessageForm::TMessageForm(QWidget* Parent) : TBaseUIForm(Parent)
{
    setMinimumSize(DesignPixels(164), DesignPixels(100));
    imgKind = new TImage(this);
    imgKind->setObjectName(QStringLiteral("imgKind"));
    imgKind->SetAutoSize(true);
    imgKind->move(DesignPixels(Margin), DesignPixels(TextTop - 4));

    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(true);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    FormCreate();
}

void TMessageForm::SetMessage(const QString& Title, const QString& Text, int Buttons, int Kind, int DefaultButton)
{
    auto d = [](int Value) { return DesignPixels(Value); };
    FYesNo = Buttons == MB_BUTTONS_YESNO;
    SetCaption(Title);
    SetDefaultImage(imgKind, KindPicture(Kind));
    QString text = Text;
    // Done before measuring, so that the measured text and the shown text are the same.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lblText->setText(text);
    setAccessibleDescription(text);

    // As wide as the text needs up to a limit (then it wraps), and as wide
    // as the title needs beside the close button.
    const int textLeft = d(Margin) + imgKind->width() + d(PictureGap);
    // The huge height leaves the width as the only limit, so the box returned is as wide as the
    // longest wrapped line.
    const QRect textBox = lblText->fontMetrics().boundingRect(QRect(0, 0, d(MaxTextWidth), 100000),
                                                               Qt::TextWordWrap | Qt::TextExpandTabs, text);
    const int buttonsWidth = FYesNo ? 2 * d(ButtonWidth) + d(ButtonGap) : d(ButtonWidth);
    // The widest need wins. At 96 dpi with a picture 32 wide, the text starts at 20 + 32 + 14 =
    // 66, so a text 420 wide makes the dialog 506, while a short one stays at the minimum of 300.
    const int width = std::max({d(MinClientWidth), textLeft + textBox.width() + d(Margin),
                                lblCaption->x() + lblCaption->sizeHint().width() + d(48),
                                buttonsWidth + 2 * d(Margin)});
    const int textWidth = width - textLeft - d(Margin);
    // Measured again at the final width, since a long title may have made more room. One line is
    // the least, so an empty text still has a height.
    const int textHeight = std::max(lblText->heightForWidth(textWidth), lblText->fontMetrics().height());
    lblText->setGeometry(textLeft, d(TextTop), textWidth, textHeight);
    const int contentBottom = std::max(lblText->geometry().bottom(), imgKind->geometry().bottom());
    const int buttonsTop = contentBottom + d(20);
    // The dialog gets its size before the buttons are placed and their anchors reset, so those
    // steps see the final size.
    ResizeControl(this, width, buttonsTop + d(ButtonHeight) + d(16));

    btnOkMe->setText(FYesNo ? QStringLiteral("Yes") : QStringLiteral("OK"));
    btnCancelMe->setText(QStringLiteral("No"));
    btnCancelMe->setVisible(FYesNo);
    const int right = width - d(Margin);
    btnCancelMe->setGeometry(right - d(ButtonWidth), buttonsTop, d(ButtonWidth), d(ButtonHeight));
    // In a dialog 300 wide at 96 dpi, No stands at 280 - 71 = 209 and Yes at 209 - 10 - 71 = 128;
    // OK alone takes the place of No.
    btnOkMe->setGeometry(FYesNo ? btnCancelMe->x() - d(ButtonGap) - d(ButtonWidth) : right - d(ButtonWidth),
                         buttonsTop, d(ButtonWidth), d(ButtonHeight));
    ResetAnchors(btnOkMe);
    ResetAnchors(btnCancelMe);
    // DefaultButton 2 counts only with Yes and No; in a box with OK alone it would pick the hidden
    // button.
    TqelButton* preferred = FYesNo && DefaultButton == 2 ? btnCancelMe : btnOkMe;
    SetDefaultButton(preferred);
    preferred->setFocus(Qt::OtherFocusReason);
}

bool TMessageForm::Confirmed() const
{
    // A box with OK alone has no other answer.
    return !FYesNo || result() == mrOk;
}

bool ShowMessageForm(QWidget* Parent, const QString& Title, const QString& Text, int Buttons, int Kind,
                     int DefaultButton)
{
    TMessageForm form(Parent);
    form.SetMessage(Title, Text, Buttons, Kind, DefaultButton);
    form.exec();
    return form.Confirmed();
}

void InstallMessageForm()
{
    // The presenter takes the parent and title last and answers with 1 or 0, so the arguments are
    // reordered and the bool converted.
    SetMsgBoxPresenter([](const std::string& Text, int Buttons, int Kind, int DefaultButton, QWidget* Parent,
                          const std::string& Title) {
        return ShowMessageForm(Parent, QString::fromStdString(Title), QString::fromStdString(Text), Buttons, Kind,
                               DefaultButton)
                   ? 1
                   : 0;
    });
}
