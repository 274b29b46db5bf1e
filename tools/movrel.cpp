// movrel: the engine's command-line tool. It uses only the engine's public
// header. One function per command; main only dispatches.
//
//   movrel -h | --help | -V | --version
//   movrel COMMAND [options] ARGS...      (movrel COMMAND --help for each)
//
// Conventions: options anywhere among the arguments, "--name=value" as
// "--name value", "--" ends the options, "-" as input is standard input.
// Exit status 0 done, 1 the conversion failed or was refused, 2 a bad
// command line, 128 + N stopped by signal N.
#include "Movrel.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QStringList>

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kFramesFrameRate = 25;

// ------------------------------------------------------------- names ---
// File names are bytes: the arguments reach the parser through
// ArgumentText, and what it hands back becomes bytes again through
// ArgumentBytes, so any name round-trips.

// Name made absolute against the current folder, "." and ".." resolved by
// their names (as the shell shows paths), bytes kept as they are.
std::string AbsoluteName(const std::string& Name)
{
    std::string path = Name;
    if (path.empty() || path[0] != '/') {
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        path = std::string(cwd ? cwd.get() : ".") + "/" + path;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string clean;
    for (const std::string& p : parts)
        clean += "/" + p;
    return clean.empty() ? "/" : clean;
}

std::string BaseName(const std::string& Path)
{
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The extension of the file name without its dot, lower case; "" for none.
std::string Suffix(const std::string& Path)
{
    const std::string name = BaseName(Path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : LowerCase(name.substr(dot + 1));
}

// The name without folder and without its last extension ("a.b.gif": "a.b").
std::string CompleteBaseName(const std::string& Path)
{
    const std::string name = BaseName(Path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool Exists(const std::string& Path)
{
    struct stat st = {};
    return ::lstat(Path.c_str(), &st) == 0;
}

// ------------------------------------------------------------ numbers ---
// A whole decimal number filling Text and within [Min, Max]; false otherwise
// (std::atoi gives no error and is undefined for a number out of its range).
bool ParseInt(const std::string& Text, long Min, long Max, int& Value)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(Text.c_str(), &end, 10);
    if (Text.empty() || *end || errno == ERANGE || v < Min || v > Max)
        return false;
    Value = static_cast<int>(v);
    return true;
}

// Parses an RRGGBB (or #RRGGBB) colour into 0x00BBGGRR; false when malformed.
bool ParseColour(const std::string& Text, TColor& Colour)
{
    const std::string hex = !Text.empty() && Text[0] == '#' ? Text.substr(1) : Text;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
    Colour = static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
    return true;
}

// ------------------------------------------------------------ formats ---
// A format's number (any row of the engine's table) or an extension (the
// format the table gives it, as the program does); -1 for neither.
int FormatFromText(const std::string& Text)
{
    if (!Text.empty() && Text.find_first_not_of("0123456789") == std::string::npos) {
        int f = -1;
        return ParseInt(Text, 0, VideoFormatCount - 1, f) && IsVideoFormat(f) ? f : -1;
    }
    const TVideoFormat f = FormatOfExtension(Text.empty() || Text[0] == '.' ? Text : "." + Text);
    return f == vfNone ? -1 : f;
}

// -------------------------------------------------------- command line ---
struct TOptionSpec {
    QStringList Names;       // short name first
    QString ValueName;       // "" for a switch
    QString Help;            // lines after the first are indented
};

const TOptionSpec kHelpOption{{"h", "help"}, "", "print this text and end"};
const TOptionSpec kOverwriteOption{{"y", "overwrite"}, "", "replace an existing output without asking"};
const TOptionSpec kNoOverwriteOption{{"n", "no-overwrite"}, "", "never replace an existing output (exit 1 instead)"};
const TOptionSpec kQuietOption{{"q", "quiet"}, "", "print only errors"};
const TOptionSpec kProgressOption{
    {"progress"}, "", "print the progress as key=value lines on standard output (frame, total_frames,\n"
                      "fps, percent, elapsed, time_left, then progress=continue or progress=end)"};
const TOptionSpec kBackgroundOption{{"background"}, "auto|RRGGBB", "canvas colour; default the GIF's own"};
const TOptionSpec kJobsOption{{"jobs"},
                              "N",
                              "with --output-dir: files converted at once; default as many as the cores\n"
                              "and the memory serve"};
const TOptionSpec kVideoBackgroundOption{
    {"background"}, "auto|RRGGBB",
    "canvas colour; default auto: the GIF's own, and a transparent GIF stays\n"
    "transparent where the format keeps it (WebM with VP9, WebP, APNG); a colour\n"
    "flattens it onto that colour"};

struct TCommand {
    const char* Name;
    const char* Synopsis;    // after "movrel NAME "
    const char* Batch;       // the synopsis of the form for several inputs; "" none
    const char* Description;
    std::vector<TOptionSpec> Options;
    int (*Run)(const QCommandLineParser& Args);
};

QString OptionLabel(const TOptionSpec& O)
{
    QStringList names;
    for (const QString& n : O.Names)
        names << (n.size() == 1 ? "-" + n : "--" + n);
    QString label = names.join(", ");
    if (!O.ValueName.isEmpty())
        label += " " + O.ValueName;
    return O.Names.first().size() == 1 ? label : "    " + label;
}

std::string OptionsHelp(const std::vector<TOptionSpec>& Options)
{
    int width = 0;
    for (const TOptionSpec& o : Options)
        width = std::max(width, int(OptionLabel(o).size()));
    QString text;
    for (const TOptionSpec& o : Options) {
        const QString indent(width + 4, QLatin1Char(' '));
        text += "  " + OptionLabel(o).leftJustified(width) + "  "
                + QString(o.Help).replace("\n", "\n" + indent) + "\n";
    }
    return ArgumentBytes(text);
}

int CmdFrames(const QCommandLineParser& Args);
int CmdVideo(const QCommandLineParser& Args);
int CmdImages(const QCommandLineParser& Args);

std::string FormatsHelp()
{
    std::string text = "formats (--format takes the number or the extension):\n";
    for (TVideoFormat format : OfferedFormats()) {
        const TVideoFormatInfo f = VideoFormatInfo(format);
        std::string notes;
        if (f.FrameRates.size() == 1)
            notes = f.FrameRates[0] + " fps only";
        else if (HasPictureTiming(format))
            notes = "each picture its own delay; no music";
        if (f.VideoCodecs.size() > 1) {
            std::string codecs;
            for (const std::string& c : f.VideoCodecs)
                codecs += (codecs.empty() ? "" : ", ") + c;
            notes += (notes.empty() ? "" : "; ") + std::string("--codec ") + codecs;
        }
        std::string alpha;   // the encoders that keep transparency, when not all do
        bool all = true;
        for (const std::string& c : f.VideoCodecs) {
            if (CarriesAlpha(format, c))
                alpha += (alpha.empty() ? "" : ", ") + c;
            else
                all = false;
        }
        if (!alpha.empty())
            notes += (notes.empty() ? "" : "; ") + std::string("keeps transparency") + (all ? "" : " with " + alpha);
        text += "  " + std::to_string(f.Format) + std::string(f.Format < 10 ? 3 : 2, ' ') + f.Ext
                + std::string(6 - std::min<size_t>(5, f.Ext.size()), ' ') + f.Description
                + (notes.empty() ? std::string() : " (" + notes + ")") + "\n";
    }
    return text;
}

const std::vector<TCommand>& Commands()
{
    // clang-format off
    static const std::vector<TCommand> commands = {
        {"video", "IN OUT [options]", "IN... --output-dir DIR [--jobs N] [options]",
         "converts IN (an animated GIF, or a BMP, JPEG or PNG picture; - reads it from standard input)\n"
         "into the video file OUT, the way the program's batch does; with --output-dir, every IN into\n"
         "DIR/NAME.EXT (NAME: IN's name without its extension), several at once",
         {{{"format"}, "N|ext", "format number or extension (see below); default: from OUT's extension,\n"
                                "with --output-dir mp4"},
          {{"output-dir"}, "DIR", "write the video of every IN into DIR (made when missing)"},
          kJobsOption,
          {{"size"}, "WxH|original", "frame size (rounded up to multiples of 4); default original"},
          {{"fps"}, "N", "frame rate; default 25 (MPEG-2: its own rate, the only one taken)"},
          {{"bitrate"}, "N[k]", "video bit rate in bit/s; default the format's suggestion"},
          {{"target-size"}, "SIZE[k|M]", "fit the file in SIZE bytes (k: 1000, M: 1000000): the bit rate (WebP: the\n"
                                         "quality) follows from the length, the music counted; the file lands\n"
                                         "within 60-100 % of SIZE, encoded again where the first try does not"},
          {{"codec"}, "NAME", "video encoder (H264, MPEG4, XVID, WMV2, FLV, MPEG2, VP9, ...; see below)"},
          {{"quality"}, "N", "WebP: quality 1-100, 100 lossless (the default)"},
          {{"speed"}, "X", "playback speed factor; default 1"},
          {{"loops"}, "N", "extra replays of the whole GIF"},
          {{"duration"}, "T", "output length, seconds or hh:mm:ss.zzz (wins over --loops)"},
          {{"timing"}, "exact|frame", "exact: the video lasts as long as the GIF plays (default);\n"
                                      "frame: each GIF frame rounded to whole video frames"},
          kVideoBackgroundOption,
          {{"music"}, "FILE", "background music (MP3, WAV, WMA, ...), repeated to the video's length"},
          {{"music-once"}, "", "play the music once; its track ends early when it is shorter"},
          kOverwriteOption, kNoOverwriteOption, kQuietOption, kProgressOption, kHelpOption},
         CmdVideo},
        {"images", "IN OUTDIR [options]", "IN... --output-dir DIR [--jobs N] [options]",
         "writes every frame of IN (an animated GIF; a still picture gives one; - reads it from\n"
         "standard input) as OUTDIR/PREFIX01.png, PREFIX02.png, ... (numbered over all frames); with\n"
         "--output-dir, the pictures of every IN into DIR, each IN with its own prefix, several at once",
         {{{"format"}, "bmp|jpeg|png", "picture format; default png"},
          {{"output-dir"}, "DIR", "write the pictures of every IN into DIR (made when missing)"},
          kJobsOption,
          {{"quality"}, "N", "JPEG quality 1-100; default 90"},
          {{"prefix"}, "P", "file name prefix; default IN's name and \"_\" (\"stdin_\" for -)"},
          kBackgroundOption, kOverwriteOption, kNoOverwriteOption, kQuietOption, kProgressOption, kHelpOption},
         CmdImages},
        {"frames", "IN.gif OUTDIR", "",
         "writes the composed picture of every frame as OUTDIR/0001.png, 0002.png, ... and prints per\n"
         "frame: index (0-based), left, top, width, height, delay (hundredths), disposal, video frames\n"
         "at 25 fps",
         {kOverwriteOption, kNoOverwriteOption, kHelpOption},
         CmdFrames},
    };
    // clang-format on
    return commands;
}

const char* const kExitStatus =
    "exit status: 0 done, 1 the conversion failed or an output was not replaced, 2 bad command line,\n"
    "128 + N stopped by signal N\n";

std::string CommandHelp(const TCommand& C)
{
    std::string text = std::string("usage: movrel ") + C.Name + " " + C.Synopsis + "\n";
    if (*C.Batch)
        text += std::string("       movrel ") + C.Name + " " + C.Batch + "\n";
    text += std::string(C.Description) + "\n" + "options:\n" + OptionsHelp(C.Options);
    if (std::strcmp(C.Name, "video") == 0)
        text += FormatsHelp();
    text += "An existing output is replaced only with -y; with neither -y nor -n the question is asked\n"
            "on a terminal, and elsewhere the output is kept and the command fails.\n";
    if (*C.Batch)
        text += "With --output-dir a file that fails does not stop the others: each failed file gets one\n"
                "line on standard error, and the exit status is 0 only when every output was written.\n";
    return text + kExitStatus;
}

std::string MainHelp()
{
    std::string text = "usage: movrel COMMAND [options] ARGS...\n"
                       "       movrel COMMAND --help\n"
                       "       movrel -h | --help | -V | --version\n"
                       "The conversion engine of Pelova on the command line. Commands:\n";
    for (const TCommand& c : Commands()) {
        text += std::string("  movrel ") + c.Name + " " + c.Synopsis + "\n";
        if (*c.Batch)
            text += std::string("  movrel ") + c.Name + " " + c.Batch + "\n";
    }
    text += "Run movrel COMMAND --help for its options.\n";
    return text + kExitStatus;
}

std::string VersionText()
{
    std::string text = "movrel " + MovrelVersion() + "\n";
    for (const auto& [name, version] : LibraryVersions())
        text += name + " " + version + "\n";
    return text;
}

// A bad command line: the reason and where to read more, exit status 2.
int BadCommandLine(const std::string& Command, const std::string& Reason)
{
    std::string text = Reason;
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    std::fprintf(stderr, "movrel%s: %s\nusage: see 'movrel%s --help'\n", Command.empty() ? "" : (" " + Command).c_str(),
                 text.c_str(), Command.empty() ? "" : (" " + Command).c_str());
    return 2;
}

std::string Value(const QCommandLineParser& Args, const char* Name)
{
    return ArgumentBytes(Args.value(QString::fromLatin1(Name)));
}

// ----------------------------------------------------------- replacing ---
enum class TReplace { Ask, Always, Never };

TReplace ReplaceMode(const QCommandLineParser& Args)
{
    if (Args.isSet("overwrite"))
        return TReplace::Always;
    if (Args.isSet("no-overwrite"))
        return TReplace::Never;
    return TReplace::Ask;
}

bool IsTerminal(int Fd)
{
    return ::isatty(Fd) == 1;
}

// Asks on the terminal whether What (the outputs that exist) may be
// replaced; true for an answer starting with y.
bool AskOverwrite(const std::string& What)
{
    std::fprintf(stderr, "movrel: %s. Overwrite? [y/N] ", What.c_str());
    std::fflush(stderr);
    char answer[64] = {};
    return std::fgets(answer, sizeof answer, stdin) && (answer[0] == 'y' || answer[0] == 'Y');
}

// Whether the existing outputs (one file, or Count pictures of which First is
// one) may be replaced: -y yes, -n no, else the question on a terminal, and
// no without one. A refusal is reported here.
bool MayReplace(TReplace Mode, const std::string& First, size_t Count)
{
    if (Count == 0 || Mode == TReplace::Always)
        return true;
    const std::string what = Count == 1 ? "'" + First + "' already exists"
                                        : std::to_string(Count) + " of the pictures already exist ('" + First + "', ...)";
    if (Mode == TReplace::Ask && IsTerminal(STDIN_FILENO) && IsTerminal(STDERR_FILENO)) {
        if (AskOverwrite(what))
            return true;
        std::fprintf(stderr, "movrel: not overwritten\n");
        return false;
    }
    std::fprintf(stderr, "movrel: %s; not overwritten (%s)\n", what.c_str(),
                 Mode == TReplace::Never ? "-n" : "give -y to replace it");
    return false;
}

// ------------------------------------------------------ standard input ---
// The GIF or picture read from standard input into an unnamed temporary file
// (the engine reads its input more than once and seeks in it); the name the
// engine opens is that of the open file, and the file is gone with this
// process whatever way it ends.
class TSpooledInput {
public:
    ~TSpooledInput()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    // False with the reason in Error.
    bool Read(std::string& Error)
    {
        if (IsTerminal(STDIN_FILENO)) {
            Error = "standard input is a terminal; pipe a GIF into it or name a file";
            return false;
        }
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir = tmp && *tmp ? tmp : "/tmp";
        FFd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (FFd < 0) {
            std::string name = dir + "/movrel-stdin-XXXXXX";
            FFd = ::mkostemp(name.data(), O_CLOEXEC);
            if (FFd >= 0)
                ::unlink(name.c_str());
        }
        if (FFd < 0) {
            Error = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
            return false;
        }
        std::vector<char> buffer(1 << 16);
        int64_t total = 0;
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Error = std::string("cannot read standard input: ") + std::strerror(errno);
                return false;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(FFd, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    Error = "cannot keep standard input in " + dir + ": " + std::strerror(errno);
                    return false;
                }
                done += w;
            }
            total += n;
        }
        if (total == 0) {
            Error = "standard input is empty";
            return false;
        }
        return true;
    }
    std::string Name() const { return "/proc/self/fd/" + std::to_string(FFd); }

private:
    int FFd = -1;
};

// The input named on the command line: a file made absolute, or "-".
struct TInput {
    std::string Name;      // what the engine opens
    std::string Shown;     // what messages name
    bool Standard = false;
};

bool OpenInput(const std::string& Arg, TSpooledInput& Spool, TInput& Input, std::string& Error)
{
    if (Arg != "-") {
        Input.Name = AbsoluteName(Arg);
        Input.Shown = Input.Name;
        return true;
    }
    if (!Spool.Read(Error))
        return false;
    Input.Name = Spool.Name();
    Input.Shown = "standard input";
    Input.Standard = true;
    return true;
}

// Text with the name the engine opened for standard input as "standard input".
std::string Shown(std::string Text, const TInput& Input)
{
    if (!Input.Standard)
        return Text;
    for (size_t at = Text.find(Input.Name); at != std::string::npos;
         at = Text.find(Input.Name, at + Input.Shown.size()))
        Text.replace(at, Input.Name.size(), Input.Shown);
    return Text;
}

// ------------------------------------------------------------ progress ---
// How far a task is: one line on a terminal updated in place (standard
// error), key=value lines for programs (standard output), or nothing.
class TProgress {
public:
    TProgress(bool Line, bool Values, int TotalFrames, const char* Unit)
        : FLine(Line), FValues(Values), FTotal(TotalFrames), FUnit(Unit)
    {
        FClock.start();
    }

    void Report(int Percent)
    {
        FPercent = std::clamp(Percent, 0, 100);
        if (FLine) {
            std::fprintf(stderr, "\r%s\033[K", Text().c_str());
            std::fflush(stderr);
            FLineShown = true;
        }
        if (FValues)
            WriteValues(false);
    }

    // Files done of Total: shown beside the percent when there are several.
    void SetFiles(int Done, int Total)
    {
        FFilesDone = Done;
        FFilesTotal = Total;
    }

    // The end of the task: the terminal line goes, the values end.
    void Finish(bool Done)
    {
        if (FLineShown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
        if (FValues) {
            if (Done)
                FPercent = 100;
            WriteValues(true);
        }
    }

private:
    double Seconds() const { return FClock.elapsed() / 1000.0; }
    int Frame() const { return FTotal > 0 ? int(std::lround(FPercent / 100.0 * FTotal)) : 0; }
    double Fps() const { return Seconds() > 0 ? Frame() / Seconds() : 0; }
    // Seconds left, negative while not known.
    double Left() const { return FPercent > 0 && FPercent < 100 ? Seconds() * (100 - FPercent) / FPercent : FPercent == 100 ? 0 : -1; }

    static std::string Clock(double Seconds)
    {
        const long s = std::lround(Seconds);
        char text[32];
        if (s >= 3600)
            std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
        else
            std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
        return text;
    }

    std::string Text() const
    {
        char text[200];
        int n = std::snprintf(text, sizeof text, "%3d%%", FPercent);
        if (FFilesTotal > 1)
            n += std::snprintf(text + n, sizeof text - size_t(n), "  %d of %d files", FFilesDone, FFilesTotal);
        if (FTotal > 0)
            n += std::snprintf(text + n, sizeof text - size_t(n), "  %s %d of %d  %.1f fps", FUnit, Frame(), FTotal, Fps());
        if (Left() >= 0 && Seconds() >= 0.5)
            std::snprintf(text + n, sizeof text - size_t(n), "  %s left", Clock(Left()).c_str());
        return text;
    }

    void WriteValues(bool End) const
    {
        std::printf("frame=%d\ntotal_frames=%d\nfps=%.2f\npercent=%d\nelapsed=%.3f\n", Frame(), FTotal, Fps(),
                    FPercent, Seconds());
        if (FFilesTotal > 1)
            std::printf("files_done=%d\nfiles_total=%d\n", FFilesDone, FFilesTotal);
        if (Left() >= 0)
            std::printf("time_left=%.3f\n", Left());
        else
            std::printf("time_left=N/A\n");
        std::printf("progress=%s\n", End ? "end" : "continue");
        std::fflush(stdout);
    }

    bool FLine;
    bool FValues;
    int FTotal;
    const char* FUnit;
    int FPercent = 0;
    int FFilesDone = 0;
    int FFilesTotal = 1;
    bool FLineShown = false;
    QElapsedTimer FClock;
};

// Where the messages of a command go: quiet prints only errors, the result
// moves to standard error when standard output carries progress values.
struct TOutput {
    bool Quiet = false;
    bool Values = false;

    explicit TOutput(const QCommandLineParser& Args)
        : Quiet(Args.isSet("quiet")), Values(Args.isSet("progress"))
    {
    }
    bool Line() const { return !Quiet && IsTerminal(STDERR_FILENO); }
    void Result(const std::string& Text) const
    {
        if (Quiet)
            return;
        std::fprintf(Values ? stderr : stdout, "%s\n", Text.c_str());
        std::fflush(Values ? stderr : stdout);
    }
};

// ------------------------------------------------------------- running ---
// One task: pictures of a few hundred kilobytes are made and dropped for
// every frame; keeping freed memory in the heap instead of returning it to
// the system at once saves the system the work of clearing fresh pages again
// and again (a large part of the time of a picture sequence). Not for
// several tasks at once: each thread's heap would keep what its last task
// freed, and the batch would hold far more than its tasks use (1.6 GB
// instead of 0.9 GB for the benchmark's batch).
void KeepFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
}

struct TTaskResult {
    bool Done = false;    // the engine reported the task done
    std::string Error;    // the engine's error text
    bool Cancelled = false;
};

struct TRunResult {
    std::vector<TTaskResult> Tasks;
    int Signal = 0; // the signal that cancelled the run, 0 when none did
};

// Runs the tasks on the engine's worker, Jobs at once (0: the engine's
// choice), while this thread serves its messages. The engine replaces an
// output that appeared after the checks only when Replace allows it (else
// the task is skipped: neither done nor failed). Frames weighs each task in
// the progress of the whole.
TRunResult RunTasks(const std::vector<TConvertFlagV>& Tasks, TConvertMode Mode, int Jobs,
                    const std::function<bool(const std::string&)>& Replace, const std::vector<int>& Frames,
                    TProgress& Progress)
{
    TConfigFlagV config;
    SetConvertMessages(config);
    config.Mode = Mode;
    config.TasksAtOnce = Jobs;
    config.TempDir = IncludeTrailingPathDelimiter(QDir::tempPath().toStdString());
    // A folder of other FFmpeg builds, where one is put beside the tool.
    config.LibPath = IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath().toStdString())
                     + "resource/FFDLL/";
    config.OnOverwritePrompt = [Replace](const std::string& File) { return Replace(File) ? owOverwrite : owNo; };

    TRunResult result;
    result.Tasks.resize(Tasks.size());
    std::vector<int> percent(Tasks.size(), 0);
    double weight = 0;
    for (size_t i = 0; i < Tasks.size(); ++i)
        weight += i < Frames.size() ? std::max(Frames[i], 1) : 1;
    int files = 0;
    int lastPercent = -1;
    auto report = [&] {
        double done = 0;
        for (size_t i = 0; i < Tasks.size(); ++i)
            done += percent[i] * double(i < Frames.size() ? std::max(Frames[i], 1) : 1);
        const int whole = weight > 0 ? int(done / weight) : 0;
        if (whole != lastPercent) {
            lastPercent = whole;
            Progress.Report(whole);
        }
    };
    config.Handle = AllocateHWnd([&](uint32_t Msg, WPARAM W, LPARAM L) {
        if (Msg == WM_CONVERT_PROGRESS) {
            const size_t i = W & 0xFFFF;
            if (i < Tasks.size()) {
                percent[i] = static_cast<int>(L);
                report();
            }
        } else if (Msg == WM_CONVERT_TASKDONE && size_t(L) < Tasks.size()) {
            result.Tasks[size_t(L)].Done = true;
            percent[size_t(L)] = 100;
            Progress.SetFiles(++files, static_cast<int>(Tasks.size()));
            report();
        } else if (Msg == WM_CONVERT_ERROR && size_t(L) < Tasks.size()) {
            result.Tasks[size_t(L)].Error = reinterpret_cast<const char*>(W);
            result.Tasks[size_t(L)].Cancelled = IsUserCancel(W);
        }
    });

    std::vector<const TConvertFlagV*> list;
    for (const TConvertFlagV& t : Tasks)
        list.push_back(&t);
    if (Tasks.size() == 1)
        KeepFreedMemory();
    auto* thread = new TConvertThreadV(list, &config);
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // SIGINT and SIGTERM cancel every running task (the engine removes their
    // unfinished outputs); the caller then ends with 128 + the signal's number.
    const std::unique_ptr<QObject> quitSignals(HandleQuitSignals(
        {SIGINT, SIGTERM},
        [&](int Number) {
            result.Signal = Number;
            thread->Cancel(); // the worker ends the tasks; its end quits the loop
        },
        nullptr));
    Progress.SetFiles(0, static_cast<int>(Tasks.size()));
    thread->Resume();
    QCoreApplication::exec();
    delete thread;
    QCoreApplication::sendPostedEvents();
    DeallocateHWnd(config.Handle);
    Progress.Finish(files == static_cast<int>(Tasks.size()) && !result.Signal);
    return result;
}

// One line of text: the engine's texts may hold line breaks.
std::string OneLine(std::string Text)
{
    for (char& c : Text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return Text;
}

// --jobs: files converted at once; 0 (not given) leaves it to the engine.
bool JobsOption(const QCommandLineParser& Args, int& Jobs)
{
    Jobs = 0;
    if (!Args.isSet("jobs"))
        return true;
    if (ParseInt(Value(Args, "jobs"), 1, 1024, Jobs))
        return true;
    std::fprintf(stderr, "movrel: bad number of jobs %s (1-1024)\n", Value(Args, "jobs").c_str());
    return false;
}

// The outputs of several inputs that exist already: each may be replaced
// with -y, never with -n; with neither, one question on a terminal answers
// for all of them, and without one none is replaced. Returns whether they
// may be replaced.
bool MayReplaceAll(TReplace Mode, const std::vector<std::string>& Existing)
{
    if (Existing.empty() || Mode == TReplace::Always)
        return true;
    if (Mode == TReplace::Never || !IsTerminal(STDIN_FILENO) || !IsTerminal(STDERR_FILENO))
        return false;
    const std::string what = Existing.size() == 1
        ? "'" + Existing.front() + "' already exists"
        : std::to_string(Existing.size()) + " of the outputs already exist ('" + Existing.front() + "', ...)";
    return AskOverwrite(what);
}

// The inputs of a command with --output-dir: "-" at most once, and no two
// writing the same output (Outputs[i]: what Inputs[i] writes; "-" writes
// under a name of its own, which another input may share). False after a
// bad command line was reported.
bool CheckBatchInputs(const char* Command, const std::vector<std::string>& Inputs,
                      const std::vector<std::string>& Outputs)
{
    if (std::count(Inputs.begin(), Inputs.end(), "-") > 1) {
        BadCommandLine(Command, "standard input (-) can be read once");
        return false;
    }
    std::map<std::string, std::string> seen;
    for (size_t i = 0; i < Inputs.size(); ++i) {
        const auto [at, fresh] = seen.emplace(Outputs[i], Inputs[i]);
        if (!fresh) {
            BadCommandLine(Command, "'" + at->second + "' and '" + Inputs[i] + "' would both write " + Outputs[i]);
            return false;
        }
    }
    return true;
}

// The outcome of each job (Inputs[i] gave All[i]), in order: a failure on
// standard error, one line per failed input named as shown when there are
// Several (the single form says only why); a job done through Done(i). With
// several, how many of them (Things: "videos") failed. Returns the exit
// status: 1 when any failed.
template <class TJob, class TDone>
int ReportJobs(bool Several, const std::vector<TJob>& All, const std::vector<std::string>& Inputs, const char* Things,
               TDone Done)
{
    size_t failed = 0;
    for (size_t i = 0; i < All.size(); ++i) {
        const TJob& job = All[i];
        if (job.Failure.empty()) {
            Done(i);
            continue;
        }
        ++failed;
        if (Several)
            std::fprintf(stderr, "movrel: %s: %s\n",
                         job.Input.Shown.empty() ? Inputs[i].c_str() : job.Input.Shown.c_str(),
                         OneLine(job.Failure).c_str());
        else
            std::fprintf(stderr, "movrel: %s\n", job.Failure.c_str());
    }
    if (Several && failed > 0)
        std::fprintf(stderr, "movrel: %zu of %zu %s failed\n", failed, All.size(), Things);
    return failed > 0 ? 1 : 0;
}

// The layout of a GIF (frame sizes and delays, no pixels); nullptr when the
// file is no GIF or cannot be read (the engine then says why).
std::unique_ptr<TGIFImage> GifLayout(const std::string& FileName)
{
    if (ImageType(FileName) != IMAGE_TYPE_GIF)
        return nullptr;
    auto gif = std::make_unique<TGIFImage>();
    try {
        gif->LoadFromFile(FileName, TGIFLoadMode::Layout);
    } catch (const std::exception&) {
        return nullptr;
    }
    return gif;
}

// ------------------------------------------------------------- frames ---
// Writes Data as the file FileName through the engine's part file (locked
// while it is written, so that a sweep of the folder leaves it alone),
// renamed over FileName when complete. False with the reason in Error.
bool WriteWholeFile(const std::string& FileName, const QByteArray& Data, std::string& Error)
{
    try {
        ::WriteWholeFile(FileName, Data.constData(), static_cast<size_t>(Data.size()));
        return true;
    } catch (const std::exception& e) {
        // The engine's text names the file and ends in the system's reason.
        const std::string text = e.what();
        Error = text.substr(text.find_last_of('\n') + 1);
        return false;
    }
}

// movrel frames IN.gif OUTDIR
int CmdFrames(const QCommandLineParser& Args)
{
    KeepFreedMemory();
    const QStringList names = Args.positionalArguments();
    if (names.size() != 2)
        return BadCommandLine("frames", "needs IN.gif and OUTDIR");
    TSpooledInput spool;
    TInput input;
    std::string problem;
    if (!OpenInput(ArgumentBytes(names[0]), spool, input, problem)) {
        std::fprintf(stderr, "movrel: %s\n", problem.c_str());
        return 1;
    }
    const std::string outDir = AbsoluteName(ArgumentBytes(names[1]));
    TGIFImage gif;
    gif.SetAnimate(false);
    gif.DrawOptions.Exclude(goAsync);
    gif.LoadFromFile(input.Name);
    const int count = gif.Images.Count();
    auto pictureName = [&](int Index) {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d.png", Index + 1);
        return outDir + name;
    };
    // The pictures never replace the input, and replace other files only
    // when allowed.
    std::vector<std::string> existing;
    for (int i = 0; i < count; ++i) {
        const std::string name = pictureName(i);
        if (SameFile(name, input.Name)) {
            std::fprintf(stderr, "movrel: The output file is the input file: %s\n", name.c_str());
            return 1;
        }
        if (Exists(name))
            existing.push_back(name);
    }
    if (!existing.empty() && !MayReplace(ReplaceMode(Args), existing.front(), existing.size()))
        return 1;
    if (!ForceDirectories(outDir)) {
        std::fprintf(stderr, "movrel: cannot create the folder %s\n", outDir.c_str());
        return 1;
    }
    const std::vector<int> counts = GifVideoFrameCounts(&gif, kFramesFrameRate, 1.0);
    const TColor back = gif.GetBackgroundColorEx();
    // One picture carried from frame to frame: each frame costs itself alone.
    // The pictures are encoded and written on a few threads meanwhile (fast
    // zlib level; PNG stays lossless).
    auto bmp = std::make_unique<TBitmap>(gif.Width(), gif.Height(), pf24bit);
    struct Writing {
        std::string Path;
        std::future<std::string> Error;   // "" when written
    };
    std::deque<Writing> writing;
    auto finishOldest = [&] {
        Writing w = std::move(writing.front());
        writing.pop_front();
        const std::string error = w.Error.get();
        if (error.empty())
            return true;
        std::fprintf(stderr, "movrel: cannot write %s: %s\n", w.Path.c_str(), error.c_str());
        return false;
    };
    for (int i = 0; i < count; ++i) {
        AdvancePreviewBmp(&gif, i, back, bmp.get());
        const std::string path = pictureName(i);
        QImage picture = bmp->Image().copy();
        writing.push_back({path, std::async(std::launch::async, [picture, path] {
                               QByteArray data;
                               QBuffer buffer(&data);
                               if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG", 90))
                                   return std::string("cannot encode the picture");
                               std::string error;
                               return WriteWholeFile(path, data, error) ? std::string() : error;
                           })});
        TGIFSubImage* s = gif.Images[i];
        std::printf("%d %d %d %d %d %d %d %d\n", i, s->GetBounds(1), s->GetBounds(2), s->GetBounds(3),
                    s->GetBounds(4), s->DelayEx(), s->DisposalEx(), counts[static_cast<size_t>(i)]);
        if (writing.size() >= 8 && !finishOldest())
            return 1;
    }
    bool ok = true;
    while (!writing.empty())
        ok = finishOldest() && ok;
    return ok ? 0 : 1;
}

// ------------------------------------------------------------ video ---
// The size a picture file gives, invalid when it cannot be read.
QSize PictureSize(const std::string& FileName)
{
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return QImageReader(&file).size();
}

// movrel video IN OUT [options]
// movrel video IN... --output-dir DIR [--jobs N] [options]
int CmdVideo(const QCommandLineParser& Args)
{
    const QStringList names = Args.positionalArguments();
    const bool toDir = Args.isSet("output-dir");
    if (toDir && names.isEmpty())
        return BadCommandLine("video", "needs IN");
    if (!toDir && names.size() != 2)
        return BadCommandLine("video",
                              names.size() < 2 ? "needs IN and OUT"
                                               : "takes one IN and one OUT (several INs need --output-dir DIR)");
    const std::string outArg = toDir ? std::string() : ArgumentBytes(names[1]);
    if (!toDir && outArg == "-")
        return BadCommandLine("video", "a video is written to a file: name OUT");
    int jobs = 0;
    if (!JobsOption(Args, jobs))
        return 2;
    TConvertFlagV task;
    task.ExactTiming = true; // the GIF's own timing unless --timing frame
    task.AutoBackground = true;
    task.OriginalSize = true;
    task.Speed = 1;
    task.MusicLoop = !Args.isSet("music-once");
    int format = -1, fps = 0, bitrate = 0;
    const auto bad = [](const std::string& What, const std::string& Text) {
        std::fprintf(stderr, "movrel: bad %s %s\n", What.c_str(), Text.c_str());
        return 2;
    };
    if (Args.isSet("format")) {
        format = FormatFromText(Value(Args, "format"));
        if (format < 0) {
            std::fprintf(stderr, "movrel: unknown format %s\n", Value(Args, "format").c_str());
            return 2;
        }
    }
    if (Args.isSet("size") && Value(Args, "size") != "original") {
        const std::string val = Value(Args, "size");
        int w = 0, h = 0;
        char rest = 0;
        if (std::sscanf(val.c_str(), "%dx%d%c", &w, &h, &rest) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192)
            return bad("size", val);
        task.OriginalSize = false;
        task.VideoConfig.Width = w;
        task.VideoConfig.Height = h;
    }
    if (Args.isSet("fps") && !ParseInt(Value(Args, "fps"), 1, 120, fps))
        return bad("frame rate", Value(Args, "fps"));
    if (Args.isSet("bitrate")) {
        const std::string val = Value(Args, "bitrate");
        double b = std::atof(val.c_str());
        if (!val.empty() && (val.back() == 'k' || val.back() == 'K'))
            b *= 1000;
        // Checked before the conversion: a double beyond int does not convert.
        if (!(b >= 1 && b <= INT32_MAX))
            return bad("bit rate", val);
        bitrate = static_cast<int>(b);
    }
    if (Args.isSet("target-size")) {
        if (Args.isSet("bitrate")) {
            std::fprintf(stderr, "movrel: --target-size and --bitrate exclude each other\n");
            return 2;
        }
        const std::string val = Value(Args, "target-size");
        char* end = nullptr;
        double bytes = val.empty() ? 0 : std::strtod(val.c_str(), &end);
        if (end && *end == 'k' && end[1] == '\0')
            bytes *= 1000;
        else if (end && *end == 'M' && end[1] == '\0')
            bytes *= 1000000;
        else if (!end || *end != '\0')
            bytes = 0;
        if (!(bytes >= 1000 && bytes <= 1e15))
            return bad("size", val + " (bytes, at least 1k; k and M suffixes)");
        task.TargetSize = static_cast<int64_t>(bytes);
    }
    if (Args.isSet("music"))
        task.MusicFile = AbsoluteName(Value(Args, "music"));
    if (Args.isSet("codec"))
        task.VideoConfig.VideoCodec = Value(Args, "codec");
    if (Args.isSet("speed")) {
        task.Speed = std::atof(Value(Args, "speed").c_str());
        if (!std::isfinite(task.Speed) || task.Speed <= 0)
            return bad("speed", Value(Args, "speed"));
    }
    if (Args.isSet("loops") && !ParseInt(Value(Args, "loops"), 0, INT32_MAX, task.LoopCount))
        return bad("loop count", Value(Args, "loops"));
    if (Args.isSet("duration")) {
        task.Duration = StrToPTS(Value(Args, "duration"));
        if (task.Duration <= 0)
            return bad("duration", Value(Args, "duration"));
    }
    if (Args.isSet("timing")) {
        const std::string val = Value(Args, "timing");
        if (val != "frame" && val != "exact") {
            std::fprintf(stderr, "movrel: bad timing %s (frame or exact)\n", val.c_str());
            return 2;
        }
        task.ExactTiming = val == "exact";
    }
    if (Args.isSet("background") && Value(Args, "background") != "auto") {
        if (!ParseColour(Value(Args, "background"), task.BackgroundColor))
            return bad("colour", Value(Args, "background"));
        task.AutoBackground = false;
    }
    // Several inputs are written as MP4 unless told otherwise; one OUT names its format.
    if (format < 0)
        format = FormatFromText(toDir ? std::string("mp4") : Suffix(outArg));
    if (format < 0) {
        std::fprintf(stderr, "movrel: give --format; the extension of %s names no format\n", outArg.c_str());
        return 2;
    }
    const TVideoFormatInfo info = VideoFormatInfo(static_cast<TVideoFormat>(format));
    // Animated pictures keep each GIF frame's own delay: no frame rate, no
    // bit rate and no sound apply to them; a quality applies to nothing else.
    const bool pictures = HasPictureTiming(format);
    if (pictures) {
        for (const char* option : {"fps", "bitrate", "music", "timing"})
            if (Args.isSet(option)) {
                std::fprintf(stderr, "movrel: --%s does not apply to %s: each picture keeps its own delay%s\n", option,
                             info.Description.c_str(), std::strcmp(option, "music") == 0 ? " and it has no sound" : "");
                return 2;
            }
    } else if (Args.isSet("quality")) {
        std::fprintf(stderr, "movrel: --quality applies to WebP only (a video takes --bitrate)\n");
        return 2;
    }
    task.ImageQuality = 100;
    if (Args.isSet("quality")) {
        const std::string val = Value(Args, "quality");
        int q = 0;
        if (!ParseInt(val, 1, 100, q))
            return bad("quality", val + " (1-100)");
        task.ImageQuality = static_cast<uint8_t>(q);
    }
    if (Args.isSet("codec")) {
        // The encoders the format offers, by the names the settings show.
        const TVideoEncoderInfo* wanted = FindVideoEncoder(task.VideoConfig.VideoCodec);
        bool offered = false;
        for (const std::string& c : info.VideoCodecs)
            offered = offered || (wanted && FindVideoEncoder(c) == wanted);
        if (!offered) {
            std::string list;
            for (const std::string& c : info.VideoCodecs)
                list += (list.empty() ? "" : ", ") + c;
            std::fprintf(stderr, "movrel: the %s format takes the encoders %s, not %s\n", info.Description.c_str(),
                         list.c_str(), task.VideoConfig.VideoCodec.c_str());
            return 2;
        }
        task.VideoConfig.VideoCodec = wanted->Name[0] ? wanted->Name : info.DefaultVideoCodec;
    } else {
        task.VideoConfig.VideoCodec = info.DefaultVideoCodec;
    }
    const bool fixedRate = info.FrameRates.size() == 1;
    if (fixedRate && fps != 0 && std::to_string(fps) != info.FrameRates[0]) {
        // The two MPEG-2 formats play at one rate each, as the program offers them.
        std::fprintf(stderr, "movrel: the %s format plays at %s fps only\n", info.Description.c_str(),
                     info.FrameRates[0].c_str());
        return 2;
    }
    if (fps == 0)
        fps = pictures ? 25 : std::max(1, std::atoi(info.DefaultFrameRate.c_str()));
    TVideoOutputConfig& vc = task.VideoConfig;
    vc.Format = static_cast<TVideoFormat>(format);
    vc.FrameRate = fps;
    vc.AudioCodec = info.DefaultAudioCodec;
    vc.AudioBitrate = info.DefaultAudioBitrate;
    vc.SampleRate = info.DefaultSampleRate;
    vc.Channels = info.DefaultChannels;

    // Every input with its output: OUT, or DIR/NAME.EXT after the input's name.
    std::vector<std::string> ins, outs;
    const std::string dir = toDir ? AbsoluteName(Value(Args, "output-dir")) : std::string();
    for (int i = 0; i < (toDir ? int(names.size()) : 1); ++i) {
        ins.push_back(ArgumentBytes(names[i]));
        outs.push_back(toDir ? dir + "/" + (ins.back() == "-" ? std::string("stdin") : CompleteBaseName(ins.back())) +
                               info.Ext
                             : AbsoluteName(outArg));
    }
    if (toDir && !CheckBatchInputs("video", ins, outs))
        return 2;

    const TOutput output(Args);
    TSpooledInput spool;
    struct TJob {
        TInput Input;
        TConvertFlagV Task;
        int Frames = 0;
        std::string Failure; // why it is not run, "" when it is
        bool Existed = false;
    };
    std::vector<TJob> all(ins.size());
    std::vector<std::string> existing;
    for (size_t i = 0; i < ins.size(); ++i) {
        TJob& job = all[i];
        job.Task = task;
        job.Task.OutputFile = outs[i];
        std::string problem;
        if (!OpenInput(ins[i], spool, job.Input, problem)) {
            job.Failure = problem;
            continue;
        }
        job.Task.SourceFile = job.Input.Name;
        // Refused before anything reads the files (a FIFO would block).
        problem = TaskFileProblem(job.Task, cmVideo);
        if (!problem.empty()) {
            job.Failure = Shown(problem, job.Input);
            continue;
        }
        job.Existed = Exists(job.Task.OutputFile);
        if (job.Existed)
            existing.push_back(job.Task.OutputFile);
    }
    if (!toDir) {
        // One input: its failure is the command's.
        if (!all[0].Failure.empty()) {
            std::fprintf(stderr, "movrel: %s\n", all[0].Failure.c_str());
            return 1;
        }
        if (!MayReplace(ReplaceMode(Args), all[0].Task.OutputFile, all[0].Existed ? 1 : 0))
            return 1;
    } else if (!MayReplaceAll(ReplaceMode(Args), existing)) {
        for (TJob& job : all)
            if (job.Failure.empty() && job.Existed)
                job.Failure = job.Task.OutputFile + " already exists; not overwritten (" +
                    (ReplaceMode(Args) == TReplace::Never ? "-n" : "give -y to replace it") + ")";
    }
    if (toDir && !ForceDirectories(dir + "/")) {
        std::fprintf(stderr, "movrel: cannot create the folder %s\n", dir.c_str());
        return 1;
    }

    // The frames each task makes and the bit rate its size suggests.
    std::vector<TConvertFlagV> tasks;
    std::vector<int> frames;
    std::vector<size_t> run; // job of each task
    for (size_t i = 0; i < all.size(); ++i) {
        TJob& job = all[i];
        if (!job.Failure.empty())
            continue;
        TConvertFlagV& t = job.Task;
        int w = vc.Width, h = vc.Height;
        if (const std::unique_ptr<TGIFImage> gif = GifLayout(t.SourceFile)) {
            job.Frames = GifTaskVideoFrameCount(gif.get(), t);
            if (t.OriginalSize)
                w = gif->Width(), h = gif->Height();
        } else {
            // A still picture: its size from the picture reader (the engine
            // reports an unreadable file itself), one frame or the duration's.
            if (t.OriginalSize) {
                const QSize still = PictureSize(t.SourceFile);
                w = still.isValid() ? still.width() : 0;
                h = still.isValid() ? still.height() : 0;
            }
            job.Frames =
                t.Duration > 0 ? int(std::min<int64_t>(INT32_MAX, (t.Duration * fps + Unit_Nano - 1) / Unit_Nano)) : 1;
        }
        t.VideoConfig.VideoBitrate =
            bitrate > 0 ? bitrate : VBitrate(format, (w + 3) / 4 * 4, (h + 3) / 4 * 4, fps, vqMiddle);
        tasks.push_back(t);
        frames.push_back(job.Frames);
        run.push_back(i);
    }

    int total = 0;
    for (int f : frames)
        total = int(std::min<int64_t>(INT32_MAX, int64_t(total) + f));
    TProgress progress(output.Line(), output.Values, total, "frame");
    // An output that appears after the checks is replaced only when allowed.
    const bool replaceAny = ReplaceMode(Args) == TReplace::Always;
    std::set<std::string> mayReplace;
    for (const TJob& job : all)
        if (job.Existed && job.Failure.empty())
            mayReplace.insert(job.Task.OutputFile);
    const TRunResult r = tasks.empty()
        ? TRunResult()
        : RunTasks(
              tasks, cmVideo, jobs, [&](const std::string& File) { return replaceAny || mayReplace.count(File) > 0; },
              frames, progress);
    if (r.Signal) {
        size_t written = 0;
        for (const TTaskResult& t : r.Tasks)
            written += t.Done && t.Error.empty();
        if (!toDir)
            std::fprintf(stderr, "movrel: stopped by signal %d (%s); no video was written\n", r.Signal,
                         strsignal(r.Signal));
        else
            std::fprintf(stderr, "movrel: stopped by signal %d (%s); %zu of %zu videos were written\n", r.Signal,
                         strsignal(r.Signal), written, all.size());
        return 128 + r.Signal;
    }
    for (size_t k = 0; k < tasks.size(); ++k) {
        TJob& job = all[run[k]];
        const TTaskResult& t = r.Tasks[k];
        if (!t.Error.empty())
            job.Failure = Shown(t.Error, job.Input);
        else if (!t.Done || !Exists(job.Task.OutputFile))
            job.Failure = "no video was written";
    }
    return ReportJobs(toDir, all, ins, "videos", [&](size_t i) {
        const TConvertFlagV& t = all[i].Task;
        std::string detail = info.Description;
        if (!pictures)
            detail += ", " + vc.VideoCodec + ", " + std::to_string(fps) + " fps";
        if (t.TargetSize > 0)
            detail += ", " + std::to_string(GetFileSize(t.OutputFile)) + " bytes for " + std::to_string(t.TargetSize);
        else if (!pictures)
            detail += ", " + std::to_string(t.VideoConfig.VideoBitrate) + " bit/s";
        else
            detail += ALL_VFS[format].Coding == pcLossless || t.ImageQuality >= 100
                          ? std::string(", lossless")
                          : ", quality " + std::to_string(t.ImageQuality);
        output.Result("wrote " + t.OutputFile + " (" + detail + ")");
    });
}

// ----------------------------------------------------------- images ---
// The pictures of the sequence in Folder: each name with the identity of its
// file (device and inode; a picture written anew is a new file).
std::map<std::string, std::pair<dev_t, ino_t>> Pictures(const std::string& Folder, const std::string& Prefix,
                                                        const std::string& Ext)
{
    std::map<std::string, std::pair<dev_t, ino_t>> pictures;
    DIR* dir = ::opendir(Folder.c_str());
    if (!dir)
        return pictures;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= Prefix.size() + Ext.size() || name.compare(0, Prefix.size(), Prefix) != 0
            || name.compare(name.size() - Ext.size(), Ext.size(), Ext) != 0)
            continue;
        const std::string number = name.substr(Prefix.size(), name.size() - Prefix.size() - Ext.size());
        if (number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        struct stat st = {};
        if (::lstat((Folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            pictures[name] = {st.st_dev, st.st_ino};
    }
    ::closedir(dir);
    return pictures;
}

// movrel images IN OUTDIR [options]
// movrel images IN... --output-dir DIR [--jobs N] [options]
int CmdImages(const QCommandLineParser& Args)
{
    const QStringList names = Args.positionalArguments();
    const bool toDir = Args.isSet("output-dir");
    if (toDir && names.isEmpty())
        return BadCommandLine("images", "needs IN");
    if (!toDir && names.size() != 2)
        return BadCommandLine("images",
                              names.size() < 2 ? "needs IN and OUTDIR"
                                               : "takes one IN and one OUTDIR (several INs need --output-dir DIR)");
    if (toDir && names.size() > 1 && Args.isSet("prefix"))
        return BadCommandLine("images", "--prefix names the pictures of one IN only");
    int jobs = 0;
    if (!JobsOption(Args, jobs))
        return 2;
    TConvertFlagV task;
    std::string prefix; // given; "" for IN's name and "_"
    task.OutputFile =
        IncludeTrailingPathDelimiter(AbsoluteName(toDir ? Value(Args, "output-dir") : ArgumentBytes(names[1])));
    task.ImageFormat = itPNG;
    task.ImageQuality = 90;
    task.AutoBackground = true;
    if (Args.isSet("format")) {
        const std::string val = Value(Args, "format");
        if (val == "bmp")
            task.ImageFormat = itBMP;
        else if (val == "jpeg" || val == "jpg")
            task.ImageFormat = itJPEG;
        else if (val == "png")
            task.ImageFormat = itPNG;
        else {
            std::fprintf(stderr, "movrel: unknown picture format %s (bmp, jpeg or png)\n", val.c_str());
            return 2;
        }
    }
    if (Args.isSet("quality")) {
        const std::string val = Value(Args, "quality");
        int q = 0;
        if (!ParseInt(val, 1, 100, q) || val.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "movrel: bad quality %s (1-100)\n", val.c_str());
            return 2;
        }
        task.ImageQuality = static_cast<uint8_t>(q);
    }
    if (Args.isSet("prefix")) {
        const std::string val = Value(Args, "prefix");
        if (val.find('/') != std::string::npos) {
            std::fprintf(stderr, "movrel: a prefix names no folder: %s\n", val.c_str());
            return 2;
        }
        prefix = val;
    }
    if (Args.isSet("background") && Value(Args, "background") != "auto") {
        if (!ParseColour(Value(Args, "background"), task.BackgroundColor)) {
            std::fprintf(stderr, "movrel: bad colour %s\n", Value(Args, "background").c_str());
            return 2;
        }
        task.AutoBackground = false;
    }

    std::vector<std::string> ins;
    for (int i = 0; i < (toDir ? int(names.size()) : 1); ++i)
        ins.push_back(ArgumentBytes(names[i]));
    auto prefixOf = [&](const std::string& In) {
        return !prefix.empty() ? prefix : (In == "-" ? std::string("stdin") : CompleteBaseName(In)) + "_";
    };
    // Inputs of one name would write the same pictures.
    std::vector<std::string> sequences;
    for (const std::string& in : ins)
        sequences.push_back(task.OutputFile + prefixOf(in) + "*");
    if (toDir && !CheckBatchInputs("images", ins, sequences))
        return 2;

    const TOutput output(Args);
    const std::string ext = task.ImageFormat == itBMP ? ".bmp" : task.ImageFormat == itPNG ? ".png" : ".jpg";
    TSpooledInput spool;
    struct TJob {
        TInput Input;
        TConvertFlagV Task;
        int Frames = 1;
        std::string Failure;               // why it is not run, "" when it is
        std::vector<std::string> Existing; // pictures it would replace
        std::map<std::string, std::pair<dev_t, ino_t>> Before;
    };
    std::vector<TJob> all(ins.size());
    std::vector<std::string> existing;
    for (size_t i = 0; i < ins.size(); ++i) {
        TJob& job = all[i];
        job.Task = task;
        job.Task.ImagePrefix = prefixOf(ins[i]);
        std::string problem;
        if (!OpenInput(ins[i], spool, job.Input, problem)) {
            job.Failure = problem;
            continue;
        }
        job.Task.SourceFile = job.Input.Name;
        problem = TaskFileProblem(job.Task, cmImageSerial);
        if (!problem.empty()) {
            job.Failure = Shown(problem, job.Input);
            continue;
        }
        // The names the pictures take: numbered over all frames, zero-padded
        // to the frame count; a still picture gives number 1.
        std::vector<std::string> planned;
        const std::unique_ptr<TGIFImage> gif = GifLayout(job.Task.SourceFile);
        if (gif) {
            const int count = gif->Images.Count();
            const int digits = count > 0 ? int(std::floor(std::log10(double(count)))) + 1 : 1;
            for (int f = 0; f < count; ++f) {
                if (gif->Images[f]->Empty())
                    continue;
                char number[32];
                std::snprintf(number, sizeof number, "%0*d", digits, f + 1);
                planned.push_back(job.Task.OutputFile + job.Task.ImagePrefix + number + ext);
            }
            job.Frames = count;
        } else {
            planned.push_back(job.Task.OutputFile + job.Task.ImagePrefix + "1" + ext);
        }
        for (const std::string& name : planned) {
            if (SameFile(name, job.Task.SourceFile)) {
                job.Failure = "The output file is the input file: " + name;
                break;
            }
            if (Exists(name))
                job.Existing.push_back(name);
        }
        if (job.Failure.empty())
            existing.insert(existing.end(), job.Existing.begin(), job.Existing.end());
    }
    if (!toDir) {
        // One input: its failure is the command's.
        if (!all[0].Failure.empty()) {
            std::fprintf(stderr, "movrel: %s\n", all[0].Failure.c_str());
            return 1;
        }
        if (!MayReplace(ReplaceMode(Args), existing.empty() ? "" : existing.front(), existing.size()))
            return 1;
    } else if (!MayReplaceAll(ReplaceMode(Args), existing)) {
        for (TJob& job : all)
            if (job.Failure.empty() && !job.Existing.empty())
                job.Failure = std::to_string(job.Existing.size()) + " of its pictures already exist ('" +
                    job.Existing.front() + "', ...); not overwritten (" +
                    (ReplaceMode(Args) == TReplace::Never ? "-n" : "give -y to replace them") + ")";
    }

    // What this run writes is told by the files: a picture written is a new
    // file under its name, whatever was there before.
    std::vector<TConvertFlagV> tasks;
    std::vector<int> frames;
    std::vector<size_t> run; // job of each task
    int total = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        TJob& job = all[i];
        if (!job.Failure.empty())
            continue;
        job.Before = Pictures(job.Task.OutputFile, job.Task.ImagePrefix, ext);
        tasks.push_back(job.Task);
        frames.push_back(job.Frames);
        run.push_back(i);
        total = int(std::min<int64_t>(INT32_MAX, int64_t(total) + job.Frames));
    }
    TProgress progress(output.Line(), output.Values, total, "picture");
    const TRunResult r = tasks.empty()
        ? TRunResult()
        : RunTasks(
              tasks, cmImageSerial, jobs, [](const std::string&) { return true; }, frames, progress);
    if (r.Signal) {
        std::fprintf(stderr, "movrel: stopped by signal %d (%s) after the current picture\n", r.Signal,
                     strsignal(r.Signal));
        return 128 + r.Signal;
    }
    std::vector<int> written(all.size(), 0);
    for (size_t k = 0; k < tasks.size(); ++k) {
        TJob& job = all[run[k]];
        const TTaskResult& t = r.Tasks[k];
        if (!t.Error.empty()) {
            job.Failure = Shown(t.Error, job.Input);
            continue;
        }
        int& n = written[run[k]];
        for (const auto& [name, id] : Pictures(job.Task.OutputFile, job.Task.ImagePrefix, ext)) {
            const auto old = job.Before.find(name);
            if (old == job.Before.end() || old->second != id)
                ++n;
        }
        if (!t.Done || n == 0)
            job.Failure = "no pictures were written";
    }
    return ReportJobs(toDir, all, ins, "inputs", [&](size_t i) {
        const TJob& job = all[i];
        const std::string count = std::to_string(written[i]) + (written[i] == 1 ? " picture" : " pictures");
        output.Result(toDir ? "wrote " + count + " of " + job.Input.Shown + " to " + job.Task.OutputFile
                            : "wrote " + count + " to " + job.Task.OutputFile);
    });
}

// Parses the command's arguments (after its name) and runs it.
int RunCommand(const TCommand& C, const QStringList& Arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const TOptionSpec& o : C.Options)
        parser.addOption(o.ValueName.isEmpty() ? QCommandLineOption(o.Names, o.Help)
                                               : QCommandLineOption(o.Names, o.Help, o.ValueName));
    if (!parser.parse(QStringList{QStringLiteral("movrel")} + Arguments))
        return BadCommandLine(C.Name, ArgumentBytes(parser.errorText()));
    if (parser.isSet("help")) {
        std::fputs(CommandHelp(C).c_str(), stdout);
        return 0;
    }
    if (parser.isSet("overwrite") && parser.isSet("no-overwrite"))
        return BadCommandLine(C.Name, "-y and -n exclude each other");
    return C.Run(parser);
}

} // namespace

int main(int argc, char** argv)
{
    // Standard output may be a pipe read line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << ArgumentText(argv[i]);
    if (arguments.isEmpty()) {
        std::fputs(MainHelp().c_str(), stderr);
        return 2;
    }
    const QString first = arguments.first();
    if (first == "-h" || first == "--help") {
        std::fputs(MainHelp().c_str(), stdout);
        return 0;
    }
    if (first == "-V" || first == "--version") {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    for (const TCommand& c : Commands()) {
        if (first != QLatin1String(c.Name))
            continue;
        int appArgc = 1;
        QCoreApplication app(appArgc, argv);
        try {
            return RunCommand(c, arguments.mid(1));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "movrel: %s\n", e.what());
            return 1;
        }
    }
    if (first.startsWith('-'))
        return BadCommandLine("", "unknown option '" + ArgumentBytes(first) + "'");
    return BadCommandLine("", "unknown command '" + ArgumentBytes(first) + "'");
}
