/*
 * Answers the windows' questions to the desktop mostly through Qt, and goes past it in two places:
 * a D-Bus call to the file manager and, on the xcb platform, direct requests to the X server. The
 * popup functions form a chain: KeepPopupsAtTheirControls installs one event filter on the
 * application, the filter catches a popup being shown, and SyncWindowPosition corrects the parent
 * window's place and returns the shift the popup is then moved by.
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
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <QWidget>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

bool OpenFolder(const QString& Dir)
{
    if (Dir.isEmpty() || !QFileInfo(Dir).isDir())
        return false;
    // fromLocalFile keeps characters such as '#' and '?' as part of the path; parsing the text as
    // a URL would cut the path there.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Dir));
}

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
        // Blocks the calling thread for at most 3 seconds. An error reply, which also stands for a
        // timeout or a desktop without this service, falls through to opening the folder.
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

int GetTaskbarAnchor()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 3;
    // The edges are tested in the order left, top, right, and the first one cut wins. With a
    // screen of 1920 x 1080 at 0,0 and a work area starting at 0,32 the left edges agree and 32 >
    // 0 gives 1; panels at both left and top give 0.
    const QRect full = screen->geometry(), work = screen->availableGeometry();
    if (work.left() > full.left())
        return 0;
    if (work.top() > full.top())
        return 1;
    if (work.right() < full.right())
        return 2;
    return 3;
}

QPoint SyncWindowPosition(QWidget* Window)
{
    // winId() below would create a native window for a widget that has none, so only a visible
    // top-level window that already exists gets that far.
    if (!Window || !Window->isWindow() || !Window->isVisible() || !Window->testAttribute(Qt::WA_WState_Created) ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const auto window = static_cast<xcb_window_t>(Window->winId());
    // Asked only for the root window, whose coordinates are the screen's. Each xcb reply is a
    // round trip to the server and a malloc'ed block that has to be freed here.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree)
        return {};
    const xcb_window_t root = tree->root;
    free(tree);
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (!at)
        return {};
    // The X server counts device pixels; the window, pixels of its scale.
    const double ratio = Window->devicePixelRatioF();
    // At a ratio of 1.5 a device position of 300 becomes 200; lround also rounds negative
    // positions to the nearest pixel, where a plain cast would cut towards zero.
    const QPoint real(static_cast<int>(std::lround(at->dst_x / ratio)), static_cast<int>(std::lround(at->dst_y / ratio)));
    free(at);
    // The place Qt maps the window's points to the screen with.
    QWindow* handle = Window->windowHandle();
    const QPoint known = handle ? handle->position() : Window->geometry().topLeft();
    const QPoint shift = real - known;
    if (!shift.isNull() && handle) {
        // Told where it is: Qt takes the place at once, the window stays
        // where it is.
        handle->setPosition(real);
    }
    return shift;
}

namespace {

// Watches the program's popups as they are shown.
class TPopupKeeper : public QObject {
protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Installed on the application, the filter sees the events of every object, so the cheap
        // type test comes first. It returns false on every path, which lets the event go on to its
        // receiver.
        if (Event->type() == QEvent::Show && Watched->isWidgetType()) {
            auto* popup = static_cast<QWidget*>(Watched);
            if (popup->windowType() == Qt::Popup && popup->parentWidget()) {
                // Placed from the window's place as Qt knew it: moved by
                // what that place was off.
                const QPoint shift = SyncWindowPosition(popup->parentWidget()->window());
                if (!shift.isNull())
                    popup->move(popup->pos() + shift);
            }
        }
        return false;
    }
};

} // namespace

void KeepPopupsAtTheirControls()
{
    static TPopupKeeper* keeper = nullptr;
    // A call before the application object exists leaves keeper null, so a later call can still
    // install the filter; once installed, further calls do nothing.
    if (keeper || !qApp)
        return;
    keeper = new TPopupKeeper;
    keeper->setParent(qApp);
    qApp->installEventFilter(keeper);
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
    const QStringList masks = Masks.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // QDir matches name filters without regard to case unless told otherwise. Masks that split
    // into nothing leave an empty filter list, and QDir then lists every readable file.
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
    // The title shown also leads the line written without a display.
    const QString title = Title.isEmpty() ? QApplication::applicationDisplayName() : Title;
    // The std::string arguments select the other MsgBox overload, so this is no recursion. Its
    // zero or non-zero answer counts only for mbYesNo; any other button set gives idOK.
    const bool yes = MsgBox(Text.toStdString(), Buttons, Kind, DefaultButton, Parent, title.toStdString()) != 0;
    return Buttons != mbYesNo ? idOK : yes ? idYes : idNo;
}

void MakeRoundRectForm(QWidget* Form, int Rounding)
{
    const QSize size = Form->size();
    // The mask is cut for the size at this moment, so a resized window needs another call. With an
    // empty size the previous mask stays.
    if (size.isEmpty())
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), Rounding / 2.0, Rounding / 2.0);
    Form->setMask(QRegion(path.toFillPolygon().toPolygon()));
}
