/*
 * Takes pictures of the program's windows for a comma-separated request. One sample task and one
 * project are built first and stay alive for the whole run, since the output pages are loaded from
 * them. Each item of the request then makes a fresh form, loads it, and hands it to the shooting
 * step, which shows it, grabs the screen and hides it again. A failed item is counted and the rest
 * still run; the count decides the exit code.
 */
#include "Screenshots.h"

#include "AboutFrm.h"
#include "MessageFrm.h"
#include "MsgBox.h"
#include "OverwriteFrm.h"
#include "VOptionsFrm.h"
#include "VOutputInfoFrm.h"
#include "ZelProj.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

#include <algorithm>

namespace {

// Runs a nested event loop instead of sleeping, so expose and paint events are still handled
// meanwhile. Without that a shown window would never get drawn.
void Wait(int Milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A task as adding a 320 x 240 GIF with music makes it.
TZelTask* SampleTask()
{
    auto* t = new TZelTask;
    t->SourceFile = "/home/user/Pictures/sample.gif";
    t->OutputName = "sample";
    t->SourceWidth = t->Width = 320;
    t->SourceHeight = t->Height = 240;
    t->SizeMode = smOriginal;
    const TVideoFormatInfo mp4 = VideoFormatInfo(vfMP4);
    t->VideoFormat = vfMP4;
    t->VideoCodec = mp4.DefaultVideoCodec;
    t->VideoQuality = vqHigh;
    // The size, rate and quality passed here repeat the fields set around it; change them
    // together.
    t->VideoBitrate = VBitrate(vfMP4, 320, 240, 25, vqHigh);
    t->FrameRate = 25;
    t->AudioCodec = mp4.DefaultAudioCodec;
    t->Channels = mp4.DefaultChannels;
    t->AudioBitrate = mp4.DefaultAudioBitrate;
    t->SampleRate = mp4.DefaultSampleRate;
    t->MusicFile = "/home/user/Music/theme.mp3";
    t->MusicLoop = true;
    t->ImageFormat = itPNG;
    t->ImageQuality = 90;
    t->Speed = 1.5;
    t->LoopMode = lmDuration;
    t->Duration = 12500000;
    t->BackgroundColor = 0x00FFFFFF;
    t->AutoBackground = true;
    return t;
}

// Waits at most 50 x 100 ms = 5 s for the window to be exposed, then goes on in either case. False
// means the grab was empty or the file could not be written.
bool Shoot(QWidget* Window, const QString& File)
{
    Window->show();
    Window->raise();
    Window->activateWindow();
    // Until the window manager has mapped it, then a moment for painting.
    for (int i = 0; i < 50 && !(Window->windowHandle() && Window->windowHandle()->isExposed()); ++i)
        Wait(100);
    Wait(500);
    // The margin adds 24 to both dimensions: a 400 x 300 window gives an area of 424 x 324.
    const QRect area = QRect(Window->mapToGlobal(QPoint(0, 0)), Window->size()).adjusted(-12, -12, 12, 12);
    QScreen* screen = Window->screen();
    const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool saved = !picture.isNull() && picture.save(File, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "FAILED", qPrintable(File));
    Window->hide();
    return saved;
}

} // namespace

int TakeScreenshots(const QString& Request)
{
    TZelProj proj;
    TZelTask* task = SampleTask();
    proj.Tasks.Add(task);
    proj.UseLogo = true;
    proj.LogoFile = "/home/user/Pictures/logo.png";
    proj.LogoPosition = 3;
    proj.LogoMarginX = proj.LogoMarginY = 10;

    int failures = 0;
    for (const QString& item : Request.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Only the first colon separates, so a path may hold further ones, but no comma. Without a
        // colon, left(-1) and mid(0) both give the whole item.
        const int colon = item.indexOf(QLatin1Char(':'));
        const QString name = item.left(colon);
        const QString file = item.mid(colon + 1);
        // Owned by this pass of the loop, so each window is destroyed before the next one is made.
        std::unique_ptr<QWidget> window;
        if (name.startsWith(QLatin1String("output-"))) {
            auto form = std::make_unique<TVOutputInfoForm>();
            form->LoadFromTask(proj, *task);
            const QStringList pages = {QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("image"),
                                       QStringLiteral("logo"), QStringLiteral("loop")};
            // mid(7) drops "output-", so "output-loop" gives index 4. An unknown page gives -1,
            // raised to 0, the first tab. The list must follow the tab order of pcMain.
            form->pcMain->setCurrentIndex(std::max<int>(0, pages.indexOf(name.mid(7))));
            window = std::move(form);
        } else if (name == QLatin1String("options")) {
            auto form = std::make_unique<TVOptionsForm>();
            form->LoadFromConfig();
            window = std::move(form);
        } else if (name.startsWith(QLatin1String("overwrite"))) {
            auto form = std::make_unique<TOverwriteForm>();
            form->SetFileName(name == QLatin1String("overwrite-long")
                                  ? QStringLiteral("/home/user/Videos/Holidays 2026/Mountains and lakes/"
                                                   "Second week with the family/Evening by the water/sample.mp4")
                                  : QStringLiteral("/home/user/Videos/sample.mp4"));
            window = std::move(form);
        } else if (name == QLatin1String("about")) {
            window = std::make_unique<TAboutForm>();
        } else if (name == QLatin1String("message")) {
            auto form = std::make_unique<TMessageForm>();
            form->SetMessage(QString::fromStdString(AppTitle()),
                             QStringLiteral("Convert successfully. Click [Yes] to open the folder of the output file."),
                             MB_BUTTONS_YESNO, MB_KIND_QUESTION);
            window = std::move(form);
        } else {
            std::fprintf(stderr, "unknown window: %s\n", qPrintable(name));
            // An unknown name counts as a failure, but the remaining items are still shot.
            ++failures;
            continue;
        }
        if (!Shoot(window.get(), file))
            ++failures;
    }
    // An empty request has no items and so returns 0.
    return failures == 0 ? 0 : 1;
}
