/*
 * Resolves the skin folder and supplies the banner and the window icon through one static object,
 * reached by the pointer UIApp. The folder is worked out anew on each call, so a change by
 * SetSkinFolder shows at the next LoadBannerImage.
 */
#include "ZelUIApp.h"

#include "DefaultSkin.h"
#include "Movrel.h"
#include "QelImage.h"
#include "ZelApp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

namespace {
TUIApp TheUIApp;
}

TUIApp* UIApp = &TheUIApp;

QString TUIApp::SkinFolder() const
{
    if (!FSkinFolder.isEmpty())
        return FSkinFolder;
    // App's path comes before the program folder, which needs a running QCoreApplication.
    if (App)
        return QString::fromStdString(App->SkinPath());
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath() + QLatin1String("/Skin/tarvo/");
    return QString();
}

void TUIApp::LoadBannerImage(TImage* Image) const
{
    const QString folder = SkinFolder();
    if (folder.isEmpty())
        return;
    const QString file = QDir(folder).filePath(QStringLiteral("video.jpg"));
    if (!QFileInfo(file).isFile())
        return;
    // A file that does not load is only reported.
    if (!Image->LoadFromFile(file))
        MsgOut("Skin file is not a picture, skipped: " + file.toStdString());
}

void TUIApp::SetApplicationIcon() const
{
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(SkinAppIcon(size)));
    QApplication::setWindowIcon(icon);
}
