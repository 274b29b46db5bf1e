// The engine's command-line tool as people and scripts meet it: help and
// versions, options the usual way, no silent replace, progress on a terminal
// and for programs, a GIF from a pipe, names that are not UTF-8, and counts
// of what a run wrote.
#include "FFProbe.h"
#include "GifWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace {

constexpr int WaitMs = 120000;   // bound for slow machines, never a timing assertion

struct TRun {
    int ExitCode = -1;
    QString Out, Err;
};

const QString Tool = QStringLiteral(PELOVA_BIN_DIR "/movrel");

TRun Movrel(const QStringList& Args, const QString& StandardInput = QString())
{
    QProcess p;
    if (!StandardInput.isEmpty())
        p.setStandardInputFile(StandardInput);
    else
        p.setStandardInputFile(QProcess::nullDevice());
    p.start(Tool, Args);
    TRun r;
    if (!p.waitForFinished(WaitMs))
        return r;
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs a shell command line on a terminal of its own (util-linux's script):
// Typed goes to the terminal as keys; Out is what the terminal showed.
TRun OnTerminal(const QString& CommandLine, const QByteArray& Typed = QByteArray())
{
    QProcess p;
    p.start(QStringLiteral("script"), {QStringLiteral("-qefc"), CommandLine, QStringLiteral("/dev/null")});
    TRun r;
    if (!p.waitForStarted(WaitMs))
        return r;
    if (!Typed.isEmpty())
        p.write(Typed);
    if (!p.waitForFinished(WaitMs))
        return r;
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

QString Quoted(const QString& Text)
{
    return QLatin1Char('\'') + QString(Text).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

QByteArray Bytes(const QString& File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& File, const QByteArray& Data)
{
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Data);
}

class MovrelCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Gif = Dir.filePath(QStringLiteral("in.gif"));
        ASSERT_TRUE(WriteSmallGif(Gif, 4));
    }
    // Frames of 10 hundredths in turning colours.
    static bool WriteSmallGif(const QString& Path, int Frames)
    {
        GifSpec spec = Screen(32, 24);
        for (int i = 0; i < Frames; ++i)
            spec.frames.push_back(SolidFrame(0, 0, 32, 24, static_cast<uint8_t>(2 + i % 5), 10));
        return WriteGif(Path.toStdString(), spec);
    }

    QTemporaryDir Dir;
    QString Gif;
};

} // namespace

// -h/--help on standard output with exit 0, per command too; -V/--version
// names the libraries in use; an unknown option is named on standard error
// with exit 2; --name=value is --name value.
TEST_F(MovrelCli, HelpVersionAndOptionsTheUsualWay)
{
    struct Case {
        QStringList args;
        QStringList inOutput;
    };
    const Case cases[] = {
        {{"--help"}, {"usage: movrel COMMAND", "movrel video IN OUT", "movrel images", "movrel frames"}},
        {{"-h"}, {"usage: movrel COMMAND"}},
        {{"video", "--help"}, {"usage: movrel video IN OUT", "--format N|ext", "-y, --overwrite", "--progress",
                               "4   .avi", "9   .mp4", "17  .mpg", "24  .webm", "39  .webp", "40  .apng",
                               "--target-size SIZE", "--codec H264, MPEG4, XVID, AV1",
                               "keeps transparency with VP9"}},
        {{"images", "-h"}, {"usage: movrel images IN OUTDIR", "--quality N", "-q, --quiet"}},
        {{"frames", "--help"}, {"usage: movrel frames IN.gif OUTDIR", "-n, --no-overwrite"}},
        {{"--version"}, {"movrel 1.", "\nFFmpeg ", "libavcodec ", "\ngiflib ", "\nQt 6."}},
        {{"-V"}, {"movrel 1.", "\nFFmpeg "}},
    };
    for (const Case& c : cases) {
        const TRun r = Movrel(c.args);
        EXPECT_EQ(r.ExitCode, 0) << c.args.join(' ').toStdString() << r.Err.toStdString();
        EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
        for (const QString& text : c.inOutput)
            EXPECT_TRUE(r.Out.contains(text)) << c.args.join(' ').toStdString() << " lacks " << text.toStdString()
                                               << "\n" << r.Out.toStdString();
    }

    const Case errors[] = {
        {{"--bogus"}, {"unknown option '--bogus'"}},
        {{"video", Gif, "o.mp4", "--bogus"}, {"unknown option 'bogus'", "movrel video --help"}},
        {{"video", Gif, "o.mp4", "--fps"}, {"missing value after '--fps'"}},
        {{"video", Gif, "o.mp4", "--music-once=1"}, {"unexpected value after '--music-once'"}},
        {{"video", Gif}, {"needs IN and OUT"}},
        {{"video", Gif, "-", "--format", "mp4"}, {"written to a file"}},
        {{"images", Gif, "o", "-y", "-n"}, {"exclude each other"}},
        {{"frames", Gif, "a", "b"}, {"needs IN.gif and OUTDIR"}},
        // What does not apply to a format, or to anything.
        {{"video", Gif, "o.webp", "--fps", "10"}, {"--fps does not apply to WebP"}},
        {{"video", Gif, "o.apng", "--music", Gif}, {"--music does not apply to APNG", "no sound"}},
        {{"video", Gif, "o.apng", "--bitrate", "100k"}, {"--bitrate does not apply"}},
        {{"video", Gif, "o.mp4", "--quality", "80"}, {"--quality applies to WebP only"}},
        {{"video", Gif, "o.webp", "--quality", "0"}, {"bad quality 0"}},
        {{"video", Gif, "o.wmv", "--codec", "AV1"}, {"the WMV format takes the encoders WMV2, WMV1, MSMPEG4, not AV1"}},
        {{"video", Gif, "o.webm", "--codec", "H264"}, {"takes the encoders VP9, AV1"}},
        {{"video", Gif, "o.mp4", "--target-size", "12x"}, {"bad size 12x"}},
        {{"video", Gif, "o.mp4", "--target-size", "500"}, {"bad size 500"}},
        {{"video", Gif, "o.mp4", "--target-size", "1M", "--bitrate", "9k"}, {"exclude each other"}},
    };
    for (const Case& c : errors) {
        const TRun r = Movrel(c.args);
        EXPECT_EQ(r.ExitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
        for (const QString& text : c.inOutput)
            EXPECT_TRUE(r.Err.contains(text)) << c.args.join(' ').toStdString() << ": " << r.Err.toStdString();
    }

    // --name=value, options before, between and after the names.
    const QString a = Dir.filePath(QStringLiteral("a.mkv")), b = Dir.filePath(QStringLiteral("b.mkv"));
    ASSERT_EQ(Movrel({"video", "--fps=10", Gif, "--size=64x48", a}).ExitCode, 0);
    ASSERT_EQ(Movrel({"video", Gif, "--fps", "10", b, "--size", "64x48"}).ExitCode, 0);
    for (const QString& file : {a, b}) {
        const ProbeResult probe = ProbeVideo(file.toStdString());
        ASSERT_TRUE(probe.Ok && probe.Video()) << probe.Error;
        EXPECT_EQ(probe.Video()->FrameRate, 10);
        EXPECT_EQ(probe.Video()->Width, 64);
    }
}

// An existing output is replaced only with -y; -n never replaces it; with
// neither, a terminal is asked and anything else is refused with exit 1,
// the file left as it was.
TEST_F(MovrelCli, NoSilentReplace)
{
    const QString video = Dir.filePath(QStringLiteral("out.mp4"));
    const QString pictures = Dir.filePath(QStringLiteral("pictures"));
    const QString frames = Dir.filePath(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(QDir().mkpath(frames));
    const QString picture = pictures + QStringLiteral("/in_2.png");
    const QString frame = frames + QStringLiteral("/0003.png");
    const QByteArray mine("the user's own file");
    struct Case {
        QStringList args;
        QString existing;
    };
    const Case cases[] = {
        {{"video", Gif, video}, video},
        {{"images", Gif, pictures}, picture},
        {{"frames", Gif, frames}, frame},
    };
    for (const Case& c : cases) {
        const std::string label = c.args.join(' ').toStdString();
        Write(c.existing, mine);
        for (const QString& option : {QString(), QStringLiteral("-n"), QStringLiteral("--no-overwrite")}) {
            const TRun r = Movrel(option.isEmpty() ? c.args : c.args + QStringList{option});
            EXPECT_EQ(r.ExitCode, 1) << label << " " << option.toStdString();
            EXPECT_TRUE(r.Err.contains(QStringLiteral("already exist"))) << r.Err.toStdString();
            EXPECT_TRUE(r.Err.contains(QStringLiteral("not overwritten"))) << r.Err.toStdString();
            EXPECT_EQ(Bytes(c.existing), mine) << label;
        }
        // On a terminal the question is asked: no keeps the file, yes replaces it.
        const QString command = Quoted(Tool) + QLatin1Char(' ') + [&] {
            QStringList q;
            for (const QString& a : c.args)
                q << Quoted(a);
            return q.join(' ');
        }();
        TRun t = OnTerminal(command, "n\n");
        EXPECT_EQ(t.ExitCode, 1) << label << t.Out.toStdString();
        EXPECT_TRUE(t.Out.contains(QStringLiteral("Overwrite? [y/N]"))) << t.Out.toStdString();
        EXPECT_EQ(Bytes(c.existing), mine) << label;
        t = OnTerminal(command, "y\n");
        EXPECT_EQ(t.ExitCode, 0) << label << t.Out.toStdString();
        EXPECT_NE(Bytes(c.existing), mine) << label;

        Write(c.existing, mine);
        const TRun r = Movrel(c.args + QStringList{QStringLiteral("-y")});
        EXPECT_EQ(r.ExitCode, 0) << label << r.Err.toStdString();
        EXPECT_NE(Bytes(c.existing), mine) << label;
    }
}

// Off a terminal only the result; --progress gives key=value blocks on
// standard output (the result then on standard error); -q only errors; on
// a terminal one line on standard error, rewritten in place.
TEST_F(MovrelCli, ProgressAsPeopleAndProgramsExpectIt)
{
    const QString video = Dir.filePath(QStringLiteral("v.mkv"));
    TRun r = Movrel({"video", Gif, video});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.startsWith(QStringLiteral("wrote %1 (").arg(video))) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.endsWith(QStringLiteral(" bit/s)\n"))) << r.Out.toStdString();
    EXPECT_EQ(r.Out.count(QLatin1Char('\n')), 1) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();

    r = Movrel({"video", Gif, video, "-y", "-q"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Out.isEmpty() && r.Err.isEmpty()) << r.Out.toStdString() << r.Err.toStdString();

    r = Movrel({"images", Gif, Dir.filePath(QStringLiteral("p")), "--progress"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QLatin1Char('='))) << line.toStdString();
    EXPECT_EQ(lines.back(), QStringLiteral("progress=end"));
    EXPECT_TRUE(lines.contains(QStringLiteral("total_frames=4")));
    EXPECT_TRUE(lines.contains(QStringLiteral("frame=4")));
    EXPECT_TRUE(lines.contains(QStringLiteral("percent=100")));
    EXPECT_EQ(r.Err, QStringLiteral("wrote 4 pictures to %1/\n").arg(Dir.filePath(QStringLiteral("p"))));

    // A GIF long enough for several reports.
    const QString longGif = Dir.filePath(QStringLiteral("long.gif"));
    ASSERT_TRUE(WriteSmallGif(longGif, 60));
    const TRun t = OnTerminal(Quoted(Tool) + " video --timing exact " + Quoted(longGif) + " " + Quoted(Dir.filePath("t.mp4")));
    EXPECT_EQ(t.ExitCode, 0) << t.Out.toStdString();
    EXPECT_TRUE(t.Out.contains(QStringLiteral("frame 150 of 150"))) << t.Out.toStdString();
    EXPECT_TRUE(t.Out.contains(QStringLiteral("\r"))) << t.Out.toStdString();
    EXPECT_TRUE(t.Out.contains(QStringLiteral("\033[K"))) << t.Out.toStdString();
    EXPECT_EQ(t.Out.count(QStringLiteral("\n")), 1) << "one line of progress, then the result: " << t.Out.toStdString();
    EXPECT_TRUE(t.Out.contains(QStringLiteral("wrote "))) << t.Out.toStdString();
}

// "-" as input: the GIF (or a picture) comes through a pipe.
TEST_F(MovrelCli, InputFromAPipe)
{
    const QString video = Dir.filePath(QStringLiteral("piped.mp4"));
    TRun r = Movrel({"video", "--timing=frame", "-", video}, Gif);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const ProbeResult probe = ProbeVideo(video.toStdString());
    ASSERT_TRUE(probe.Ok && probe.Video()) << probe.Error;
    EXPECT_EQ(probe.Video()->Frames, 8);

    r = Movrel({"images", "-", Dir.filePath(QStringLiteral("seq"))}, Gif);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(QStringLiteral("seq/stdin_1.png"))));

    // Nothing or no picture on the pipe: a clear refusal.
    const QString empty = Dir.filePath(QStringLiteral("empty"));
    Write(empty, QByteArray());
    r = Movrel({"video", "-", Dir.filePath(QStringLiteral("x.mp4"))}, empty);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("standard input is empty"))) << r.Err.toStdString();
    Write(empty, "no picture at all");
    r = Movrel({"video", "-", Dir.filePath(QStringLiteral("x.mp4"))}, empty);
    EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("x.mp4"))));
}

// File names are bytes: names that are not UTF-8 are read and written as
// they are, and reported so.
TEST_F(MovrelCli, NamesThatAreNotUtf8)
{
    const std::string dir = QFile::encodeName(Dir.path()).toStdString();
    const std::string in = dir + "/in\xff.gif";
    ASSERT_EQ(std::rename(QFile::encodeName(Gif).constData(), in.c_str()), 0);
    // The shell passes the bytes through.
    const QString script = QStringLiteral("cd %1 && %2 video \"$(printf 'in\\377.gif')\" \"$(printf 'out\\376.mp4')\" && "
                                          "%2 frames \"$(printf 'in\\377.gif')\" \"$(printf 'fr\\375')\"")
                               .arg(Quoted(Dir.path()), Quoted(Tool));
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    ASSERT_TRUE(p.waitForFinished(WaitMs));
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const std::string video = dir + "/out\xfe.mp4";
    EXPECT_TRUE(out.contains(QByteArray::fromStdString("wrote " + video + " "))) << out.toStdString();
    struct stat st = {};
    EXPECT_EQ(::stat(video.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    EXPECT_EQ(::stat((dir + "/fr\xfd/0004.png").c_str(), &st), 0);
    const QStringList names = QDir(Dir.path()).entryList(QDir::Files);
    EXPECT_FALSE(names.join(' ').contains(QChar(0xFFFD))) << "no name written with a replacement character";
    // QDir cannot remove what it cannot name.
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("rm -rf %1/*").arg(Quoted(Dir.path()))});
}

// "wrote N pictures" counts what this run wrote: not other files with the
// prefix, not earlier pictures; frames never writes over its own input.
TEST_F(MovrelCli, CountsWhatTheRunWroteAndKeepsItsInput)
{
    const QString out = Dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    for (const char* other : {"x_old.png", "x_notes.txt", "x_12.jpg", "x_9.png"})
        Write(out + QLatin1Char('/') + QLatin1String(other), "other");
    TRun r = Movrel({"images", Gif, out, "--prefix", "x_"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("wrote 4 pictures to %1/\n").arg(out));
    r = Movrel({"images", Gif, out, "--prefix=x_", "-y"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("wrote 4 pictures to %1/\n").arg(out)) << "written again, counted once";
    EXPECT_EQ(Bytes(out + QStringLiteral("/x_9.png")), QByteArray("other"));

    // The input named as one of the pictures frames would write.
    const QString frames = Dir.filePath(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkpath(frames));
    const QString input = frames + QStringLiteral("/0002.png");
    ASSERT_TRUE(QFile::copy(Gif, input));
    const QByteArray before = Bytes(input);
    for (const QStringList& extra : {QStringList{}, QStringList{"-y"}}) {
        r = Movrel(QStringList{"frames", input, frames} + extra);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains(QStringLiteral("The output file is the input file"))) << r.Err.toStdString();
        EXPECT_EQ(Bytes(input), before);
    }
}

// --------------------------------------------------------- several inputs ---
// With --output-dir every input is converted, several at once: a file that
// fails gets one line on standard error and does not stop the others; the
// exit status is 0 only when every output was written.
TEST_F(MovrelCli, SeveralInputsAndOneFailing)
{
    const QString broken = Dir.filePath(QStringLiteral("broken.gif"));
    Write(broken, "GIF89a broken");
    QStringList gifs;
    for (const char* name : {"one.gif", "two.gif", "three.gif"}) {
        gifs << Dir.filePath(QLatin1String(name));
        ASSERT_TRUE(WriteSmallGif(gifs.back(), 6));
    }
    struct Case {
        QString Name;
        QStringList Args; // before the inputs
        QString Ext;      // of each output; "" for pictures
    };
    const Case cases[] = {
        {"videos", {"video"}, ".mp4"},
        {"videos, one at a time", {"video", "--jobs", "1"}, ".mp4"},
        {"videos as AVI, three at once", {"video", "--format", "avi", "--jobs=3"}, ".avi"},
        {"pictures", {"images"}, ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        const QString out = Dir.filePath(QStringLiteral("batch%1").arg(round++));
        QStringList inputs = {gifs[0], broken, gifs[1], gifs[2]};
        // All written: exit 0, a result line each, nothing on standard error.
        TRun r = Movrel(c.Args + QStringList{gifs[0], gifs[1], "--output-dir", out});
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_EQ(r.Err, QString());
        EXPECT_EQ(r.Out.count(QStringLiteral("wrote ")), 2) << r.Out.toStdString();
        // One failing among them.
        r = Movrel(c.Args + inputs + QStringList{"--output-dir", out, "-y"});
        EXPECT_EQ(r.ExitCode, 1);
        const QStringList errors = r.Err.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(errors.size(), 2) << r.Err.toStdString();
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("movrel: %1: ").arg(broken))) << errors[0].toStdString();
        EXPECT_TRUE(errors[1].contains(QStringLiteral("1 of 4"))) << errors[1].toStdString();
        EXPECT_EQ(r.Out.count(QStringLiteral("wrote ")), 3) << r.Out.toStdString();
        for (const QString& gif : gifs) {
            const QString name = QFileInfo(gif).completeBaseName();
            if (c.Ext.isEmpty()) {
                for (int i = 1; i <= 6; ++i)
                    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("%1/%2_%3.png").arg(out, name).arg(i)))
                        << name.toStdString();
            } else {
                const ProbeResult p = ProbeVideo((out + QLatin1Char('/') + name + c.Ext).toStdString());
                ASSERT_TRUE(p.Ok) << name.toStdString() << ": " << p.Error;
                EXPECT_EQ(p.Video()->Width, 32);
            }
        }
        // Nothing of the broken one, and no part file anywhere.
        for (const QString& f : QDir(out).entryList(QDir::Files | QDir::Hidden)) {
            EXPECT_FALSE(f.startsWith(QStringLiteral("broken"))) << f.toStdString();
            EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << f.toStdString();
        }
        // Existing outputs without -y: those fail, one line each, the others are written.
        const QString fresh = Dir.filePath(QStringLiteral("fresh%1.gif").arg(round));
        ASSERT_TRUE(WriteSmallGif(fresh, 3));
        r = Movrel(c.Args + QStringList{gifs[0], fresh, "--output-dir", out});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.startsWith(QStringLiteral("movrel: %1: ").arg(gifs[0]))) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QStringLiteral("not overwritten"))) << r.Err.toStdString();
        EXPECT_EQ(r.Out.count(QStringLiteral("wrote ")), 1) << r.Out.toStdString();
    }
}

// The several-input form's command line: inputs that would write the same
// output (standard input among them), standard input twice, a prefix for several inputs, a bad number
// of jobs, several inputs without a folder; the one-input forms as before.
TEST_F(MovrelCli, SeveralInputsOnTheCommandLine)
{
    const QString other = Dir.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(other));
    const QString twin = other + QStringLiteral("/in.gif");
    ASSERT_TRUE(WriteSmallGif(twin, 2));
    const QString out = Dir.filePath(QStringLiteral("o"));
    struct Case {
        QStringList Args;
        QString Error;
    };
    const Case cases[] = {
        {{"video", Gif, twin, "--output-dir", out}, "would both write"},
        {{"images", Gif, twin, "--output-dir", out}, "would both write"},
        {{"video", "-", "-", "--output-dir", out}, "standard input"},
        {{"images", "-", "-", "--output-dir", out}, "standard input (-) can be read once"},
        // Standard input is written as stdin.EXT, the name a file may have.
        {{"video", "-", Dir.filePath("stdin.gif"), "--output-dir", out}, "would both write " + out + "/stdin.mp4"},
        {{"images", Gif, Dir.filePath("x.gif"), "--output-dir", out, "--prefix", "p"}, "--prefix"},
        {{"video", Gif, "--output-dir", out, "--jobs", "0"}, "jobs"},
        {{"video", Gif, twin, out + "/x.mp4"}, "--output-dir"},
        {{"video", "--output-dir", out}, "needs IN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun r = Movrel(c.Args);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_TRUE(r.Err.contains(c.Error)) << r.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // One input with a folder: named after the input.
    const TRun r = Movrel({"video", Gif, "--output-dir", out, "--format", "mkv"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("wrote %1/in.mkv (MKV, H264, 25 fps, 64000 bit/s)\n").arg(out));
}

// A signal stops every running task: the outputs are not written, no part
// file is left, and the exit status tells the signal.
TEST_F(MovrelCli, SignalStopsTheWholeBatch)
{
    QStringList inputs;
    for (int i = 0; i < 4; ++i) {
        inputs << Dir.filePath(QStringLiteral("long%1.gif").arg(i));
        GifSpec spec = Screen(160, 120);
        for (int f = 0; f < 1500; ++f)
            spec.frames.push_back(SolidFrame((f * 3) % 140, (f * 2) % 100, 20, 20, static_cast<uint8_t>(2 + f % 5), 4));
        ASSERT_TRUE(WriteGif(inputs.back().toStdString(), spec));
    }
    const QString out = Dir.filePath(QStringLiteral("stopped"));
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(Tool, QStringList{"video"} + inputs + QStringList{"--output-dir", out, "--jobs", "4", "--progress"});
    ASSERT_TRUE(p.waitForStarted(WaitMs));
    // Stopped once every task runs: the progress values count four files.
    QByteArray seen;
    while (!seen.contains("frame=") || !seen.contains("files_total=4")) {
        if (!p.waitForReadyRead(WaitMs))
            break;
        seen += p.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(WaitMs));
    EXPECT_EQ(p.exitCode(), 128 + SIGINT);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("stopped by signal")));
    const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : left)
        EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << "a part file: " << f.toStdString();
    EXPECT_LT(left.size(), 4) << "stopped before all were written";
}

// The new formats from their extensions, with their own options: WebM,
// WebP at a quality, APNG, AV1 into MKV, and a file-size target (k and M).
TEST_F(MovrelCli, ModernOutputs)
{
    GifSpec spec = Screen(96, 72);
    for (int i = 0; i < 6; ++i)
        spec.frames.push_back(SolidFrame(i * 8, i * 6, 40, 30, static_cast<uint8_t>(2 + i % 5), 10 + i, 0, 7));
    const QString gif = Dir.filePath(QStringLiteral("moving.gif"));
    ASSERT_TRUE(WriteGif(gif.toStdString(), spec));
    struct Case {
        QStringList Args;
        QString Out;
        QString Said;
    } cases[] = {
        {{}, "a.webm", "(WebM, VP9, 25 fps, "},
        {{"--quality", "70"}, "a.webp", "(WebP, quality 70)"},
        {{}, "a.apng", "(APNG, lossless)"},
        {{"--codec", "av1"}, "a.mkv", "(MKV, AV1, 25 fps, "},
        {{"--target-size", "60k"}, "b.mp4", " bytes for 60000)"},
        {{"--target-size", "0.05M", "--codec", "AV1"}, "b.webm", " bytes for 50000)"},
    };
    for (const Case& c : cases) {
        const QString out = Dir.filePath(c.Out);
        const TRun r = Movrel(QStringList{"video", gif, out} + c.Args);
        EXPECT_EQ(r.ExitCode, 0) << c.Out.toStdString() << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Out.contains(c.Said)) << r.Out.toStdString();
        EXPECT_TRUE(QFileInfo::exists(out));
        if (c.Said.contains(QLatin1String("bytes for")))
            EXPECT_LE(QFileInfo(out).size(), c.Said.mid(11, 5).toLongLong());
    }
}
