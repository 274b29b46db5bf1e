/*
 * Builds the About dialog in its constructor and keeps the banner and version label aligned
 * afterwards. Both the skin and the dpi adjustment can change the banner's size or place, so each
 * override runs the base class first and then CentreBanner. The support link is opened through
 * OpenUrl.
 */
#include "AboutFrm.h"

#include "Anchors.h"
#include "BaseProj.h"
#include "DefaultSkin.h"
#include "Platform.h"
#include "QelButton.h"
#include "QelImage.h"
#include "SkinPalette.h"
#include "ZelApp.h"
#include "ZelUIApp.h"

#include <QLabel>

namespace {
constexpr int DesignWidth = 420;
constexpr int DesignHeight = 340;
} // namespace

TAboutForm::TAboutForm(QWidget* Parent) : TBaseUIForm(Parent)
{
    SetCaption(QStringLiteral("About"));
    SetDesignClientSize(DesignWidth, DesignHeight);
    btnOkMe->hide();
    btnCancelMe->hide();

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->SetAutoSize(true);
    SetDefaultImage(Image1, QStringLiteral("TAboutForm.Image1"));
    Image1->move(0, DesignPixels(46));

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setTextFormat(Qt::PlainText);
    lblVersion->setText(QStringLiteral("Ver %1").arg(QString::fromStdString(ProgramVersion())));
    lblVersion->adjustSize();
    lblVersion->move(0, DesignPixels(166));
    // Needs the banner and the version label to exist with their final sizes, hence after
    // adjustSize.
    CentreBanner();

    // The address is shown up to its query; the link opens all of it.
    const std::string address = App ? App->SupportPageAddress() : std::string();
    // The label is rich text, so both the shown address and the link target are escaped; a bare
    // "&" or quote would otherwise be read as markup. Without App the address is empty.
    const QString shown = QString::fromStdString(TApp::StripQuery(address)).toHtmlEscaped();
    lblSupport = new QLabel(this);
    lblSupport->setObjectName(QStringLiteral("lblSupport"));
    lblSupport->setTextFormat(Qt::RichText);
    lblSupport->setText(QStringLiteral("Support: <a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                            .arg(QString::fromStdString(address).toHtmlEscaped(),
                                 TSkinPalette::Color(TSkinPalette::Accent).name(), shown));
    // With this off, QLabel emits linkActivated instead of opening the link itself.
    lblSupport->setOpenExternalLinks(false);
    connect(lblSupport, &QLabel::linkActivated, this, [](const QString& Link) { OpenUrl(Link); });
    lblSupport->adjustSize();
    lblSupport->move((width() - lblSupport->width()) / 2, DesignPixels(210));

    lblNotice = new QLabel(this);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setTextFormat(Qt::PlainText);
    lblNotice->setWordWrap(true);
    lblNotice->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblNotice->setText(QStringLiteral(
        "This program is protected by copyright law. Converting works you do not hold the rights to "
        "may need the permission of their owners."));
    QPalette pal = lblNotice->palette();
    pal.setColor(QPalette::WindowText, QColor(0x6b, 0x76, 0x86));
    lblNotice->setPalette(pal);
    // A left of 40 and a width 80 less than the dialog's leave equal margins of 40.
    SetDesignGeometry(lblNotice, 40, 246, DesignWidth - 80, 60);

    // The controls exist by now, which LoadSkin and AdjustLayoutForDpi rely on, as both reach
    // CentreBanner.
    FormCreate();
    LoadSkinImages(QStringLiteral("TAboutForm"));
}

void TAboutForm::LoadSkin()
{
    TBaseUIForm::LoadSkin();
    if (UIApp)
        UIApp->LoadBannerImage(Image1);
    CentreBanner(); // a banner of the skin may have another size
}

void TAboutForm::CentreBanner()
{
    Image1->move((width() - Image1->width()) / 2, Image1->y());
    // QRect::right() is the last pixel inside, hence the + 1. A banner 300 wide in a dialog of 420
    // starts at 60 and ends before 360, so a label 80 wide goes to 360 - 80 - 13 = 267.
    lblVersion->move(Image1->geometry().right() + 1 - lblVersion->width() - 13, lblVersion->y());
}

void TAboutForm::AdjustLayoutForDpi()
{
    TBaseUIForm::AdjustLayoutForDpi();
    CentreBanner();
}

void ShowAbout()
{
    TAboutForm form;
    form.exec();
}
