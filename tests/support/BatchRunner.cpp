/*
 * Fills in engine settings and tasks, runs them on a worker thread and turns the messages that
 * come back into a list. RunBatch stores each message as it arrives, and the BatchResult methods
 * filter that list afterwards. The waiting loop must keep processing events, because the
 * receiver's messages are delivered through it.
 */
#include "BatchRunner.h"

#include "FFUtils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <cstring>
#include <memory>

int BatchResult::Count(uint32_t Msg) const
{
    int n = 0;
    for (const BatchMessage& m : Messages)
        n += m.Msg == Msg;
    return n;
}

std::vector<BatchMessage> BatchResult::Of(uint32_t Msg) const
{
    std::vector<BatchMessage> out;
    for (const BatchMessage& m : Messages)
        if (m.Msg == Msg)
            out.push_back(m);
    return out;
}

std::vector<std::string> BatchResult::Story() const
{
    std::vector<std::string> out;
    for (const BatchMessage& m : Messages) {
        switch (m.Msg) {
        case WM_CONVERT_TASKDONE:
            out.push_back("done " + std::to_string(m.LParam));
            break;
        case WM_CONVERT_ERROR:
            out.push_back("error " + std::to_string(m.LParam) + " " + m.Text);
            break;
        case WM_CONVERT_FINISHED:
            out.push_back("finished " + std::to_string(m.WParam) + " " + std::to_string(m.LParam));
            break;
        default:
            break;
        }
    }
    return out;
}

TConfigFlagV DefaultConfig(const std::string& TempDir)
{
    TConfigFlagV c;
    SetConvertMessages(c);
    // An empty TempDir stays empty, since adding '/' would turn it into the root folder; "/tmp/a"
    // becomes "/tmp/a/".
    c.TempDir = TempDir.empty() || TempDir.back() == '/' ? TempDir : TempDir + "/";
    c.Mode = cmVideo;
    c.LibPath = std::string(PELOVA_BIN_DIR) + "/resource/FFDLL/";
    // One task after the other, so the messages come in list order; the
    // tests of tasks side by side ask for more.
    c.TasksAtOnce = 1;
    return c;
}

BatchResult RunBatch(const std::vector<TConvertFlagV>& Tasks, TConfigFlagV Config, bool NoWindow,
                     const std::function<void(TConvertThreadV*, const BatchMessage&)>& OnMessage)
{
    BatchResult result;
    TConvertThreadV* thread = nullptr;
    if (!NoWindow) {
        // The lambda holds thread by reference, so OnMessage gets the pointer assigned further
        // down, not the null it has here.
        Config.Handle = AllocateHWnd([&](uint32_t Msg, WPARAM W, LPARAM L) {
            BatchMessage m{Msg, W, L, {}};
            if (Msg == WM_CONVERT_ERROR && W)
                m.Text = reinterpret_cast<const char*>(W);
            result.Messages.push_back(m);
            if (OnMessage)
                OnMessage(thread, m);
        });
    }
    // The list points into Tasks, so the caller's vector must stay unchanged until the thread is
    // deleted.
    std::vector<const TConvertFlagV*> list;
    for (const TConvertFlagV& t : Tasks)
        list.push_back(&t);
    thread = new TConvertThreadV(list, &Config);
    thread->Resume();
    QDeadlineTimer limit(240000);  // a hang guard only
    while (!thread->isFinished()) {
        // Past the limit the loop keeps pumping and repeats Cancel each round; it ends only when
        // the thread has finished.
        if (limit.hasExpired()) {
            result.TimedOut = true;
            thread->Cancel();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Messages posted just before the thread finished may still be queued. They are delivered
    // while both the thread, which OnMessage may use, and the receiver exist.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    delete thread;
    if (Config.Handle)
        DeallocateHWnd(Config.Handle);
    return result;
}

TConvertFlagV VideoTask(const std::string& Source, const std::string& Output, int Format, int FrameRate)
{
    TConvertFlagV t;
    t.SourceFile = Source;
    t.OutputFile = Output;
    t.AutoBackground = true;
    t.OriginalSize = true;
    t.Speed = 1;
    const TVideoOutputInfo& info = ALL_VFS[Format];
    t.VideoConfig.Format = static_cast<TVideoFormat>(Format);
    // A positive FrameRate wins. Otherwise a list such as "15;25" gives 25, and a single entry
    // such as "30" gives 30.
    t.VideoConfig.FrameRate = FrameRate > 0 ? FrameRate : (std::strchr(info.FrameRates, ';') ? 25 : std::atoi(info.FrameRates));
    t.VideoConfig.VideoCodec = info.DefaultVideoCodec;
    t.VideoConfig.VideoBitrate = 800000;
    t.VideoConfig.AudioCodec = info.DefaultAudioCodec;
    t.VideoConfig.AudioBitrate = info.DefaultAudioBitrate;
    t.VideoConfig.SampleRate = info.DefaultSampleRate;
    t.VideoConfig.Channels = info.DefaultChannels;
    return t;
}
