// The engine's command-line tool: "movrel frames" writes one composed
// picture per GIF frame and one line of frame facts, and fails clearly.
#include "GifWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Runs the movrel program as a separate process and judges it by what a script would see: exit
// code, standard output, standard error and the files it leaves. Movrel collects these in a TRun.
// One test compares the pictures and fact lines of a small GIF with known values, and the other
// goes through wrong calls with their codes and messages. Exit code 2 stands for refused arguments
// and 1 for a file that cannot be used.
struct TRun {
    int exitCode = -1;
    QString out, err;
};

TRun Movrel(const QStringList& args)
{
    QProcess p;
    p.start(QString(PELOVA_BIN_DIR) + "/movrel", args);
    TRun r;
    // A program that does not start or runs longer than 60 seconds leaves exitCode at -1, so it
    // cannot be taken for a success.
    if (!p.waitForFinished(60000))
        return r;
    // A crash gives -2, a value apart from the tool's own codes and from the timeout.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(MovrelFrames, WritesEveryComposedFrameAndItsFacts)
{
    QTemporaryDir dir;
    GifSpec spec;
    spec.width = 6;
    spec.height = 4;
    spec.palette = BasicPalette();
    spec.backgroundIndex = 4;   // blue
    spec.frames.push_back(SolidFrame(0, 0, 3, 4, 2, 10, 2));
    // The empty frame paints nothing, but it still gets a line of facts and a picture, which keeps
    // the numbering in step with the frames.
    spec.frames.push_back(SolidFrame(2, 1, 0, 0, 3, 50, 1));
    spec.frames.push_back(SolidFrame(3, 0, 3, 4, 3, 30, 1, 0));
    const QString gif = dir.filePath("in.gif");
    ASSERT_TRUE(WriteGif(gif.toStdString(), spec));

    // Neither folder level exists yet, so the tool has to create both.
    const QString out = dir.filePath("frames/sub");
    const TRun r = Movrel({"frames", gif, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A line starts with the frame index, left, top, width, height, delay and disposal: frame 2
    // gives 2 3 0 3 4 30 1.
    EXPECT_EQ(r.out, "0 0 0 3 4 10 2 2\n"
                     "1 2 1 0 0 50 1 0\n"
                     "2 3 0 3 4 30 1 8\n");
    // File names count from 1 with four digits while fact lines count from 0, so 0003.png is frame
    // 2.
    QImage first(out + "/0001.png"), third(out + "/0003.png");
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(third.isNull());
    EXPECT_TRUE(QFileInfo::exists(out + "/0002.png"));
    EXPECT_EQ(first.size(), QSize(6, 4));
    EXPECT_EQ(first.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(first.pixel(5, 3), qRgb(0, 0, 255)) << "unpainted area shows the background colour";
    EXPECT_EQ(third.pixel(0, 0), qRgb(0, 0, 255)) << "frame 0 was restored to the background";
    EXPECT_EQ(third.pixel(4, 2), qRgb(0, 255, 0));
}

TEST(MovrelFrames, ErrorsGoToStandardError)
{
    QTemporaryDir dir;
    struct Case { QStringList args; int exitCode; const char* text; };
    // The video and images rows name an in.gif that is not created, so code 2 shows that the
    // arguments are checked before the file is opened. The large numbers would pass if cut to 32
    // bits: 4294967321 is 2^32 + 25, and 4294967386 is 2^32 + 90.
    const Case cases[] = {
        {{}, 2, "usage"},
        {{"frames"}, 2, "usage"},
        {{"nonsense", "a", "b"}, 2, "unknown command"},
        {{"frames", dir.filePath("missing.gif"), dir.filePath("o")}, 1, "Cannot open the GIF file"},
        {{"frames", QString(PELOVA_SOURCE_DIR) + "/CMakeLists.txt", dir.filePath("o")}, 1, "Not a GIF file"},
        // Numbers out of range or not numbers at all are refused before any work.
        {{"video", "in.gif", dir.filePath("o.mp4"), "--speed", "nan"}, 2, "bad speed"},
        {{"video", "in.gif", dir.filePath("o.mp4"), "--speed", "inf"}, 2, "bad speed"},
        {{"video", "in.gif", dir.filePath("o.mp4"), "--bitrate", "99999999999999k"}, 2, "bad bit rate"},
        {{"video", "in.gif", dir.filePath("o.mp4"), "--fps", "4294967321"}, 2, "bad frame rate"},
        {{"video", "in.gif", dir.filePath("o.mp4"), "--fps", "25x"}, 2, "bad frame rate"},
        {{"video", "in.gif", dir.filePath("o.mp4"), "--loops", "99999999999999999999"}, 2, "bad loop count"},
        {{"video", "in.gif", dir.filePath("o.mp4"), "--loops", "-1"}, 2, "bad loop count"},
        {{"images", "in.gif", dir.filePath("o"), "--quality", "4294967386"}, 2, "bad quality"},
        // The two MPEG-2 formats play at their own rate only, as the program offers them.
        {{"video", "in.gif", dir.filePath("o.mpg"), "--format", "16", "--fps", "30"}, 2, "plays at 25 fps only"},
        {{"video", "in.gif", dir.filePath("o.mpg"), "--format", "17", "--fps", "25"}, 2, "plays at 30 fps only"},
    };
    for (const Case& c : cases) {
        const TRun r = Movrel(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.text)) << r.err.toStdString();
        // Nothing may reach standard output on a failure, since a script reads frame facts from
        // there.
        EXPECT_TRUE(r.out.isEmpty());
    }
}

} // namespace
