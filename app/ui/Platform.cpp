/*
 * Connects the widgets to the desktop: it opens folders and addresses, reads screen geometry,
 * searches folders and shows dialogs. Nothing is kept between calls, and the one function built on
 * another here is ShowInFileManager, which ends in OpenFolder when the file manager gives no
 * answer. Missing folders, files or screens are answered by the return value (false, an empty
 * list, a default rectangle). GetCursorOppPos and MakeRoundRectForm use their widget unchecked, so
 * it must not be null.
 */
#include "Platform.h"

#include "ZelApp.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <cstdio>

bool OpenFolder(const QString& Dir)
{
    if (Dir.isEmpty() || !QFileInfo(Dir).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Dir));
}

// Asks the file manager over the session bus to select the file; without a bus, or on an error
// reply, only the containing folder is opened.
bool ShowInFileManager(const QString& File)
{
    const QFileInfo info(File);
    if (!info.exists())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        // The call blocks the calling thread for at most 3000 ms, then counts as failed and the
        // folder is opened instead.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return OpenFolder(info.absolutePath());
}

bool OpenUrl(const QString& Url)
{
    return !Url.isEmpty() && QDesktopServices::openUrl(QUrl(Url));
}

int SystemLanguageId()
{
    return static_cast<int>(WindowsLanguageId(QLocale::system()));
}

QRect DesktopWorkArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool IsTaskbarAutoHideOn()
{
    return false;
}

// Finds the panel's edge by comparing the primary screen with its work area: 0 left, 1 top, 2
// right, 3 bottom. The first edge that differs wins, so panels at the top and the right give 1; 3
// is also the answer when no edge differs or there is no screen.
int GetTaskbarAnchor()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 3;
    const QRect full = screen->geometry(), work = screen->availableGeometry();
    if (work.left() > full.left())
        return 0;
    if (work.top() > full.top())
        return 1;
    if (work.right() < full.right())
        return 2;
    return 3;
}

QPoint GetCursorOppPos(const QWidget* Control)
{
    return Control->mapFromGlobal(QCursor::pos());
}

QStringList SearchFile3(const QString& Dir, const QString& Masks)
{
    QStringList result;
    if (Dir.isEmpty())
        return result;
    QDir dir(Dir);
    if (!dir.exists())
        return result;
    // Masks such as "*.gif;*.png" are split at the semicolons; with none left, QDir applies no
    // name filter and lists all readable files of this one folder.
    const QStringList masks = Masks.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QFileInfoList files = dir.entryInfoList(masks, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& f : files)
        result << f.absoluteFilePath();
    return result;
}

QString SelectPath(QWidget* Parent, const QString& Title, const QString& Start)
{
    return QFileDialog::getExistingDirectory(Parent, Title, Start, QFileDialog::ShowDirsOnly);
}

int MsgBox(QWidget* Parent, const QString& Text, int Buttons, int Kind, int DefaultButton, const QString& Title)
{
    const bool yesNo = Buttons == mbYesNo;
    // DefaultButton counts the buttons from 1, as the Windows box does.
    const int defaultAnswer = yesNo ? (DefaultButton == 2 ? idNo : idYes) : idOK;
    const QString title = Title.isEmpty() ? QApplication::applicationDisplayName() : Title;
    // Without a QApplication no widget may be created, and offscreen nobody could answer the box,
    // so the text goes to standard error and the default answer is returned at once.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(Text));
        return defaultAnswer;
    }
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (Kind) {
    case mkQuestion: icon = QMessageBox::Question; break;
    case mkError: icon = QMessageBox::Critical; break;
    case mkWarning: icon = QMessageBox::Warning; break;
    default: break;
    }
    QMessageBox box(icon, title, Text, QMessageBox::NoButton, Parent);
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton(defaultAnswer == idNo ? no : yes);
        // Escape or closing the window counts as No, even where Yes is the default button.
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? idYes : idNo;
    }
    box.addButton(QMessageBox::Ok);
    box.exec();
    return idOK;
}

// Rounding is the diameter of the corners: 20 gives a radius of 10. The mask is cut for the
// present size, so it has to be made again after a resize.
void MakeRoundRectForm(QWidget* Form, int Rounding)
{
    const QSize size = Form->size();
    if (size.isEmpty())
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), Rounding / 2.0, Rounding / 2.0);
    Form->setMask(QRegion(path.toFillPolygon().toPolygon()));
}
