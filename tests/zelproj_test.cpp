// The task model and the project: derived sizes, codecs and bit rates, moves
// of selected blocks, defaults and apply-to-all, output naming, the job
// records handed to the engine and whole batches through the engine.
#include "ZelProj.h"

#include "FFProbe.h"
#include "FFUtils.h"
#include "GifWriter.h"
#include "Qelfunction.h"
#include "ZelApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

// Each test gets its own temporary folder and its own settings object, published through the
// global AppConfig. Code under test that reads AppConfig therefore sees exactly what the test sets
// on FConfig.
class ZelProjTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Both variables are set before the settings object is built, so anything it looks up
        // through them lands in the temporary folder and not in the user's own profile.
        qputenv("XDG_DATA_HOME", FDir.filePath("xdg").toUtf8());
        qputenv("XDG_CONFIG_HOME", FDir.filePath("xdg-config").toUtf8());
        FConfig = std::make_unique<TZelConfig>();
        AppConfig = FConfig.get();
    }
    // The global is a bare pointer into FConfig. It is cleared while the object still lives,
    // because the fixture and its members are destroyed only after TearDown.
    void TearDown() override { AppConfig = nullptr; }

    // Only composes a name inside the temporary folder; nothing is created, so it also serves for
    // files that must be absent.
    std::string Path(const char* Name) const { return FDir.filePath(Name).toStdString(); }

    // A GIF of Frames frames of W x H; the frames listed in Empty have no pixels.
    std::string MakeGif(const char* Name, int W, int H, int Frames, std::vector<int> Empty = {}, int Delay = 10)
    {
        GifSpec spec;
        spec.width = W;
        spec.height = H;
        spec.palette = BasicPalette();
        // AddFileFillsANewTaskFromDefaultsAndSource relies on this index: it expects entry 2 of
        // the palette, red, as the background of the new task.
        spec.backgroundIndex = 2;
        for (int i = 0; i < Frames; ++i) {
            bool empty = std::find(Empty.begin(), Empty.end(), i) != Empty.end();
            // An empty frame is written as 0 x 0. The others cycle through palette indexes 1 to 7,
            // so frame 6 gets 7 and frame 7 gets 1 again; neighbouring frames differ and index 0
            // is not used for a filled frame. Delay counts hundredths of a second, so the default
            // 10 means 100 ms.
            spec.frames.push_back(empty ? SolidFrame(0, 0, 0, 0, 1, Delay) : SolidFrame(0, 0, W, H, uint8_t(1 + i % 7), Delay));
        }
        std::string path = Path(Name);
        std::string error;
        // EXPECT and not ASSERT, because the fatal form returns without a value and so compiles
        // only in functions returning void. A failed write is reported, and the path is still
        // returned.
        EXPECT_TRUE(WriteGif(path, spec, &error)) << error;
        return path;
    }

    std::string MakePng(const char* Name, int W, int H)
    {
        QImage img(W, H, QImage::Format_ARGB32);
        // Alpha 128 makes the picture half transparent, which is why the image uses a format with
        // an alpha channel.
        img.fill(QColor(10, 200, 30, 128));
        std::string path = Path(Name);
        EXPECT_TRUE(img.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // Declared before FConfig on purpose of lifetime: members are destroyed in reverse order, so
    // the settings object goes first and the folder is removed after it.
    QTemporaryDir FDir;
    std::unique_ptr<TZelConfig> FConfig;
};

// Joins the output names in list order. With the one-letter names from FillList, a whole
// arrangement can be compared as a single string such as "BCAD".
std::string Order(const TZelTaskList& List)
{
    std::string s;
    for (int i = 0; i < List.Count(); ++i)
        s += List[i]->OutputName;
    return s;
}

// Builds one task per character of Names and marks those that also occur in Selected. The new
// tasks are handed to the list and no pointer is kept here, so callers reach them by index.
void FillList(TZelTaskList& List, const std::string& Names, const std::string& Selected)
{
    for (char c : Names) {
        auto* t = new TZelTask;
        t->OutputName = std::string(1, c);
        t->Selected = Selected.find(c) != std::string::npos;
        List.Add(t);
    }
}

} // namespace

TEST(ScaledSize, ModesRoundHalvesToEven)
{
    struct Case { int sw, sh; TSizeMode mode; bool keep; int w, h; };
    const Case cases[] = {
        {101, 75, smHalf, true, 50, 38},       // 50.5 -> 50, 37.5 -> 38
        {101, 75, smTriple, true, 303, 225},
        {101, 75, smQuarter, true, 25, 19},    // 25.25, 18.75
        {101, 75, smDouble, true, 202, 150},
        {101, 75, smOriginal, true, 101, 75},
        {25, 27, smHalf, true, 12, 14},        // 12.5 -> 12, 13.5 -> 14
        {101, 75, smCustom, true, 640, 480},   // the typed size stays
        {101, 75, smCustom, false, 101, 75},   // factor 1 when computed
    };
    for (const Case& c : cases) {
        TZelTask t;
        t.SourceWidth = c.sw;
        t.SourceHeight = c.sh;
        // The typed size differs from the source sizes in the table, so a result shows which one
        // it came from. Only smCustom with keep set returns 640 x 480; with keep false the same
        // mode falls back to the source size.
        t.Width = 640;
        t.Height = 480;
        // Starting from zero makes an output that was never written fail the comparison, since no
        // row expects 0.
        int32_t w = 0, h = 0;
        ScaledSize(&t, c.mode, c.keep, w, h);
        EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh << " mode " << int(c.mode);
        EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh << " mode " << int(c.mode);
    }
}

TEST(UpdateVideoBitrate, SizeFrameRateAndQuality)
{
    TZelTask t;
    t.SourceWidth = 302;
    t.SourceHeight = 201;
    t.SizeMode = smOriginal;
    // The last argument decides whether the format's default frame rate is taken over. It is true
    // here, so the untouched task gets 25, which the bit rate below depends on.
    SetVideoFormat(&t, 9, vqMiddle, true);
    EXPECT_EQ(t.FrameRate, 25);
    UpdateVideoBitrate(&t);
    EXPECT_EQ(t.Width, 302);   // the task keeps its own size...
    // The size used for the rate is rounded up to multiples of 4: 302 becomes 304 and 201 becomes
    // 204, although 200 would be nearer.
    EXPECT_EQ(t.VideoBitrate, VBitrate(9, 304, 204, 25, vqMiddle)); // ...the rate is for 304 x 204
    // Guards the check above: if both sizes gave the same rate, that check could not tell rounded
    // from unrounded input.
    EXPECT_NE(VBitrate(9, 304, 204, 25, vqMiddle), VBitrate(9, 302, 201, 25, vqMiddle));

    // MPEG-2 formats force their frame rates whatever was typed.
    struct Case { TVideoFormat format; int fps; };
    for (const Case& c : {Case{16, 25}, Case{17, 30}}) {
        SetVideoFormat(&t, c.format, vqHigh, false);
        // Typed after SetVideoFormat, so the 25 or 30 expected below can only come from
        // UpdateVideoBitrate, which writes the frame rate back into the task as well as computing
        // the bit rate.
        t.FrameRate = 12;
        UpdateVideoBitrate(&t);
        EXPECT_EQ(t.FrameRate, c.fps) << int(c.format);
        EXPECT_EQ(t.VideoBitrate, VBitrate(c.format, 304, 204, c.fps, vqHigh));
    }

    // Custom quality keeps the typed bit rate.
    SetVideoFormat(&t, 9, vqCustom, true);
    t.VideoBitrate = 1234000;
    // Changing the size shows that the call still does its other work under custom quality: the
    // width becomes 2 * 302 = 604 while the bit rate is left alone.
    t.SizeMode = smDouble;
    UpdateVideoBitrate(&t);
    EXPECT_EQ(t.VideoBitrate, 1234000);
    EXPECT_EQ(t.Width, 604);
}

TEST(SetVideoFormat, TakesTheFormatsDefaultsButNotTheBitrate)
{
    TZelTask t;
    // Recognisable values that must survive the first call. The bit rate stays stale after a
    // format change until UpdateVideoBitrate is called, so callers that want a computed rate need
    // both calls in that order.
    t.VideoBitrate = 777;
    t.FrameRate = 11;
    SetVideoFormat(&t, 14, vqLow, false);
    EXPECT_EQ(t.VideoFormat, 14);
    EXPECT_EQ(t.VideoQuality, vqLow);
    EXPECT_EQ(t.VideoCodec, ALL_VFS[14].DefaultVideoCodec);
    EXPECT_EQ(t.AudioCodec, "wmav2");
    EXPECT_EQ(t.Channels, ALL_VFS[14].DefaultChannels);
    EXPECT_EQ(t.SampleRate, ALL_VFS[14].DefaultSampleRate);
    EXPECT_EQ(t.AudioBitrate, ALL_VFS[14].DefaultAudioBitrate);
    EXPECT_EQ(t.FrameRate, 11);
    EXPECT_EQ(t.VideoBitrate, 777);
    // Same task, now with the frame rate flag set: 11 gives way to the default of format 17.
    SetVideoFormat(&t, 17, vqLow, true);
    EXPECT_EQ(t.FrameRate, 30);
}

TEST(VideoFormats, ExtensionsAndTheOfferedList)
{
    struct Case { const char* ext; int format; };
    // The lookup ignores case but needs the leading dot: ".MP4" gives 9, while "mp4" ends in the
    // fallback 38, as do an empty string and an extension such as ".png".
    const Case cases[] = {{".avi", 4}, {".mp4", 9}, {".MP4", 9}, {".wmv", 14}, {".mkv", 7}, {".flv", 5},
                          {".Mov", 8}, {".mpg", 17}, {".webm", 24}, {".WebP", 39}, {".apng", 40},
                          {".gif", 38}, {"", 38}, {"mp4", 38}, {".png", 38}};
    for (const Case& c : cases)
        EXPECT_EQ(ExtToVideoFormat(c.ext), c.format) << c.ext;
    // The fallback value is itself not offered, so a caller can tell an unusable extension by
    // passing the result of ExtToVideoFormat to this check.
    EXPECT_FALSE(IsOfferedVideoFormat(38));
    EXPECT_TRUE(IsOfferedVideoFormat(9));

    const auto& offered = OfferedVideoFormats();
    std::vector<int> ordinals;
    for (const auto& e : offered)
        ordinals.push_back(e.Format);
    // The order is part of the contract, not just the content: it is not ascending, and the checks
    // below pick entries by position. Position 0 is format 4 and position 8 is format 17, which is
    // also what ".mpg" maps to.
    EXPECT_EQ(ordinals, (std::vector<int>{4, 10, 9, 14, 7, 5, 8, 16, 17, 24, 39, 40}));
    EXPECT_EQ(offered[0].Ext, ".avi");
    EXPECT_EQ(offered[8].Ext, ".mpg");
    // Comparing addresses shows that a second call returns the same object and not an equal copy,
    // so references into the list stay usable across calls.
    EXPECT_EQ(&OfferedVideoFormats(), &offered);  // filled once
}

TEST(TaskList, MovesBlocksOfSelectedTasks)
{
    struct Case { const char* names; const char* selected; bool up; const char* once; const char* twice; };
    // Each selected task moves one place per call, and the relative order of the selected tasks is
    // kept. For "AC" moving down, C passes D to give ABDC, then A passes B to give BADC. On the
    // second call C is already last and stays, while A passes D to give BDAC.
    const Case cases[] = {
        {"ABCD", "BC", true, "BCAD", "BCAD"},   // the block reaches the top and stays
        {"ABCD", "AC", false, "BADC", "BDAC"},  // C is at the bottom after one move
        {"ABCD", "CD", false, "ABCD", "ABCD"},  // a block touching the edge does not move
        {"ABCD", "A", true, "ABCD", "ABCD"},
        {"ABCDE", "BD", true, "BADCE", "BDACE"},
        {"ABCD", "", true, "ABCD", "ABCD"},
    };
    for (const Case& c : cases) {
        TZelTaskList list;
        FillList(list, c.names, c.selected);
        // Both moves act on the same list, so the second result builds on the first. The selection
        // belongs to the tasks and travels with them.
        c.up ? list.MoveSelectedUp() : list.MoveSelectedDown();
        EXPECT_EQ(Order(list), c.once) << c.names << " sel " << c.selected;
        c.up ? list.MoveSelectedUp() : list.MoveSelectedDown();
        EXPECT_EQ(Order(list), c.twice) << c.names << " sel " << c.selected;
    }
}

TEST(TaskList, NeighboursSelectionAndOwnership)
{
    TZelTaskList list;
    FillList(list, "ABC", "AC");
    // Focus is put on B, which is not selected, so the loop after ClearSelection shows that both
    // flags are cleared independently of each other.
    list[1]->Focused = true;
    EXPECT_EQ(list.NextOf(list[0]), list[1]);
    EXPECT_EQ(list.NextOf(list[2]), nullptr);
    EXPECT_EQ(list.PriorOf(list[0]), nullptr);
    // A task that was never added has no neighbours. The lookups answer null for it just as they
    // do at either end of the list, so null alone does not tell the two cases apart.
    TZelTask stranger;
    EXPECT_EQ(list.NextOf(&stranger), nullptr);
    EXPECT_EQ(list.PriorOf(&stranger), nullptr);
    // Takes tasks, not indexes, and swaps their places. B stays in the middle, so removing list[1]
    // further down leaves "CA".
    list.Exchange(list[0], list[2]);
    EXPECT_EQ(Order(list), "CBA");
    list.ClearSelection();
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_FALSE(list[i]->Selected);
        EXPECT_FALSE(list[i]->Focused);
    }
    list.Remove(list[1]);
    EXPECT_EQ(Order(list), "CA");
}

TEST_F(ZelProjTest, AddFileFillsANewTaskFromDefaultsAndSource)
{
    // The defaults must be set before AddFile, which copies them into the new task.
    FConfig->SetDefVideoFormat(9);
    FConfig->SetDefVideoQuality(vqHigh);
    FConfig->SetDefImageFormat(itJPEG);
    FConfig->SetDefImageQuality(85);
    TZelProj proj;
    const std::string gif = MakeGif("ten.gif", 101, 75, 10, {3, 7});
    TZelTask* t = proj.AddFile(gif);
    ASSERT_EQ(proj.Tasks.Count(), 1);
    EXPECT_EQ(t->SourceFile, gif);
    EXPECT_EQ(t->OutputName, "ten");
    EXPECT_EQ(t->InputKind, IMAGE_TYPE_GIF);
    // The file holds 10 frames, but 3 and 7 have no pixels and are not counted, which leaves 8.
    EXPECT_EQ(t->FrameCount, 8);
    EXPECT_EQ(t->SourceWidth, 101);
    EXPECT_EQ(t->SourceHeight, 75);
    EXPECT_EQ(t->Width, 101);
    EXPECT_EQ(t->SizeMode, smOriginal);
    EXPECT_EQ(t->BackgroundColor, 0x0000FFu);     // palette entry 2, red, as 0x00BBGGRR
    EXPECT_EQ(t->SourceBackgroundColor, 0x0000FFu);
    EXPECT_TRUE(t->AutoBackground);
    EXPECT_TRUE(t->MusicLoop);
    EXPECT_TRUE(t->Checked);
    EXPECT_EQ(t->ImageFormat, itJPEG);
    EXPECT_EQ(t->ImageQuality, 85);
    EXPECT_EQ(t->VideoFormat, 9);
    EXPECT_EQ(t->FrameRate, 25);
    EXPECT_EQ(t->VideoCodec, ALL_VFS[9].DefaultVideoCodec);
    EXPECT_EQ(t->AudioCodec, ALL_VFS[9].DefaultAudioCodec);
    // Computed for 104 x 76, the source size of 101 x 75 rounded up to multiples of 4, while the
    // task itself keeps a width of 101.
    EXPECT_EQ(t->VideoBitrate, VBitrate(9, 104, 76, 25, vqHigh));
    EXPECT_EQ(t->LoopMode, lmNoLoop);
    EXPECT_EQ(t->Speed, 0);
    EXPECT_TRUE(t->ExactTiming);   // the GIF's own timing by default
    FConfig->SetDefExactTiming(false);
    // The setting is read when a file is added. Adding the same path again yields a second task
    // and not the existing one, which is why index 1 is deleted afterwards.
    EXPECT_FALSE(proj.AddFile(gif)->ExactTiming);
    proj.Tasks.Delete(1);

    TZelTask* still = proj.AddFile(MakePng("photo.png", 40, 30));
    EXPECT_EQ(still->InputKind, IMAGE_TYPE_PNG);
    // A still picture counts as one frame. It brings no background colour of its own here, so both
    // colour fields are zero.
    EXPECT_EQ(still->FrameCount, 1);
    EXPECT_EQ(still->BackgroundColor, 0u);
    EXPECT_EQ(still->SourceBackgroundColor, 0u);
    EXPECT_EQ(still->Width, 40);
    EXPECT_EQ(still->Height, 30);
}

TEST_F(ZelProjTest, AddFileWithCustomQualityTakesTheDefaultBitrate)
{
    FConfig->SetDefVideoQuality(vqCustom);
    FConfig->SetDefVideoBitrate(2500000);
    TZelProj proj;
    // With custom quality there is nothing to compute: the rate comes straight from the settings,
    // whatever the size of the picture.
    EXPECT_EQ(proj.AddFile(MakeGif("a.gif", 20, 20, 2))->VideoBitrate, 2500000);
}

TEST_F(ZelProjTest, AddFileRefusesWhatItCannotReadAndChangesNothing)
{
    TZelProj proj;
    proj.AddFile(MakeGif("good.gif", 20, 20, 2));

    // The name ends in .gif but the content is plain text, so this shows that the extension alone
    // does not get a file accepted.
    const std::string text = Path("notes.gif");
    QFile f(QString::fromStdString(text));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some text, not a picture");
    f.close();
    try {
        proj.AddFile(text);
        // FAIL() returns from the test and throws nothing here, so the handler below cannot
        // swallow it.
        FAIL() << "no error for a text file";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid file type:\r\n" + text);
    }
    EXPECT_THROW(proj.AddFile(Path("missing.gif")), Exception);

    // A GIF cut off in its first frame: the reader's own error.
    const std::string whole = MakeGif("whole.gif", 64, 64, 3);
    QFile in(QString::fromStdString(whole));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const std::string cut = Path("cut.gif");
    QFile out(QString::fromStdString(cut));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The first third keeps the signature and the start of the data. The file is thus recognised
    // as a GIF and fails later, while its frames are read, which is why the message must differ
    // from the one for a wrong type.
    out.write(bytes.left(bytes.size() / 3));
    out.close();
    try {
        proj.AddFile(cut);
        FAIL() << "no error for a truncated GIF";
    } catch (const Exception& e) {
        EXPECT_FALSE(e.Message().empty());
        EXPECT_EQ(e.Message().find("Invalid file type"), std::string::npos) << e.Message();
    }
    // Three refused files later the list still holds only the good one: a task is not left behind
    // when reading throws.
    EXPECT_EQ(proj.Tasks.Count(), 1);
}

TEST_F(ZelProjTest, FindTaskComparesCanonicalPaths)
{
    TZelProj proj;
    const std::string gif = MakeGif("cat.gif", 20, 20, 2);
    TZelTask* t = proj.AddFile(gif);
    ASSERT_TRUE(QFile::link(QString::fromStdString(gif), FDir.filePath("link.gif")));
    // The folder has to exist, because a path through "sub/.." can be resolved on disk only if
    // "sub" is really there.
    ASSERT_TRUE(QDir().mkpath(FDir.filePath("sub")));
    EXPECT_EQ(proj.FindTask(gif), t);
    EXPECT_EQ(proj.FindTask(Path("sub/../cat.gif")), t);
    EXPECT_EQ(proj.FindTask(Path("link.gif")), t);
    const QString cwd = QDir::currentPath();
    // The working directory belongs to the whole process, so it is restored right after the
    // relative lookups. Those use EXPECT, so a mismatch does not skip the restore.
    QDir::setCurrent(FDir.path());
    EXPECT_EQ(proj.FindTask("cat.gif"), t);
    EXPECT_EQ(proj.FindTask("./cat.gif"), t);
    QDir::setCurrent(cwd);
    EXPECT_EQ(proj.FindTask(Path("CAT.gif")), nullptr);  // file names are case-sensitive here
    EXPECT_EQ(proj.FindTask(Path("other.gif")), nullptr);
}

TEST_F(ZelProjTest, ApplyDefaultsChangesFormatsButKeepsTheRest)
{
    FConfig->SetDefVideoFormat(9);
    FConfig->SetDefVideoQuality(vqHigh);
    TZelProj proj;
    TZelTask* t = proj.AddFile(MakeGif("clip.gif", 48, 32, 2));
    // From here on the task carries edits that differ from both the old and the new defaults, so a
    // value that gets overwritten by ApplyDefaults shows up below.
    t->SizeMode = smHalf;
    t->MusicFile = "/music/song.mp3";
    t->LoopMode = lmTimes;
    t->LoopCount = 3;
    t->AutoBackground = false;
    t->BackgroundColor = 0x123456;
    t->OutputName = "renamed";

    FConfig->SetDefVideoFormat(17);
    FConfig->SetDefVideoQuality(vqLow);
    FConfig->SetDefImageFormat(itBMP);
    FConfig->SetDefOutputSuffix("_out");
    FConfig->SetDefUseInputDir(false);
    FConfig->SetDefOutputDir("/videos/");
    FConfig->SetDefExactTiming(true);
    // The argument decides about the output name only as far as checked here: false keeps
    // "renamed", and the later call with true rebuilds it from the source name and the suffix,
    // "clip" + "_out".
    proj.ApplyDefaults(false);
    EXPECT_TRUE(t->ExactTiming);
    EXPECT_EQ(proj.OutputDir, "/videos/");
    EXPECT_FALSE(proj.UseInputDir);
    EXPECT_EQ(t->VideoFormat, 17);
    EXPECT_EQ(t->VideoQuality, vqLow);
    EXPECT_EQ(t->FrameRate, 30);
    EXPECT_EQ(t->VideoCodec, ALL_VFS[17].DefaultVideoCodec);
    EXPECT_EQ(t->AudioCodec, ALL_VFS[17].DefaultAudioCodec);
    EXPECT_EQ(t->ImageFormat, itBMP);
    // The size mode was changed without updating the width, which was still 48. ApplyDefaults
    // recomputes it: half of 48 x 32 is 24 x 16, already multiples of 4, so the bit rate uses that
    // size as it is.
    EXPECT_EQ(t->Width, 24);
    EXPECT_EQ(t->VideoBitrate, VBitrate(17, 24, 16, 30, vqLow));
    EXPECT_EQ(t->SizeMode, smHalf);
    EXPECT_EQ(t->MusicFile, "/music/song.mp3");
    EXPECT_EQ(t->LoopMode, lmTimes);
    EXPECT_EQ(t->LoopCount, 3);
    EXPECT_FALSE(t->AutoBackground);
    EXPECT_EQ(t->BackgroundColor, 0x123456u);
    EXPECT_EQ(t->OutputName, "renamed");
    proj.ApplyDefaults(true);
    EXPECT_EQ(t->OutputName, "clip_out");
}

TEST_F(ZelProjTest, ApplyToAllCopiesSettingsNotIdentity)
{
    TZelProj proj;
    TZelTask* src = proj.AddFile(MakeGif("src.gif", 40, 40, 2));
    TZelTask* other = proj.AddFile(MakeGif("other.gif", 400, 300, 2));
    // The target gets values that match neither the source task nor its own file, so each check
    // below can tell copied, kept and recomputed apart.
    other->Width = 111;
    other->Height = 77;
    other->BackgroundColor = 0xABCDEF;
    other->AutoBackground = false;
    other->Checked = false;
    other->OutputName = "keep";

    src->SizeMode = smCustom;
    src->Width = 640;
    src->Height = 480;
    src->AutoBackground = true;
    src->BackgroundColor = 0x111111;
    src->FrameRate = 12;
    src->MusicFile = "/m.wav";
    src->MusicLoop = false;
    src->Speed = 2;
    // False keeps the frame rate of 12 typed above. The call also replaces the audio settings with
    // those of format 7, so any audio edits would have to come after it.
    SetVideoFormat(src, 7, vqCustom, false);
    src->VideoBitrate = 900000;
    src->ImageFormat = itPNG;
    src->ImageQuality = 60;
    src->LoopMode = lmDuration;
    src->Duration = 5 * Unit_Nano;
    src->LoopCount = 4;
    src->ExactTiming = true;
    proj.ApplyToAll(src, true);
    EXPECT_TRUE(other->ExactTiming);

    EXPECT_EQ(other->SizeMode, smCustom);
    EXPECT_EQ(other->Width, 111);       // custom keeps its own size
    EXPECT_EQ(other->Height, 77);
    EXPECT_TRUE(other->AutoBackground);
    EXPECT_EQ(other->BackgroundColor, 0xABCDEFu);  // automatic background: own colour kept
    EXPECT_EQ(other->FrameRate, 12);
    EXPECT_EQ(other->MusicFile, "/m.wav");
    EXPECT_FALSE(other->MusicLoop);
    EXPECT_EQ(other->Speed, 2);
    EXPECT_EQ(other->VideoFormat, 7);
    EXPECT_EQ(other->VideoQuality, vqCustom);
    // Under custom quality the typed rate is copied unchanged, although the two pictures differ in
    // size.
    EXPECT_EQ(other->VideoBitrate, 900000);
    EXPECT_EQ(other->AudioCodec, src->AudioCodec);
    EXPECT_EQ(other->ImageQuality, 60);
    EXPECT_EQ(other->LoopMode, lmDuration);
    EXPECT_EQ(other->Duration, 5 * Unit_Nano);
    EXPECT_EQ(other->LoopCount, 4);
    EXPECT_FALSE(other->Checked);
    EXPECT_EQ(other->OutputName, "keep");
    EXPECT_EQ(other->SourceWidth, 400);
    EXPECT_EQ(src->Width, 640);

    // A fixed background colour travels; a computed quality recomputes the
    // bit rate for each task's own size.
    src->AutoBackground = false;
    src->SizeMode = smOriginal;
    SetVideoFormat(src, 9, vqMiddle, true);
    // SetVideoFormat leaves the bit rate at 900000, so the source needs this call before its rate
    // can be compared with the other task's.
    UpdateVideoBitrate(src);
    proj.ApplyToAll(src, true);
    EXPECT_EQ(other->BackgroundColor, 0x111111u);
    // With smOriginal the earlier width of 111 is dropped and the size is derived again from the
    // task's own 400 x 300 source.
    EXPECT_EQ(other->Width, 400);
    EXPECT_EQ(other->FrameRate, 25);
    EXPECT_EQ(other->VideoBitrate, VBitrate(9, 400, 300, 25, vqMiddle));
    EXPECT_NE(other->VideoBitrate, src->VideoBitrate);
}

TEST_F(ZelProjTest, OutputNamingAndJobRecords)
{
    TZelProj proj;
    TZelTask* a = proj.AddFile(MakeGif("a.gif", 20, 20, 2));
    TZelTask* b = proj.AddFile(MakeGif("b.gif", 20, 20, 2));
    TZelTask* c = proj.AddFile(MakeGif("c.gif", 20, 20, 2));
    // Unchecking the middle task opens a gap between list positions and job numbers: job 1 is c,
    // the third task in the list.
    b->Checked = false;
    SetVideoFormat(a, 9, vqHigh, true);
    c->LoopMode = lmTimes;
    c->LoopCount = 2;
    // The duration here and the loop count of a belong to the mode that is not active. The job
    // records must carry zero for them: a gives 3 seconds and count 0, c gives duration 0 and
    // count 2.
    c->Duration = 7;
    a->LoopMode = lmDuration;
    a->Duration = 3 * Unit_Nano;
    a->LoopCount = 5;
    a->ExactTiming = false;
    c->ExactTiming = true;

    proj.UseInputDir = true;
    EXPECT_EQ(proj.OutputFolder(a), FDir.path().toStdString() + "/");
    EXPECT_EQ(proj.OutputFolder(nullptr), "");
    EXPECT_EQ(proj.OutputFileName(a), Path("a.mp4"));
    proj.UseInputDir = false;
    proj.OutputDir = "/out/";
    EXPECT_EQ(proj.OutputFolder(a), "/out/");
    EXPECT_EQ(proj.OutputFileName(a), "/out/a.mp4");

    EXPECT_EQ(proj.CheckedTask(0), a);
    EXPECT_EQ(proj.CheckedTask(1), c);
    EXPECT_EQ(proj.CheckedTask(2), nullptr);

    auto video = proj.MakeConvertFlags(false);
    // Fatal on purpose, because the lines below index the vector.
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].SourceFile, a->SourceFile);
    EXPECT_EQ(video[0].OutputFile, "/out/a.mp4");
    EXPECT_EQ(video[0].ImagePrefix, "");
    EXPECT_TRUE(video[0].OriginalSize);
    EXPECT_EQ(video[0].Duration, 3 * Unit_Nano);
    EXPECT_EQ(video[0].LoopCount, 0);
    EXPECT_EQ(video[0].VideoConfig.Format, 9);
    EXPECT_EQ(video[0].VideoConfig.VideoBitrate, a->VideoBitrate);
    EXPECT_EQ(video[0].VideoConfig.AudioCodec, a->AudioCodec);
    EXPECT_EQ(video[1].SourceFile, c->SourceFile);
    EXPECT_EQ(video[1].Duration, 0);
    EXPECT_EQ(video[1].LoopCount, 2);
    EXPECT_FALSE(video[0].ExactTiming);
    EXPECT_TRUE(video[1].ExactTiming);

    proj.UseInputDir = true;
    auto images = proj.MakeConvertFlags(true);
    // For images the output is a folder with its trailing slash, and the task's name moves into
    // the prefix "a_". For video it is the other way round: a full file name and an empty prefix.
    EXPECT_EQ(images[0].OutputFile, FDir.path().toStdString() + "/");
    EXPECT_EQ(images[0].ImagePrefix, "a_");

    EXPECT_EQ(proj.MakeConfigFlag(42, true, nullptr, nullptr).TasksAtOnce, 0); // the engine's choice
    // AppConfig and FConfig are the same object here, and the setting is read on each call, so the
    // next record already shows 3.
    AppConfig->SetTasksAtOnce(3);
    TConfigFlagV config = proj.MakeConfigFlag(42, true, nullptr, nullptr);
    EXPECT_EQ(config.TasksAtOnce, 3);
    EXPECT_EQ(config.Handle, 42u);
    // The message numbers are written out and not taken from constants, so renumbering one of them
    // fails here.
    EXPECT_EQ(config.MsgProgress, 6126u);
    EXPECT_EQ(config.MsgTaskDone, 6124u);
    EXPECT_EQ(config.MsgError, 6125u);
    EXPECT_EQ(config.MsgFinished, 6127u);
    EXPECT_EQ(config.Mode, cmImageSerial);
    // The length is checked first because substr throws if the start, computed by an unsigned
    // subtraction, lies beyond the end. 15 is the length of the expected ending.
    EXPECT_TRUE(config.LibPath.size() > 15 && config.LibPath.substr(config.LibPath.size() - 15) == "resource/FFDLL/");
    EXPECT_FALSE(config.OnCustomDraw);
    EXPECT_FALSE(config.OnOverwritePrompt);
}

// ------------------------------------------------------- whole batches ---

namespace {

// Receives the engine's messages on the UI thread.
class MessageSink {
public:
    struct Msg { uint32_t Id; WPARAM W; LPARAM L; };
    MessageSink()
    {
        // The handler captures this object, so a sink must stay at its address and outlive its
        // window; the destructor gives the window back.
        Wnd = AllocateHWnd([this](uint32_t Id, WPARAM W, LPARAM L) {
            Messages.push_back({Id, W, L});
            if (Id == WM_CONVERT_FINISHED)
                Finished = true;
            // The first parameter of an error message is the address of its text. With ReadErrors
            // off the message is still recorded above, but the address is not followed and Errors
            // stays empty.
            if (Id == WM_CONVERT_ERROR && ReadErrors)
                Errors.push_back(reinterpret_cast<const char*>(W));
        });
    }
    ~MessageSink() { DeallocateHWnd(Wnd); }

    // Messages arrive only while events are processed on this thread, so waiting means pumping.
    // The loop ends on the finish message, on the first stored error or at the deadline; false
    // therefore means an error or a timeout, which Errors tells apart.
    bool WaitFinished(int Ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!Finished && Errors.empty() && timer.elapsed() < Ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return Finished;
    }
    // Returns copies in order of arrival, so a caller may sort them without disturbing the record.
    std::vector<Msg> Of(uint32_t Id) const
    {
        std::vector<Msg> out;
        for (const Msg& m : Messages)
            if (m.Id == Id)
                out.push_back(m);
        return out;
    }

    HWND Wnd = 0;
    bool Finished = false;
    bool ReadErrors = true;
    std::vector<Msg> Messages;
    std::vector<std::string> Errors;
};

class ZelProjBatchTest : public ZelProjTest {
protected:
    void SetUp() override
    {
        // Has to run first: it creates FConfig, which is filled in below.
        ZelProjTest::SetUp();
        FApp = std::make_unique<TApp>();
        FApp->AppPath = std::string(PELOVA_BIN_DIR) + "/";
        // Kept inside the test's own folder and created up front, so working files disappear with
        // it.
        FApp->TempPath = Path("temp/");
        QDir().mkpath(QString::fromStdString(FApp->TempPath));
        App = FApp.get();
        // Set before the test body adds files, so new tasks are videos of format 9 with a computed
        // bit rate.
        FConfig->SetDefVideoFormat(9);
        FConfig->SetDefVideoQuality(vqLow);
        FConfig->SetDefUseInputDir(false);
        FConfig->SetDefOutputDir(Path("out/"));
    }
    void TearDown() override
    {
        App = nullptr;
        ZelProjTest::TearDown();
    }
    // The program hands its folders to its project the same way.
    void UseAppFolders(TZelProj& Proj) const
    {
        // The project holds its own copies of these names, so this must be called before
        // StartConvert.
        Proj.ProgramDir = FApp->AppPath;
        Proj.TempDir = FApp->TempPath;
    }
    std::unique_ptr<TApp> FApp;
};

} // namespace

TEST_F(ZelProjBatchTest, ConvertsTheCheckedTasksAndMapsJobIndexesBack)
{
    TZelProj proj;
    UseAppFolders(proj);
    TZelTask* a = proj.AddFile(MakeGif("a.gif", 40, 32, 3));
    TZelTask* b = proj.AddFile(MakeGif("b.gif", 40, 32, 3));
    TZelTask* c = proj.AddFile(MakeGif("c.gif", 48, 40, 4));
    // The gap again: the engine knows only jobs 0 and 1, and CheckedTask must map them back to a
    // and c. That works because the check marks are not touched after the start.
    b->Checked = false;
    c->LoopMode = lmTimes;
    c->LoopCount = 1;

    MessageSink sink;
    proj.StartConvert(sink.Wnd, false, nullptr, nullptr);
    ASSERT_TRUE(sink.WaitFinished()) << (sink.Errors.empty() ? "" : sink.Errors[0]);
    EXPECT_TRUE(sink.Errors.empty());

    auto done = sink.Of(WM_CONVERT_TASKDONE);
    ASSERT_EQ(done.size(), 2u);
    // Side by side, the larger may end first.
    std::sort(done.begin(), done.end(), [](const auto& X, const auto& Y) { return X.L < Y.L; });
    EXPECT_EQ(proj.CheckedTask(int(done[0].L)), a);
    EXPECT_EQ(proj.CheckedTask(int(done[1].L)), c);
    // In a finished-task message the first parameter is the number of jobs in the batch and the
    // second is the job's index.
    EXPECT_EQ(done[0].W, 2u);
    auto finished = sink.Of(WM_CONVERT_FINISHED);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].W, 2u);
    EXPECT_EQ(finished[0].L, 0);
    for (const auto& p : sink.Of(WM_CONVERT_PROGRESS)) {
        // The upper part of the first parameter, from bit 16, holds the number of jobs; the second
        // parameter is a percentage.
        EXPECT_EQ(p.W >> 16, 2u);
        EXPECT_LE(p.L, 100);
    }

    ProbeResult pa = ProbeVideo(proj.OutputFileName(a));
    ASSERT_TRUE(pa.Ok) << pa.Error;
    ASSERT_NE(pa.Video(), nullptr);
    EXPECT_EQ(pa.Video()->Width, 40);
    // 3 frames of 100 ms at 25 fps, the GIF's own timing: 7.5 -> 8.
    EXPECT_EQ(pa.Video()->Frames, 8);
    ProbeResult pc = ProbeVideo(proj.OutputFileName(c));
    ASSERT_TRUE(pc.Ok) << pc.Error;
    EXPECT_EQ(pc.Video()->Height, 40);
    // LoopCount counts repeats, not plays: 1 means twice. That gives 0.8 s * 25 fps = 20 frames.
    EXPECT_EQ(pc.Video()->Frames, 20);   // 4 frames of 100 ms played twice: 0.8 s
    EXPECT_FALSE(FileExists(proj.OutputFileName(b)));
}

TEST_F(ZelProjBatchTest, StartingAgainWaitsForThePreviousWorker)
{
    TZelProj proj;
    UseAppFolders(proj);
    // 40 frames of 500 ms make 20 seconds, or 500 video frames at 25 fps, so the first batch has
    // real work to do when the second is started.
    TZelTask* big = proj.AddFile(MakeGif("long.gif", 320, 240, 40, {}, 50));
    MessageSink first;          // its error texts are read after its thread is gone
    proj.StartConvert(first.Wnd, false, nullptr, nullptr);
    TConvertThreadV* previous = proj.ConvertThread;
    ASSERT_NE(previous, nullptr);

    // Leaves the new task as the only job of the second batch, hence the single finished-task
    // message expected below.
    big->Checked = false;
    TZelTask* small = proj.AddFile(MakeGif("short.gif", 32, 32, 2));
    MessageSink second;
    proj.StartConvert(second.Wnd, false, nullptr, nullptr);
    ASSERT_NE(proj.ConvertThread, nullptr);
    ASSERT_TRUE(second.WaitFinished()) << (second.Errors.empty() ? "" : second.Errors[0]);
    EXPECT_EQ(second.Of(WM_CONVERT_TASKDONE).size(), 1u);
    ProbeResult p = ProbeVideo(proj.OutputFileName(small));
    ASSERT_TRUE(p.Ok) << p.Error;
    // The first batch was ended before the second began: its video is either
    // complete or gone, never left half-written.
    if (FileExists(proj.OutputFileName(big))) {
        ProbeResult pb = ProbeVideo(proj.OutputFileName(big));
        EXPECT_TRUE(pb.Ok) << pb.Error;
    }
}

TEST_F(ZelProjBatchTest, DestroyingTheProjectStopsARunningConversion)
{
    // Held by pointer so that it can be destroyed in mid-test, while the sink is still there to
    // receive what was sent.
    auto proj = std::make_unique<TZelProj>();
    UseAppFolders(*proj);
    proj->AddFile(MakeGif("long.gif", 320, 240, 60, {}, 50));
    MessageSink sink;
    // Messages already queued are delivered after the project is gone, so the address of an error
    // text must not be followed then.
    sink.ReadErrors = false;
    proj->StartConvert(sink.Wnd, false, nullptr, nullptr);
    QElapsedTimer timer;
    timer.start();
    // Waits for the first progress message so that the conversion is really under way when it is
    // stopped; without that, a worker that had not begun would pass as well.
    while (sink.Of(WM_CONVERT_PROGRESS).empty() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Taken now, because the project and its task no longer exist after the reset.
    const std::string output = proj->OutputFileName(proj->Tasks[0]);
    proj.reset();   // cancels and waits
    // Delivers what was posted before the worker ended; otherwise a finished-task message could
    // sit unseen in the queue and the next check would pass wrongly.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.Of(WM_CONVERT_TASKDONE).empty());
    EXPECT_FALSE(FileExists(output)) << "a cancelled video must not stay behind";
}

TEST_F(ZelProjBatchTest, AnEmptyBatchOnlyFinishes)
{
    TZelProj proj;
    UseAppFolders(proj);
    proj.AddFile(MakeGif("a.gif", 20, 20, 2))->Checked = false;
    MessageSink sink;
    proj.StartConvert(sink.Wnd, true, nullptr, nullptr);
    ASSERT_TRUE(sink.WaitFinished());
    // Counts messages of all kinds, so progress, finished-task and error messages are excluded
    // too.
    ASSERT_EQ(sink.Messages.size(), 1u);
    EXPECT_EQ(sink.Messages[0].W, 0u);
    // An empty batch reports 0 jobs and -1, where the batch of two above ended with 2 and 0.
    EXPECT_EQ(sink.Messages[0].L, -1);
}
