// The desktop integration and the installed tree: the menu entry and the
// AppStream file pass the desktop's validators, and "cmake --install" lays
// out the entry, the AppStream file, the icons in every hicolor size and as
// SVG, the two commands in bin/ (which run through their links), their
// manual pages and completion, and the engine as a library a program builds
// against with pkg-config or CMake; the binaries are stripped.
#include "GifWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>

namespace {

// In milliseconds, so two minutes. RunTool and RunShell apply it to each process they start, not
// to a test as a whole.
constexpr int WaitMs = 120000;   // bound for slow machines, never a timing assertion

// ExitCode stays -1 when the process could not start, ran out of time or crashed, so a comparison
// with 0 fails in those cases too and Output tells why.
struct TRun {
    int ExitCode = -1;
    QString Output;   // standard output and error together
};

// Starts the program without a shell: each argument arrives as it is, so paths need no quoting,
// but pipes and $(...) need RunShell. Blocks until the process ends.
TRun RunTool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    TRun r;
    // False after a timeout and also when the program could not be started, such as a validator
    // that is not installed; errorString() tells the two apart. A process still running is killed
    // when p is destroyed.
    if (!p.waitForFinished(WaitMs)) {
        r.Output = QStringLiteral("did not finish: ") + p.errorString();
        return r;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Output = QString::fromUtf8(p.readAll());
    return r;
}

// A shell command line with Environment added to the process's own.
TRun RunShell(const QString& CommandLine, const QStringList& Environment = {})
{
    // The line is parsed by sh, so a path put into it must hold no spaces or shell characters. A
    // command that sh cannot find gives the shell's own exit code, 127, not -1.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first "=" only, so "A=b=c" sets A to "b=c". insert() replaces a variable the
    // process already had; nothing is appended to a search path.
    for (const QString& e : Environment)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), CommandLine});
    TRun r;
    if (!p.waitForFinished(WaitMs)) {
        r.Output = QStringLiteral("did not finish: ") + p.errorString();
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Output = QString::fromUtf8(p.readAll());
    return r;
}

// Installs the build into Prefix.
void Install(const QString& Prefix)
{
    // --prefix overrides the prefix the build was configured with, which keeps the installation
    // inside the caller's temporary folder. A failed ASSERT leaves only this function, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    const TRun install = RunTool(QStringLiteral(PELOVA_CMAKE_COMMAND),
                                 {QStringLiteral("--install"), QStringLiteral(PELOVA_BUILD_DIR), QStringLiteral("--prefix"), Prefix});
    ASSERT_EQ(install.ExitCode, 0) << install.Output.toStdString();
}

// The validators pass the file: exit code 0 and no error or warning.
void ExpectValid(const QString& File)
{
    // Leaves only this helper: the calling test goes on and can report further files.
    ASSERT_TRUE(QFileInfo::exists(File)) << File.toStdString();
    // The suffix chooses the validator; every file not ending in ".desktop" is treated as
    // AppStream metadata. --no-net keeps the result independent of a network connection.
    const bool desktop = File.endsWith(QLatin1String(".desktop"));
    const TRun r = desktop ? RunTool(QStringLiteral("desktop-file-validate"), {File})
                           : RunTool(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), File});
    EXPECT_EQ(r.ExitCode, 0) << File.toStdString() << "\n" << r.Output.toStdString();
    // The exit code alone is not enough, as a validator may print a warning and still return 0.
    // The words are looked for anywhere in the output, so a file path containing one of them would
    // fail too.
    EXPECT_FALSE(r.Output.contains(QLatin1String("error"), Qt::CaseInsensitive)) << r.Output.toStdString();
    EXPECT_FALSE(r.Output.contains(QLatin1String("warning"), Qt::CaseInsensitive)) << r.Output.toStdString();
}

// An unreadable file gives the same empty string as an empty one. Callers therefore need at least
// one check that a text is present, since a check for absence passes on an empty string.
QString ReadText(const QString& File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(DesktopTest, EntryAndAppStreamFilePassTheValidators)
{
    ExpectValid(QStringLiteral(PELOVA_DESKTOP_FILE));
    ExpectValid(QStringLiteral(PELOVA_METAINFO_FILE));

    // What a file manager and the menu rely on.
    const QStringList lines = ReadText(QStringLiteral(PELOVA_DESKTOP_FILE)).split(QLatin1Char('\n'));
    // The list compares whole lines, so a trailing space or another order of the categories or
    // MIME types fails. The icon name is joined to "Icon=" at compile time.
    for (const char* line : {"Exec=pelova --add %F", "Categories=AudioVideo;Video;Graphics;",
                             "MimeType=image/gif;image/png;image/jpeg;image/bmp;", "Icon=" PELOVA_APP_ID})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
    const QString metainfo = ReadText(QStringLiteral(PELOVA_METAINFO_FILE));
    EXPECT_TRUE(metainfo.contains(QLatin1String("<launchable type=\"desktop-id\">" PELOVA_APP_ID ".desktop</launchable>")));
    // Placeholders have the form @NAME@, so one left unfilled shows up here. It also means the
    // metadata text can hold no "@" of its own.
    EXPECT_FALSE(metainfo.contains(QLatin1Char('@'))) << "every placeholder filled";
    // The formats as the engine's table offers them.
    EXPECT_TRUE(metainfo.contains(QLatin1String(
        "animations: AVI, PSP, MP4, WMV, MKV, FLV, MOV, MPEG-2, WebM, animated WebP and animated PNG.")));
    EXPECT_TRUE(metainfo.contains(QLatin1String("<li>Twelve video and animation formats through the FFmpeg libraries</li>")));
}

TEST(DesktopTest, InstallLaysOutTheDesktopPlacesAndCommands)
{
    // Everything the test writes goes below this folder, which is deleted with its contents when
    // dir goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    ASSERT_NO_FATAL_FAILURE(Install(prefix));

    const QString data = prefix + QStringLiteral("/" PELOVA_INSTALL_DATADIR "/");
    ExpectValid(data + QStringLiteral("applications/" PELOVA_APP_ID ".desktop"));
    ExpectValid(data + QStringLiteral("metainfo/" PELOVA_APP_ID ".metainfo.xml"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // One arg() call fills both places of %1, so 48 gives "48x48". It applies to the literal
        // alone, before data is prepended.
        const QString icon = data + QStringLiteral("icons/hicolor/%1x%1/apps/" PELOVA_APP_ID ".png").arg(size);
        const QImage image(icon);
        // A missing file and one that cannot be decoded both give a null image; stopping here
        // keeps the pixel reads below within a real image.
        ASSERT_FALSE(image.isNull()) << icon.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size)) << icon.toStdString();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded tile: transparent corner " << size;
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << "opaque middle " << size;
    }
    // The scalable icon draws what the 256-pixel one shows.
    const QString svg = data + QStringLiteral("icons/hicolor/scalable/apps/" PELOVA_APP_ID ".svg");
    const QString rendered = dir.filePath(QStringLiteral("svg.png"));
    const TRun rsvg = RunTool(QStringLiteral("rsvg-convert"), {QStringLiteral("-w"), QStringLiteral("256"), QStringLiteral("-h"),
                                                               QStringLiteral("256"), QStringLiteral("-o"), rendered, svg});
    ASSERT_EQ(rsvg.ExitCode, 0) << rsvg.Output.toStdString();
    // Both images are brought to the same format before comparing. If the file could not be loaded
    // the image stays null, and the size check below stops the test.
    const QImage fromSvg = QImage(rendered).convertToFormat(QImage::Format_ARGB32);
    const QImage png = QImage(data + QStringLiteral("icons/hicolor/256x256/apps/" PELOVA_APP_ID ".png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(fromSvg.size(), QSize(256, 256));
    int differing = 0;
    // Every fourth pixel in both directions gives 64 x 64 = 4096 samples.
    for (int y = 0; y < 256; y += 4)
        for (int x = 0; x < 256; x += 4) {
            const QRgb a = fromSvg.pixel(x, y), b = png.pixel(x, y);
            // The differences of the four channels are summed, which leaves room for the two
            // renderers smoothing edges differently: 6 in each channel makes 24 and still passes,
            // 25 counts as differing.
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))
                    + std::abs(qAlpha(a) - qAlpha(b)) > 24)
                ++differing;
        }
    // Integer division: 4096 / 50 is 81, so up to 80 differing samples pass.
    EXPECT_LT(differing, 64 * 64 / 50) << "more than 2 % of the samples differ";

    // No folder of FFmpeg libraries: the dynamic linker finds them.
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/" PELOVA_INSTALL_LIBDIR "/pelova/resource/FFDLL")));
    // A folder of other FFmpeg builds put into the program folder comes
    // before the system's for the dynamic linker.
    const QString engine = prefix + QStringLiteral("/" PELOVA_INSTALL_LIBDIR "/libmovrel.so.1");
    const TRun linked = RunTool(QStringLiteral("ldd"), {engine});
    // ldd prints lines such as "libavcodec.so.60 => /usr/lib/libavcodec.so.60 (0x...)". The text
    // after the first "libavcodec.so." up to the next space is the version, here "60". It is empty
    // if the engine does not link to the library or ldd failed.
    const QString avcodec = linked.Output.section(QStringLiteral("libavcodec.so."), 1).section(QLatin1Char(' '), 0, 0);
    ASSERT_FALSE(avcodec.isEmpty()) << linked.Output.toStdString();
    // From the same line, the path between "=> " and the next space. For an unresolved library ldd
    // prints "not found", which gives "not" here and makes the copy below fail.
    const QString systemLib = linked.Output.section(QStringLiteral("libavcodec.so.") + avcodec + QStringLiteral(" => "), 1)
                                  .section(QLatin1Char(' '), 0, 0);
    const QString folder = prefix + QStringLiteral("/" PELOVA_INSTALL_LIBDIR "/pelova/resource/FFDLL");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The copy must carry the versioned name, because the dynamic linker searches each folder for
    // exactly the name recorded in the engine.
    ASSERT_TRUE(QFile::copy(systemLib, folder + QStringLiteral("/libavcodec.so.") + avcodec)) << systemLib.toStdString();
    // A second ldd run resolves the libraries anew, now with the folder in place.
    EXPECT_TRUE(RunTool(QStringLiteral("ldd"), {engine}).Output.contains(folder + QStringLiteral("/libavcodec.so.")));
    // Puts the tree back as installed, so the movrel run at the end of the test does not load this
    // copy.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // Stripped binaries: no symbol table, no debugging sections.
    for (const QString& binary : {prefix + QStringLiteral("/" PELOVA_INSTALL_LIBDIR "/pelova/pelova"),
                                  prefix + QStringLiteral("/" PELOVA_INSTALL_LIBDIR "/pelova/movrel"),
                                  prefix + QStringLiteral("/" PELOVA_INSTALL_LIBDIR "/libmovrel.so.1")}) {
        // -W keeps each section on one line. A stripped library still has .dynsym, which dynamic
        // linking needs and which the search for ".symtab" does not match.
        const TRun sections = RunTool(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), binary});
        ASSERT_EQ(sections.ExitCode, 0) << binary.toStdString() << sections.Output.toStdString();
        EXPECT_FALSE(sections.Output.contains(QLatin1String(".symtab"))) << binary.toStdString();
        EXPECT_FALSE(sections.Output.contains(QLatin1String(".debug_info"))) << binary.toStdString();
    }
    // The manual pages read as pages, and the shell completes both commands.
    for (const char* page : {"pelova", "movrel"}) {
        const QString file = data + QStringLiteral("man/man1/") + QLatin1String(page) + QStringLiteral(".1");
        // Piping into cat keeps man from opening a pager. The shell returns the exit code of cat,
        // so it is the section names below that show the page was rendered. The locale and width
        // keep the text the same on every machine.
        const TRun man = RunShell(QStringLiteral("man -l %1 | cat").arg(file), {QStringLiteral("MANWIDTH=80"), QStringLiteral("LC_ALL=C.UTF-8")});
        EXPECT_EQ(man.ExitCode, 0) << man.Output.toStdString();
        for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS"})
            EXPECT_TRUE(man.Output.contains(QLatin1String(section))) << page << " " << section;
        // -ww turns on all warnings and -z drops the formatted page, so whatever is printed is a
        // complaint.
        const TRun groff = RunShell(QStringLiteral("groff -man -ww -z -Tutf8 %1").arg(file));
        EXPECT_EQ(groff.ExitCode, 0);
        EXPECT_TRUE(groff.Output.isEmpty()) << groff.Output.toStdString();
    }
    const QString completions = data + QStringLiteral("bash-completion/completions/");
    // Sets by hand what bash sets on a Tab press: COMP_WORDS holds the words typed and COMP_CWORD
    // the index of the one to complete, so 2 means "--fo" and 3 the empty word after --timing. The
    // && chain stops at the first failure, which leaves lines out of the expected output. It needs
    // bash, as sh has no arrays.
    const TRun complete = RunTool(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(". %1movrel && . %1pelova && "
                                                  "COMP_WORDS=(movrel video --fo) COMP_CWORD=2 && _movrel && echo \"${COMPREPLY[*]}\" && "
                                                  "COMP_WORDS=(movrel video --timing \"\") COMP_CWORD=3 && _movrel && echo \"${COMPREPLY[*]}\" && "
                                                  "COMP_WORDS=(pelova --ver) COMP_CWORD=1 && _pelova && echo \"${COMPREPLY[*]}\"")
                                       .arg(completions)});
    EXPECT_EQ(complete.Output, QStringLiteral("--format\nframe exact\n--version\n")) << complete.Output.toStdString();

    // bin/pelova and bin/movrel are relative links to the program folder.
    const QString programDir = QDir(prefix + QStringLiteral("/" PELOVA_INSTALL_LIBDIR "/pelova")).canonicalPath();
    // "Help Content" opens the user guide of the program folder.
    EXPECT_TRUE(QFileInfo(programDir + QStringLiteral("/docs/user-guide.html")).isFile());
    for (const char* name : {"pelova", "movrel"}) {
        const QFileInfo link(prefix + QStringLiteral("/" PELOVA_INSTALL_BINDIR "/") + QLatin1String(name));
        ASSERT_TRUE(link.isSymLink()) << name;
        std::error_code ec;
        // read_symlink returns the target as stored in the link, without resolving it, which is
        // what tells a relative link from an absolute one. With ec it reports an error instead of
        // throwing.
        EXPECT_TRUE(std::filesystem::read_symlink(QFile::encodeName(link.filePath()).toStdString(), ec).is_relative())
            << name << " (the prefix may move)";
        // Follows the link to the end and gives an empty path if the target is missing, so a
        // dangling link fails the comparison. programDir is canonical too, as the temporary folder
        // may itself be reached through a link.
        const QFileInfo target(link.canonicalFilePath());
        EXPECT_EQ(target.absolutePath(), programDir) << name;
        EXPECT_TRUE(target.isExecutable()) << name;
    }

    // The tool runs through its link: it finds its library and the FFmpeg
    // libraries of the installed program folder and writes a video.
    GifSpec spec = Screen(16, 16);
    // The frames differ in one argument, 2, 3 and 4, so the input is an animation and not three
    // equal pictures.
    for (int i = 0; i < 3; ++i)
        spec.frames.push_back(SolidFrame(0, 0, 16, 16, static_cast<uint8_t>(2 + i), 10));
    const QString gif = dir.filePath(QStringLiteral("in.gif"));
    ASSERT_TRUE(WriteGif(gif.toStdString(), spec));
    const QString video = dir.filePath(QStringLiteral("out.mp4"));
    const TRun movrel = RunTool(prefix + QStringLiteral("/" PELOVA_INSTALL_BINDIR "/movrel"),
                            {QStringLiteral("video"), gif, video});
    EXPECT_EQ(movrel.ExitCode, 0) << movrel.Output.toStdString();
    // size() is 0 for a missing file as well, so this also checks that the file was created.
    EXPECT_GT(QFileInfo(video).size(), 0);
}

// The engine as a library: a ten-line program builds against the installed
// tree with pkg-config, and with CMake's find_package, and runs.
TEST(DesktopTest, ProgramBuildsAgainstTheInstalledEngine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    ASSERT_NO_FATAL_FAILURE(Install(prefix));
    const QString lib = prefix + QStringLiteral("/" PELOVA_INSTALL_LIBDIR);
    // The name without a version is the one the linker looks for with -lmovrel; the programs load
    // libmovrel.so.1 at run time.
    EXPECT_TRUE(QFileInfo(lib + QStringLiteral("/libmovrel.so")).isSymLink());

    const QString source = dir.filePath(QStringLiteral("hello.cpp"));
    {
        // The block closes the file, and so writes out its buffer, before the compiler reads it.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Uses a table lookup, the version and a conversion there and back, so that linking and
        // running both need the library. "1:02.5" read and formatted with one decimal gives the
        // "00:01:02.5" expected below.
        f.write("#include <Movrel.h>\n"
                "#include <cstdio>\n"
                "int main()\n"
                "{\n"
                "    const TVideoFormatInfo mp4 = VideoFormatInfo(vfMP4);\n"
                "    std::printf(\"movrel %s %s %s\\n\", MovrelVersion().c_str(), mp4.Ext.c_str(),\n"
                "                FormatPTS(StrToPTS(\"1:02.5\"), 1).c_str());\n"
                "    return mp4.Ext == \".mp4\" ? 0 : 1;\n"
                "}\n");
    }
    // The first variable lets pkg-config find the installed package file. The second is for
    // running: the program is linked without a recorded library folder, and the prefix is not one
    // the dynamic linker searches by itself.
    const QStringList env = {QStringLiteral("PKG_CONFIG_PATH=") + lib + QStringLiteral("/pkgconfig"),
                             QStringLiteral("LD_LIBRARY_PATH=") + lib};
    const QString program = dir.filePath(QStringLiteral("hello"));
    // The shell replaces $(...) with the flags from pkg-config; if that fails, the compiler lacks
    // them and the build fails. The two-argument arg() fills both places in one pass.
    const TRun build = RunShell(QStringLiteral("c++ -std=c++20 -o %1 %2 $(pkg-config --cflags --libs movrel)").arg(program, source), env);
    ASSERT_EQ(build.ExitCode, 0) << build.Output.toStdString();
    const TRun run = RunShell(program, env);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("movrel 1.0.0 .mp4 00:01:02.5\n")) << run.Output.toStdString();

    // The same program through find_package(Movrel).
    const QString project = dir.filePath(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project));
    {
        QFile f(project + QStringLiteral("/CMakeLists.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // ${SOURCE} comes from -DSOURCE on the configure command line, so both ways of building
        // compile the same hello.cpp.
        f.write("cmake_minimum_required(VERSION 3.22)\n"
                "project(hello CXX)\n"
                "find_package(Movrel 1 REQUIRED)\n"
                "add_executable(hello ${SOURCE})\n"
                "target_link_libraries(hello PRIVATE Movrel::movrel)\n");
    }
    // CMAKE_PREFIX_PATH is all that points find_package at the installed tree; no environment is
    // added here.
    const TRun configure = RunTool(QStringLiteral(PELOVA_CMAKE_COMMAND),
                                   {QStringLiteral("-S"), project, QStringLiteral("-B"), project + QStringLiteral("/build"),
                                    QStringLiteral("-DCMAKE_PREFIX_PATH=") + prefix, QStringLiteral("-DSOURCE=") + source});
    ASSERT_EQ(configure.ExitCode, 0) << configure.Output.toStdString();
    const TRun make = RunTool(QStringLiteral(PELOVA_CMAKE_COMMAND), {QStringLiteral("--build"), project + QStringLiteral("/build")});
    ASSERT_EQ(make.ExitCode, 0) << make.Output.toStdString();
    // Runs without LD_LIBRARY_PATH, because CMake records the folder of a linked library in
    // programs it leaves in the build tree.
    const TRun again = RunShell(project + QStringLiteral("/build/hello"));
    EXPECT_EQ(again.ExitCode, 0) << again.Output.toStdString();
    // Only the start is compared, as the time conversion was already checked with the first build.
    EXPECT_TRUE(again.Output.startsWith(QStringLiteral("movrel 1.0.0 .mp4"))) << again.Output.toStdString();
}
