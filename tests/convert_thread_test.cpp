// The worker thread's message protocol: overwrite answers, the failure
// table, cancel, empty batches, Handle 0, and what failures leave behind;
// tasks side by side: their bytes, their questions, their cancel, their
// failures and the encoder memory they share.
#include "BatchRunner.h"
#include "EngineTest.h"
#include "FFEncoderMemory.h"
#include "Gif2Video.h"
#include "FFProbe.h"
#include "GifWriter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QEventLoop>
#include <QImage>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <map>
#include <functional>
#include <set>
#include <thread>

namespace {

using Story = std::vector<std::string>;

GifSpec SmallGif(int Frames = 4)
{
    GifSpec g;
    g.width = 40;
    g.height = 30;
    g.palette = BasicPalette();
    for (int i = 0; i < Frames; ++i)
        g.frames.push_back(SolidFrame(0, 0, 40, 30, static_cast<uint8_t>(2 + i % 5), 10));
    return g;
}

class ConvertThread : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Gif = Path("a.gif");
        ASSERT_TRUE(WriteGif(Gif, SmallGif()));
    }
    static bool Exists(const std::string& F) { return QFile::exists(QString::fromStdString(F)); }
    static qint64 Size(const std::string& F) { return QFile(QString::fromStdString(F)).size(); }
    void Touch(const std::string& F)
    {
        QFile f(QString::fromStdString(F));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    std::vector<TConvertFlagV> Tasks(int N, const std::string& Prefix = "out")
    {
        std::vector<TConvertFlagV> t;
        for (int i = 0; i < N; ++i)
            t.push_back(VideoTask(Gif, Path(Prefix + std::to_string(i) + ".mp4"), 9, 25));
        return t;
    }

    std::string Gif;
};

} // namespace

// ------------------------------------------------------------ overwrite ---
TEST_F(ConvertThread, OverwriteAnswers)
{
    struct Case {
        const char* Name;
        std::vector<TOverwriteFlag> Answers;  // given in turn
        int Prompts;
        Story Expected;
        std::vector<bool> Written;            // output replaced
    };
    const Case cases[] = {
        {"overwrite all on the first",
         {owOverwriteAll},
         1,
         {"done 0", "done 1", "done 2", "finished 3 0"},
         {true, true, true}},
        {"no, then overwrite",
         {owNo, owOverwrite, owOverwrite},
         3,
         {"done 1", "done 2", "finished 2 1"},
         {false, true, true}},
        {"cancel on the first", {owCancel}, 1, {"finished 0 -1"}, {false, false, false}},
        // Cancel starts nothing more; the task already running finishes.
        {"overwrite, then cancel", {owOverwrite, owCancel}, 2, {"done 0", "finished 1 0"}, {true, false, false}},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TConvertFlagV> tasks = Tasks(3, "ow" + std::to_string(k++) + "_");
        for (const TConvertFlagV& t : tasks)
            Touch(t.OutputFile);
        TConfigFlagV config = DefaultConfig(Temp());
        int prompts = 0;
        std::vector<std::string> asked;
        std::atomic<bool> onUIThread{true};
        bool started = false; // task 0 reported progress
        config.OnOverwritePrompt = [&](const std::string& File) {
            onUIThread = onUIThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            asked.push_back(File);
            TOverwriteFlag a = c.Answers[std::min<size_t>(prompts, c.Answers.size() - 1)];
            ++prompts;
            // The user takes a while over the cancel: a task answered before runs by then.
            QDeadlineTimer limit(60000);
            while (a == owCancel && prompts > 1 && !started && !limit.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return a;
        };
        BatchResult r = RunBatch(tasks, config, false, [&](TConvertThreadV*, const BatchMessage& M) {
            started = started || (M.Msg == WM_CONVERT_PROGRESS && (M.WParam & 0xFFFF) == 0);
        });
        EXPECT_EQ(r.Story(), c.Expected);
        EXPECT_EQ(prompts, c.Prompts);
        EXPECT_TRUE(onUIThread.load());
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0], tasks[0].OutputFile);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Size(tasks[i].OutputFile) > 3, c.Written[i]) << "task " << i;
    }
}

TEST_F(ConvertThread, WithoutAPromptExistingFilesAreOverwritten)
{
    std::vector<TConvertFlagV> tasks = Tasks(2);
    Touch(tasks[0].OutputFile);
    BatchResult r = RunBatch(tasks, DefaultConfig(Temp()));
    EXPECT_EQ(r.Story(), (Story{"done 0", "done 1", "finished 2 0"}));
    EXPECT_EQ(ProbeVideo(tasks[0].OutputFile).Video()->Frames, 8);
}

TEST_F(ConvertThread, DestroyingTheThreadWhileItWaitsForThePromptDoesNotHang)
{
    std::vector<TConvertFlagV> tasks = Tasks(1);
    Touch(tasks[0].OutputFile);
    TConfigFlagV config = DefaultConfig(Temp());
    int prompts = 0;
    config.OnOverwritePrompt = [&](const std::string&) {
        ++prompts;
        return owCancel;
    };
    std::vector<const TConvertFlagV*> list{&tasks[0]};
    // Destroyed while the question is on its way (the destructor's cancel
    // then comes after it), and at once (a cancelled batch asks nothing).
    for (int wait : {500, 0}) {
        SCOPED_TRACE(wait);
        prompts = 0;
        auto* thread = new TConvertThreadV(list, &config);
        thread->Resume();
        QThread::msleep(static_cast<unsigned long>(wait));
        delete thread; // no event loop runs: the waiting destructor serves the prompt
        EXPECT_EQ(prompts, wait > 0 ? 1 : prompts);
        EXPECT_LE(prompts, 1);
    }
}

// ------------------------------------------------------------- messages ---
TEST_F(ConvertThread, ProgressCarriesTaskIndexAndCount)
{
    std::vector<TConvertFlagV> tasks = Tasks(2);
    BatchResult r = RunBatch(tasks, DefaultConfig(Temp()));
    ASSERT_EQ(r.Story(), (Story{"done 0", "done 1", "finished 2 0"}));
    EXPECT_EQ(r.Of(WM_CONVERT_TASKDONE)[1].WParam, 2u);
    int lastIndex = -1;
    LPARAM lastPercent = -1;
    for (const BatchMessage& m : r.Of(WM_CONVERT_PROGRESS)) {
        EXPECT_EQ(m.WParam >> 16, 2u);
        int index = static_cast<int>(m.WParam & 0xFFFF);
        ASSERT_GE(index, lastIndex);
        if (index != lastIndex)
            lastPercent = -1;
        EXPECT_GE(m.LParam, lastPercent);
        EXPECT_LE(m.LParam, 100);
        lastIndex = index;
        lastPercent = m.LParam;
    }
    EXPECT_EQ(lastIndex, 1);
    EXPECT_EQ(lastPercent, 100);
}

TEST_F(ConvertThread, EmptyBatchPostsOnlyFinished)
{
    BatchResult r = RunBatch({}, DefaultConfig(Temp()));
    EXPECT_EQ(r.Story(), (Story{"finished 0 -1"}));
    EXPECT_EQ(r.Messages.size(), 1u);
}

TEST_F(ConvertThread, HandleZeroRunsTheBatchSilently)
{
    std::vector<TConvertFlagV> tasks = Tasks(2);
    BatchResult r = RunBatch(tasks, DefaultConfig(Temp()), /*NoWindow=*/true);
    EXPECT_TRUE(r.Messages.empty());
    EXPECT_EQ(ProbeVideo(tasks[1].OutputFile).Video()->Frames, 8);
}

// ------------------------------------------------------------- failures ---
// A failing task no longer ends the batch: the others are converted, and
// the batch ends with the count of those written.
TEST_F(ConvertThread, OneFailureDoesNotStopTheOthers)
{
    std::string broken = Path("broken.gif");
    {
        QFile f(QString::fromStdString(broken));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("GIF89a\x28\x00\x1e\x00\xf7\x00\x00garbage", 20);
    }
    std::string png = Path("still.png");
    {
        QFile f(QString::fromStdString(png));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n0000", 12);
    }
    QDir(Dir.path()).mkpath("folder.mp4");
    struct Case {
        const char* Name;
        std::function<void(TConvertFlagV&)> Break; // makes task 1 fail
        const char* Error;                         // in its text
    };
    const Case cases[] = {
        {"broken GIF", [&](TConvertFlagV& T) { T.SourceFile = broken; }, "broken.gif"},
        {"unreadable picture", [&](TConvertFlagV& T) { T.SourceFile = png; }, "still.png"},
        {"output is a folder", [&](TConvertFlagV& T) { T.OutputFile = Path("folder.mp4"); }, "Is a directory"},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (int atOnce : {1, 3}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(atOnce) + " at once");
            std::vector<TConvertFlagV> tasks = Tasks(4, "fail" + std::to_string(round++) + "_");
            c.Break(tasks[1]);
            TConfigFlagV config = DefaultConfig(Temp());
            config.TasksAtOnce = atOnce;
            BatchResult r = RunBatch(tasks, config);
            Story s = r.Story();
            ASSERT_EQ(s.size(), 5u) << ::testing::PrintToString(s);
            EXPECT_EQ(s.back(), "finished 3 0");
            const std::vector<BatchMessage> errors = r.Of(WM_CONVERT_ERROR);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].LParam, 1);
            EXPECT_NE(errors[0].Text.find(c.Error), std::string::npos) << errors[0].Text;
            EXPECT_FALSE(IsUserCancel(errors[0].WParam));
            std::vector<LPARAM> done;
            for (const BatchMessage& m : r.Of(WM_CONVERT_TASKDONE))
                done.push_back(m.LParam);
            if (atOnce > 1) // one after the other: in list order
                std::sort(done.begin(), done.end());
            EXPECT_EQ(done, (std::vector<LPARAM>{0, 2, 3}));
            for (int i : {0, 2, 3})
                EXPECT_EQ(ProbeVideo(tasks[i].OutputFile).Video()->Frames, 8) << "task " << i;
            if (tasks[1].OutputFile != Path("folder.mp4")) {
                EXPECT_FALSE(Exists(tasks[1].OutputFile));
            }
            EXPECT_EQ(TempCount(), 0);
        }
    }
    EXPECT_TRUE(QFileInfo(Dir.filePath("folder.mp4")).isDir());
}

TEST_F(ConvertThread, UnreadableStillPictureFailsItsTaskWithItsName)
{
    std::string png = Path("still.png");
    {
        QFile f(QString::fromStdString(png));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n0000", 12);
    }
    std::vector<TConvertFlagV> tasks = Tasks(1);
    tasks[0].SourceFile = png;
    BatchResult r = RunBatch(tasks, DefaultConfig(Temp()));
    Story s = r.Story();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].rfind("error 0 ", 0), 0u);
    EXPECT_NE(s[0].find(png), std::string::npos) << s[0];
    EXPECT_EQ(s[1], "finished 0 -1");
}

// Tasks side by side start with the largest: a still picture whose name is
// not UTF-8 is measured by its bytes like any other, so its long video
// starts before two small GIFs.
TEST_F(ConvertThread, AStillPictureNamedInOtherBytesIsMeasuredForItsTurn)
{
    const std::string still = QFile::encodeName(Dir.path()).toStdString() + "/still-\xE9t\xE9.png";
    // Qt cannot name it to remove the folder: removed here.
    struct TRemove {
        std::string Name;
        ~TRemove() { std::remove(Name.c_str()); }
    } remove{still};
    {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(QString::fromStdString(Path("still.png"))));
        ASSERT_EQ(std::rename(Path("still.png").c_str(), still.c_str()), 0);
    }
    std::vector<TConvertFlagV> tasks = Tasks(2, "turn");
    tasks.push_back(VideoTask(still, Path("turn2.mp4"), 9, 25));
    tasks[2].Duration = Unit_Nano;   // 25 frames of 160 x 120
    TConfigFlagV config = DefaultConfig(Temp());
    config.TasksAtOnce = 2;
    BatchResult r = RunBatch(tasks, config);
    ASSERT_EQ(r.Count(WM_CONVERT_TASKDONE), 3) << ::testing::PrintToString(r.Story());
    // The tasks that report before the first one is done are the two that
    // started first.
    std::set<int> first;
    for (const BatchMessage& m : r.Messages) {
        if (m.Msg == WM_CONVERT_TASKDONE)
            break;
        if (m.Msg == WM_CONVERT_PROGRESS)
            first.insert(static_cast<int>(m.WParam & 0xFFFF));
    }
    EXPECT_EQ(first, (std::set<int>{0, 2}));
    EXPECT_EQ(ProbeVideo(tasks[2].OutputFile).Video()->Frames, 25);
}

// The FFmpeg libraries come from the dynamic linker: a library folder that
// is missing or empty changes nothing; one holding a broken library under a
// library's name fails the batch with the kit's reason.
TEST_F(ConvertThread, LibraryFolderIsOptionalButABrokenLibraryFailsWithInitFFVCL)
{
    for (const std::string& lib : {Path("nolibs/"), Path("temp/")}) {  // missing, and empty
        SCOPED_TRACE(lib);
        std::vector<TConvertFlagV> tasks = Tasks(1);
        TConfigFlagV config = DefaultConfig(Temp());
        config.LibPath = lib;
        BatchResult r = RunBatch(tasks, config);
        EXPECT_EQ(r.Story(), (Story{"done 0", "finished 1 0"}));
        EXPECT_TRUE(Exists(tasks[0].OutputFile));
    }
    QDir().mkpath(QString::fromStdString(Path("broken")));
    {
        QFile bad(QString::fromStdString(Path("broken/libavcodec.so.") + std::to_string(LIBAVCODEC_VERSION_MAJOR)));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("junk");
    }
    std::vector<TConvertFlagV> tasks = Tasks(2);
    for (const TConvertFlagV& t : tasks)
        QFile::remove(QString::fromStdString(t.OutputFile));
    TConfigFlagV config = DefaultConfig(Temp());
    config.LibPath = Path("broken/");
    BatchResult r = RunBatch(tasks, config);
    // The generic text carries the reason the kit gave; every task fails alike.
    const Story story = r.Story();
    ASSERT_EQ(story.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(story[i].rfind("error " + std::to_string(i) + " Error in InitFFVCL: ", 0), 0u) << story[i];
        EXPECT_NE(story[i].find("Cannot load"), std::string::npos) << story[i];
        EXPECT_FALSE(Exists(tasks[i].OutputFile));
    }
    EXPECT_EQ(story[2], "finished 0 -1");
    EXPECT_EQ(TempCount(), 0);
}

TEST_F(ConvertThread, OutputThatCannotBeWrittenFailsWithSetInputOutput)
{
    Touch(Path("plainfile"));
    QDir(Dir.path()).mkpath("isadir.mp4");
    struct Case {
        std::string out;
        std::string error;  // the start of the posted text
    };
    const Case cases[] = {
        // The folder cannot be created: the kit's reason follows the generic text.
        {Path("plainfile/sub/out.mp4"), "error 0 Error in SetInputOutput: "},
        // The name is taken by a folder: refused before the encoder is set up.
        {Path("isadir.mp4"), "error 0 Cannot write the output file " + Path("isadir.mp4") + ": Is a directory"},
    };
    for (const Case& c : cases) {
        const std::string& out = c.out;
        SCOPED_TRACE(out);
        std::vector<TConvertFlagV> tasks = Tasks(2);
        tasks[0].OutputFile = out;
        BatchResult r = RunBatch(tasks, DefaultConfig(Temp()));
        const Story story = r.Story();
        ASSERT_EQ(story.size(), 3u);
        EXPECT_EQ(story[0].rfind(c.error, 0), 0u) << story[0];
        EXPECT_EQ(story[1], "done 1"); // the next task goes on
        EXPECT_EQ(story[2], "finished 1 1");
        EXPECT_EQ(TempCount(), 0);
    }
    EXPECT_TRUE(QFileInfo(Dir.filePath("isadir.mp4")).isDir());
}

TEST_F(ConvertThread, CancelThroughTheFrameRequest)
{
    // The logo hook runs on the worker inside the frame request: cancelling
    // there is seen by that very request.
    ASSERT_TRUE(WriteGif(Gif, SmallGif(20)));
    std::vector<TConvertFlagV> tasks = Tasks(3);
    // Task 1 is told apart by its size.
    tasks[1].OriginalSize = false;
    tasks[1].VideoConfig.Width = 48;
    tasks[1].VideoConfig.Height = 36;
    TConfigFlagV config = DefaultConfig(Temp());
    TConvertThreadV* self = nullptr;
    std::atomic<int> draws{0};
    // Task 0 converts; task 1 is cancelled at its third frame.
    config.OnCustomDraw = [&](TGPGraphics*, int W, int, int Frame, int) {
        ++draws;
        if (self && W == 48 && Frame == 2)
            self->Cancel();
    };
    BatchResult r = RunBatch(tasks, config, false, [&](TConvertThreadV* T, const BatchMessage&) { self = T; });
    // The first message (progress of task 0) arrives long before task 1 starts.
    EXPECT_EQ(r.Story(), (Story{"done 0", "error 1 User Cancel", "finished 1 0"}));
    ASSERT_EQ(r.Count(WM_CONVERT_ERROR), 1);
    EXPECT_TRUE(IsUserCancel(r.Of(WM_CONVERT_ERROR)[0].WParam)); // told by its address
    EXPECT_TRUE(Exists(tasks[0].OutputFile));
    EXPECT_FALSE(Exists(tasks[1].OutputFile));  // an unfinished video is not left behind
    EXPECT_FALSE(Exists(tasks[2].OutputFile));
    EXPECT_EQ(TempCount(), 0);
}

TEST_F(ConvertThread, CancelFromTheUIThreadStopsTheBatch)
{
    ASSERT_TRUE(WriteGif(Gif, SmallGif(20)));
    std::vector<TConvertFlagV> tasks = Tasks(2);
    bool cancelled = false;
    BatchResult r = RunBatch(tasks, DefaultConfig(Temp()), false, [&](TConvertThreadV* T, const BatchMessage& M) {
        if (M.Msg == WM_CONVERT_PROGRESS && !cancelled) {
            cancelled = true;
            T->Cancel();
        }
    });
    // Either the frame request or the progress report sees it first.
    Story s = r.Story();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], "error 0 User Cancel");
    EXPECT_TRUE(IsUserCancel(r.Of(WM_CONVERT_ERROR)[0].WParam));
    EXPECT_EQ(r.Count(WM_CONVERT_TASKDONE), 0);
    EXPECT_FALSE(Exists(tasks[0].OutputFile));
    EXPECT_FALSE(Exists(tasks[1].OutputFile));
}

// Paused at its first progress report, the batch sends nothing more until
// it is resumed, and then ends as usual; a cancel ends a paused batch.
TEST_F(ConvertThread, PausedBatchWaitsUntilResumedOrCancelled)
{
    ASSERT_TRUE(WriteGif(Gif, SmallGif(40)));
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled while paused" : "resumed");
        std::vector<TConvertFlagV> tasks = Tasks(2, cancel ? "cancel" : "resume");
        int reports = 0, atPause = -1, afterPause = -1;
        bool paused = false;
        BatchResult r = RunBatch(tasks, DefaultConfig(Temp()), false, [&](TConvertThreadV* T, const BatchMessage& M) {
            if (M.Msg != WM_CONVERT_PROGRESS)
                return;
            ++reports;
            if (paused)
                return;  // a report handled while paused (below)
            paused = true;
            T->SetPaused(true);
            EXPECT_TRUE(T->Paused());
            // The reports posted before the pause (and the one that may be
            // past its pause point) arrive first; then the paused worker
            // posts none.
            auto pump = [] {
                for (int i = 0; i < 12; ++i) {
                    QThread::msleep(25);
                    QCoreApplication::processEvents();
                }
            };
            pump();
            atPause = reports;
            pump();
            afterPause = reports;
            if (cancel)
                T->Cancel();
            else
                T->SetPaused(false);
        });
        ASSERT_FALSE(r.TimedOut);
        ASSERT_GE(atPause, 1);
        EXPECT_EQ(afterPause, atPause);
        if (cancel) {
            ASSERT_FALSE(r.Story().empty());
            EXPECT_EQ(r.Story()[0], "error 0 User Cancel");
            EXPECT_EQ(r.Count(WM_CONVERT_TASKDONE), 0);
            EXPECT_FALSE(Exists(tasks[0].OutputFile));
            EXPECT_FALSE(Exists(tasks[1].OutputFile));
        } else {
            EXPECT_EQ(r.Story(), (Story{"done 0", "done 1", "finished 2 0"}));
            EXPECT_GT(reports, afterPause);
            EXPECT_TRUE(Exists(tasks[1].OutputFile));
        }
    }
}

// Outputs are written under temporary names (a part file beside the output,
// a silent video in the temporary folder before the music is merged); a
// failure names the file the user asked for, never the temporary one.
TEST_F(ConvertThread, ErrorsNameTheOutputFileNeverATemporaryOne)
{
    Touch(Path("plainfile"));
    const std::string wav = Path("tone.wav");
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-y",
                       QString::fromStdString(wav)});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    // A folder that exists and takes no new file, for root as well.
    const bool haveProc = QFileInfo(QStringLiteral("/proc/self")).isDir();
    struct Case {
        const char* Name;
        TConvertMode Mode;
        std::string Output;     // the task's output (file, or folder of pictures)
        std::string Music;
        std::string TempDir;    // "" the test's own
        uint8_t ImageFormat;
        std::string Named;      // what the error text must name
    };
    const Case cases[] = {
        {"video", cmVideo, Path("plainfile/sub/out.mp4"), "", "", itPNG, Path("plainfile/sub/out.mp4")},
        {"video with music, temporary folder unwritable", cmVideo, Path("music.mp4"), wav, Path("plainfile/temp/"),
         itPNG, Path("music.mp4")},
        {"PNG pictures", cmImageSerial, "/proc/self/", "", "", itPNG, "/proc/self/p_1.png"},
        {"JPEG pictures", cmImageSerial, "/proc/self/", "", "", itJPEG, "/proc/self/p_1.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Mode == cmImageSerial && !haveProc)
            continue;
        std::vector<TConvertFlagV> tasks = Tasks(1);
        tasks[0].OutputFile = c.Output;
        tasks[0].MusicFile = c.Music;
        tasks[0].ImagePrefix = "p_";
        tasks[0].ImageFormat = c.ImageFormat;
        TConfigFlagV config = DefaultConfig(c.TempDir.empty() ? Temp() : c.TempDir);
        config.Mode = c.Mode;
        BatchResult r = RunBatch(tasks, config);
        const std::vector<BatchMessage> errors = r.Of(WM_CONVERT_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        const std::string& text = errors[0].Text;
        EXPECT_NE(text.find(c.Named), std::string::npos) << text;
        EXPECT_EQ(text.find(".part"), std::string::npos) << text;
        if (!c.TempDir.empty()) {
            EXPECT_EQ(text.find(c.TempDir), std::string::npos) << text;
        }
    }
}

TEST_F(ConvertThread, GifWithoutVisibleFramesIsAnError)
{
    GifSpec g;
    g.width = 40;
    g.height = 30;
    g.palette = BasicPalette();
    g.frames.push_back(SolidFrame(0, 0, 0, 0, 2, 10));
    std::string empty = Path("empty.gif");
    std::string err;
    if (!WriteGif(empty, g, &err))
        GTEST_SKIP() << "giflib refuses a frame of size 0: " << err;
    std::vector<TConvertFlagV> tasks = Tasks(1);
    tasks[0].SourceFile = empty;
    BatchResult r = RunBatch(tasks, DefaultConfig(Temp()));
    ASSERT_EQ(r.Story().size(), 2u);
    EXPECT_EQ(r.Story()[0].rfind("error 0 ", 0), 0u);
    EXPECT_EQ(r.Story()[1], "finished 0 -1");
    EXPECT_FALSE(Exists(tasks[0].OutputFile));
}

// --------------------------------------------------------- side by side ---
namespace {

// A GIF whose frames differ all over: stripes that move and change colour.
GifSpec MovingStripes(int Frames)
{
    GifSpec g = Screen(120, 88);
    for (int i = 0; i < Frames; ++i) {
        GifFrameSpec f = SolidFrame(0, 0, 120, 88, 0, 4);
        for (int y = 0; y < 88; ++y)
            for (int x = 0; x < 120; ++x)
                f.pixels[static_cast<size_t>(y) * 120 + x] = static_cast<uint8_t>((x / 6 + y / 11 + i) % 8);
        g.frames.push_back(f);
    }
    return g;
}

QByteArray FileBytes(const std::string& F)
{
    QFile f(QString::fromStdString(F));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Two engine objects convert at once, each on a thread of its own and told
// its own task: the files are byte for byte those of one conversion after the
// other, and each object's messages carry its own index.
TEST_F(ConvertThread, TwoConversionsAtOnceGiveTheBytesOfOneAfterTheOther)
{
    ASSERT_TRUE(WriteGif(Gif, MovingStripes(60)));
    const int pairs[][2] = {{vfMP4, vfAVI}, {vfMP4, vfMP4}, {vfWMV, vfMPG}};
    int round = 0;
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::to_string(pair[0]) + " and " + std::to_string(pair[1]));
        std::vector<BatchMessage> got;
        TConfigFlagV config = DefaultConfig(Temp());
        config.Handle = AllocateHWnd([&](uint32_t M, WPARAM W, LPARAM L) { got.push_back({M, W, L, {}}); });
        auto task = [&](int Index, const std::string& Kind) {
            const int format = pair[Index];
            return VideoTask(
                Gif, Path(Kind + std::to_string(round) + "_" + std::to_string(Index) + ALL_VFS[format].Ext), format);
        };
        auto convert = [&](const TConvertFlagV& Task, int Index, std::string* Error) {
            TGif2Video engine(&Task, &config);
            engine.Task.Index = Index;
            engine.Task.Count = 2;
            engine.ConvertToVideo();
            *Error = engine.ErrMessage;
            if (Error->empty())
                engine.PostSuccessMessage();
        };
        const TConvertFlagV alone[2] = {task(0, "alone"), task(1, "alone")};
        const TConvertFlagV together[2] = {task(0, "together"), task(1, "together")};
        std::string errors[4];
        convert(alone[0], 0, &errors[0]);
        convert(alone[1], 1, &errors[1]);
        QCoreApplication::sendPostedEvents();
        got.clear(); // only the messages of the two at once count below
        {
            std::thread first(convert, std::cref(together[0]), 0, &errors[2]);
            std::thread second(convert, std::cref(together[1]), 1, &errors[3]);
            first.join();
            second.join();
        }
        QCoreApplication::sendPostedEvents();
        DeallocateHWnd(config.Handle);
        for (const std::string& e : errors)
            EXPECT_EQ(e, "");
        for (int i = 0; i < 2; ++i) {
            const QByteArray bytes = FileBytes(alone[i].OutputFile);
            EXPECT_GT(bytes.size(), 1000);
            EXPECT_TRUE(bytes == FileBytes(together[i].OutputFile)) << "task " << i;
        }
        int lastPercent[2] = {-1, -1};
        int done[2] = {0, 0};
        for (const BatchMessage& m : got) {
            if (m.Msg == WM_CONVERT_PROGRESS) {
                EXPECT_EQ(m.WParam >> 16, 2u);
                const int index = static_cast<int>(m.WParam & 0xFFFF);
                ASSERT_LT(index, 2);
                EXPECT_GE(m.LParam, lastPercent[index]);
                lastPercent[index] = static_cast<int>(m.LParam);
            } else if (m.Msg == WM_CONVERT_TASKDONE) {
                EXPECT_EQ(m.WParam, 2u);
                ASSERT_LT(m.LParam, 2);
                ++done[m.LParam];
            }
        }
        EXPECT_EQ(lastPercent[0], 100);
        EXPECT_EQ(lastPercent[1], 100);
        EXPECT_EQ(done[0], 1);
        EXPECT_EQ(done[1], 1);
        EXPECT_EQ(TempCount(), 0);
        ++round;
    }
}

namespace {

// Every file under Folder, hidden ones too, by name relative to it.
std::vector<std::string> FilesUnder(const QString& Folder)
{
    std::vector<std::string> files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.push_back(QDir(Folder).relativeFilePath(it.next()).toStdString());
    std::sort(files.begin(), files.end());
    return files;
}

// The tasks whose progress interleaves with another's: some task reported
// before another had reported its last.
bool TasksOverlapped(const std::vector<BatchMessage>& Messages)
{
    std::map<int, std::pair<size_t, size_t>> span; // task: first and last message
    for (size_t k = 0; k < Messages.size(); ++k) {
        const BatchMessage& m = Messages[k];
        if (m.Msg != WM_CONVERT_PROGRESS && m.Msg != WM_CONVERT_TASKDONE)
            continue;
        const int task =
            m.Msg == WM_CONVERT_PROGRESS ? static_cast<int>(m.WParam & 0xFFFF) : static_cast<int>(m.LParam);
        auto it = span.find(task);
        if (it == span.end())
            span[task] = {k, k};
        else
            it->second.second = k;
    }
    for (const auto& [a, sa] : span)
        for (const auto& [b, sb] : span)
            if (a != b && sb.first > sa.first && sb.first < sa.second)
                return true;
    return false;
}

} // namespace

// Tasks of a batch side by side write the bytes they write one after the
// other (each encoder given the same threads: x264 and the MPEG family code
// differently with more), and each task's messages carry its own index.
TEST_F(ConvertThread, TasksAtOnceGiveTheBytesOfOneAfterTheOther)
{
    ASSERT_TRUE(WriteGif(Gif, MovingStripes(60)));
    const int formats[] = {vfMP4, vfAVI, vfWMV, vfMPG, vfMP4};
    const int count = static_cast<int>(std::size(formats));
    auto tasks = [&](const std::string& Kind) {
        std::vector<TConvertFlagV> t;
        for (int i = 0; i < count; ++i)
            t.push_back(VideoTask(Gif, Path(Kind + std::to_string(i) + ALL_VFS[formats[i]].Ext), formats[i]));
        t[4].Speed = 0.5; // a longer task
        return t;
    };
    auto run = [&](const std::vector<TConvertFlagV>& Tasks, int AtOnce) {
        TConfigFlagV config = DefaultConfig(Temp());
        config.TasksAtOnce = AtOnce;
        config.EncoderThreads = 2;
        return RunBatch(Tasks, config);
    };
    const std::vector<TConvertFlagV> alone = tasks("alone");
    ASSERT_EQ(run(alone, 1).Count(WM_CONVERT_TASKDONE), count);
    for (int atOnce : {2, 5}) {
        SCOPED_TRACE(std::to_string(atOnce) + " at once");
        const std::vector<TConvertFlagV> together = tasks("together" + std::to_string(atOnce) + "_");
        const BatchResult r = run(together, atOnce);
        EXPECT_EQ(r.Story().back(), "finished 5 0");
        EXPECT_EQ(r.Count(WM_CONVERT_ERROR), 0);
        EXPECT_TRUE(TasksOverlapped(r.Messages));
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = FileBytes(alone[i].OutputFile);
            EXPECT_GT(bytes.size(), 1000);
            EXPECT_TRUE(bytes == FileBytes(together[i].OutputFile)) << "task " << i;
        }
        std::vector<int> lastPercent(count, -1);
        std::vector<int> done(count, 0);
        for (const BatchMessage& m : r.Messages) {
            if (m.Msg == WM_CONVERT_PROGRESS) {
                EXPECT_EQ(m.WParam >> 16, static_cast<WPARAM>(count));
                const int index = static_cast<int>(m.WParam & 0xFFFF);
                ASSERT_LT(index, count);
                EXPECT_EQ(done[index], 0); // nothing of a task after its end
                EXPECT_GE(m.LParam, lastPercent[index]);
                lastPercent[index] = static_cast<int>(m.LParam);
            } else if (m.Msg == WM_CONVERT_TASKDONE) {
                EXPECT_EQ(m.WParam, static_cast<WPARAM>(count));
                ASSERT_LT(m.LParam, count);
                ++done[m.LParam];
            }
        }
        EXPECT_EQ(lastPercent, std::vector<int>(count, 100));
        EXPECT_EQ(done, std::vector<int>(count, 1));
        EXPECT_EQ(TempCount(), 0);
    }
}

// The questions about existing outputs come one at a time, each before its
// task starts, while the tasks that need no answer go on.
TEST_F(ConvertThread, QuestionsComeBeforeTheirTasksWithoutStallingTheOthers)
{
    ASSERT_TRUE(WriteGif(Gif, SmallGif(20)));
    std::vector<TConvertFlagV> tasks = Tasks(4, "asked");
    Touch(tasks[0].OutputFile);
    Touch(tasks[2].OutputFile);
    TConfigFlagV config = DefaultConfig(Temp());
    config.TasksAtOnce = 2;
    std::vector<BatchMessage> seen; // as they arrive, also while a question is open
    std::set<int> doneBefore;       // tasks done while the first question was open
    std::vector<std::string> asked;
    int open = 0;
    int mostOpen = 0;
    std::set<int> startedBeforeAnswer;
    config.OnOverwritePrompt = [&](const std::string& File) {
        ++open;
        mostOpen = std::max(mostOpen, open);
        asked.push_back(File);
        const int task = File == tasks[0].OutputFile ? 0 : 2;
        if (asked.size() == 1) {
            // A dialog's own event loop: the tasks without a question finish meanwhile.
            QDeadlineTimer limit(60000);
            while (doneBefore.size() < 2 && !limit.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        for (const BatchMessage& m : seen)
            if ((m.Msg == WM_CONVERT_PROGRESS && static_cast<int>(m.WParam & 0xFFFF) == task) ||
                (m.Msg == WM_CONVERT_TASKDONE && m.LParam == task))
                startedBeforeAnswer.insert(task);
        --open;
        return task == 0 ? owOverwrite : owNo;
    };
    BatchResult r = RunBatch(tasks, config, false, [&](TConvertThreadV*, const BatchMessage& M) {
        seen.push_back(M);
        if (M.Msg == WM_CONVERT_TASKDONE && asked.size() == 1)
            doneBefore.insert(static_cast<int>(M.LParam));
    });
    EXPECT_EQ(asked, (std::vector<std::string>{tasks[0].OutputFile, tasks[2].OutputFile}));
    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(doneBefore, (std::set<int>{1, 3}));
    EXPECT_TRUE(startedBeforeAnswer.empty());
    std::vector<LPARAM> done;
    for (const BatchMessage& m : r.Of(WM_CONVERT_TASKDONE))
        done.push_back(m.LParam);
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<LPARAM>{0, 1, 3}));
    EXPECT_EQ(r.Story().back(), "finished 3 0");
    EXPECT_GT(Size(tasks[0].OutputFile), 3);
    EXPECT_EQ(Size(tasks[2].OutputFile), 3); // kept
}

// A cancel while four tasks run stops all four: each reports the cancel,
// nothing is reported done, and no output, part file or temporary file is
// left (the pictures of a sequence written before stay, each complete).
TEST_F(ConvertThread, CancelWithFourTasksRunningLeavesNoPartialFile)
{
    ASSERT_TRUE(WriteGif(Gif, MovingStripes(400)));
    struct Case {
        const char* Name;
        TConvertMode Mode;
        std::string Music;
    };
    std::string wav = Path("tone.wav");
    {
        QProcess p;
        p.start(
            "ffmpeg",
            {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-y", QString::fromStdString(wav)});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    }
    const Case cases[] = {
        {"videos", cmVideo, ""}, {"videos with music", cmVideo, wav}, {"pictures", cmImageSerial, ""}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = Dir.filePath("cancel" + QString::number(round++));
        ASSERT_TRUE(QDir().mkpath(folder));
        std::vector<TConvertFlagV> tasks;
        for (int i = 0; i < 4; ++i) {
            const std::string name = folder.toStdString() + "/out" + std::to_string(i);
            tasks.push_back(VideoTask(Gif, c.Mode == cmVideo ? name + ".mp4" : name + "/", vfMP4));
            tasks.back().MusicFile = c.Music;
            tasks.back().ImageFormat = itPNG;
            tasks.back().ImagePrefix = "p_";
        }
        TConfigFlagV config = DefaultConfig(Temp());
        config.Mode = c.Mode;
        config.TasksAtOnce = 4;
        std::set<int> running;
        bool cancelled = false;
        BatchResult r = RunBatch(tasks, config, false, [&](TConvertThreadV* T, const BatchMessage& M) {
            if (M.Msg == WM_CONVERT_PROGRESS)
                running.insert(static_cast<int>(M.WParam & 0xFFFF));
            if (!cancelled && running.size() == 4) {
                cancelled = true;
                T->Cancel();
            }
        });
        ASSERT_TRUE(cancelled);
        EXPECT_EQ(r.Count(WM_CONVERT_TASKDONE), 0);
        const std::vector<BatchMessage> errors = r.Of(WM_CONVERT_ERROR);
        EXPECT_EQ(errors.size(), 4u);
        std::set<int> stopped;
        for (const BatchMessage& m : errors) {
            EXPECT_TRUE(IsUserCancel(m.WParam));
            stopped.insert(static_cast<int>(m.LParam));
        }
        EXPECT_EQ(stopped, (std::set<int>{0, 1, 2, 3}));
        EXPECT_EQ(r.Story().back(), "finished 0 -1");
        for (const std::string& f : FilesUnder(folder)) {
            EXPECT_EQ(f.find(".part"), std::string::npos) << f;
            EXPECT_NE(c.Mode, cmVideo) << f;
            if (c.Mode != cmVideo) {
                QImage picture;
                EXPECT_TRUE(picture.load(folder + "/" + QString::fromStdString(f))) << f;
            }
        }
        EXPECT_EQ(TempCount(), 0);
    }
}

// The video encoders of a batch share one bound of memory: 1080p x264
// encoders hold more than half of it each, so they take turns, and every
// task still ends written.
TEST_F(ConvertThread, EncodersShareTheMemoryBoundOfTheBatch)
{
    GifSpec g = Screen(1920, 1080);
    for (int i = 0; i < 6; ++i)
        g.frames.push_back(SolidFrame(0, 0, 1920, 1080, static_cast<uint8_t>(2 + i % 5), 10));
    const std::string big = WriteGifFile("big.gif", g);
    std::vector<TConvertFlagV> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(VideoTask(big, Path("big" + std::to_string(i) + ".mp4"), vfMP4));
    TConfigFlagV config = DefaultConfig(Temp());
    config.TasksAtOnce = 3;
    int64_t peak = -1, total = 0;
    int waits = -1;
    BatchResult r = RunBatch(tasks, config, false, [&](TConvertThreadV* T, const BatchMessage& M) {
        if (M.Msg == WM_CONVERT_FINISHED) {
            peak = T->EncoderMemory().Peak();
            total = T->EncoderMemory().Total();
            waits = T->EncoderMemory().Waits();
        }
    });
    EXPECT_EQ(r.Story().back(), "finished 3 0");
    EXPECT_GT(peak, total / 2); // each encoder reserved its part
    EXPECT_LE(peak, total);
    EXPECT_GE(waits, 1); // the later ones waited for the earlier
    for (const TConvertFlagV& t : tasks)
        EXPECT_EQ(ProbeVideo(t.OutputFile).Video()->Width, 1920);
}

// ---------------------------------------------------------------- music ---
TEST_F(ConvertThread, MusicGoesThroughATemporaryVideoThatIsRemoved)
{
    std::string wav = Path("tone.wav");
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-y",
                       QString::fromStdString(wav)});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    ASSERT_TRUE(WriteGif(Gif, SmallGif(20)));

    std::vector<TConvertFlagV> tasks = Tasks(2, "music");
    for (TConvertFlagV& t : tasks)
        t.MusicFile = wav;
    // The second task is told apart by its size.
    tasks[1].OriginalSize = false;
    tasks[1].VideoConfig.Width = 48;
    tasks[1].VideoConfig.Height = 36;
    TConfigFlagV config = DefaultConfig(Temp());
    TConvertThreadV* self = nullptr;
    std::vector<std::string> tempSeen;
    config.OnCustomDraw = [&](TGPGraphics*, int W, int, int Frame, int) {
        if (Frame == 3) {
            for (const QString& f : QDir(QString::fromStdString(Temp())).entryList(QDir::Files))
                tempSeen.push_back(f.toStdString());
            // The thread is known from its first message, which may come
            // after the first task's third frame, never after the second's.
            if (self && W == 48)
                self->Cancel();  // the second task: cancelled while encoding, no merge
        }
    };
    BatchResult r = RunBatch(tasks, config, false, [&](TConvertThreadV* T, const BatchMessage&) { self = T; });
    EXPECT_EQ(r.Story(), (Story{"done 0", "error 1 User Cancel", "finished 1 0"}));
    // The encoder wrote TempDir + GUID + the output's extension.
    ASSERT_EQ(tempSeen.size(), 2u);
    EXPECT_EQ(tempSeen[0].front(), '{');
    EXPECT_EQ(tempSeen[0].substr(tempSeen[0].size() - 5), "}.mp4");
    EXPECT_EQ(TempCount(), 0);
    ProbeResult pr = ProbeVideo(tasks[0].OutputFile);
    ASSERT_TRUE(pr.Ok) << pr.Error;
    EXPECT_NE(pr.Audio(), nullptr);
    EXPECT_EQ(pr.Video()->Frames, 40);
    // Progress of the first task went through both steps up to 100.
    auto progress = r.Of(WM_CONVERT_PROGRESS);
    bool sawHalf = false;
    for (const BatchMessage& m : progress)
        sawHalf = sawHalf || ((m.WParam & 0xFFFF) == 0 && m.LParam == 50);
    EXPECT_TRUE(sawHalf);
    EXPECT_FALSE(Exists(tasks[1].OutputFile));
}

TEST_F(ConvertThread, BatchLargerThanTheMessagesCanCountIsRefused)
{
    std::vector<TConvertFlagV> tasks(MaxBatchTasks + 1, VideoTask(Gif, Path("never.mp4"), 9, 25));
    BatchResult r = RunBatch(tasks, DefaultConfig(Temp()));
    EXPECT_EQ(r.Story(), (Story{"error 0 Too many tasks in one batch: 65536 (at most 65535)", "finished 0 -1"}));
    EXPECT_FALSE(Exists(Path("never.mp4")));
}

TEST_F(ConvertThread, EngineObjectWithoutAThreadReportsAsTaskZeroOfOne)
{
    std::vector<BatchMessage> got;
    TConfigFlagV config = DefaultConfig(Temp());
    config.Handle = AllocateHWnd([&](uint32_t M, WPARAM W, LPARAM L) { got.push_back({M, W, L, {}}); });
    TConvertFlagV task = VideoTask(Gif, Path("alone.mp4"), 9, 25);
    {
        TGif2Video engine(&task, &config);
        engine.ConvertToVideo();
        EXPECT_EQ(engine.ErrMessage, "");
        engine.PostSuccessMessage();
    }
    QCoreApplication::sendPostedEvents();
    DeallocateHWnd(config.Handle);
    ASSERT_GE(got.size(), 2u);
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i].Msg, WM_CONVERT_PROGRESS);
        EXPECT_EQ(got[i].WParam, 0x10000u);
    }
    EXPECT_EQ(got[got.size() - 2].LParam, 100);
    EXPECT_EQ(got.back().Msg, WM_CONVERT_TASKDONE);
    EXPECT_EQ(got.back().WParam, 1u);
    EXPECT_EQ(got.back().LParam, 0);
    EXPECT_EQ(ProbeVideo(Path("alone.mp4")).Video()->Frames, 8);
}

TEST_F(ConvertThread, ErrorTextOutlivesTheThreadObject)
{
    // The program frees a finished thread when it starts the next batch,
    // possibly before the error message of the old one has been handled.
    std::string png = Path("a picture that cannot be read.png");
    {
        QFile f(QString::fromStdString(png));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n0000", 12);
    }
    std::vector<std::string> texts;
    TConfigFlagV config = DefaultConfig(Temp());
    config.Handle = AllocateHWnd([&](uint32_t M, WPARAM W, LPARAM) {
        if (M == WM_CONVERT_ERROR)
            texts.push_back(reinterpret_cast<const char*>(W));
    });
    std::string expected;
    for (int round = 0; round < 2; ++round) {
        std::vector<TConvertFlagV> tasks = Tasks(1, "gone" + std::to_string(round));
        tasks[0].SourceFile = png;
        std::vector<const TConvertFlagV*> list{&tasks[0]};
        auto* thread = new TConvertThreadV(list, &config);
        thread->Resume();
        thread->WaitFor();   // no event loop runs: the message stays queued
        expected = thread->ErrMessage;
        delete thread;
        // Something else takes the memory the thread object had.
        std::vector<std::string> filler(64, std::string(expected.size(), '#'));
        ASSERT_FALSE(filler.empty());
    }
    QCoreApplication::sendPostedEvents();
    DeallocateHWnd(config.Handle);
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(expected.find(png), std::string::npos) << expected;
    EXPECT_EQ(texts, (std::vector<std::string>{expected, expected}));
}
