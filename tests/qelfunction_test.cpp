#include "Qelfunction.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>

TEST(RoundHalfEven, TiesGoToEven)
{
    struct Case { double in; int64_t out; };
    const Case cases[] = {{2.5, 2}, {7.5, 8}, {1.25, 1}, {0.3, 0}, {0.5, 0}, {1.5, 2}, {-2.5, -2}, {62.5, 62}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(RoundHalfEven, ValuesBeyondTheRangeSaturate)
{
    // A quotient of a tiny speed or a huge factor must not wrap into a
    // negative or arbitrary count.
    EXPECT_EQ(RoundHalfEven(1e300), INT64_MAX);
    EXPECT_EQ(RoundHalfEven(HUGE_VAL), INT64_MAX);
    EXPECT_EQ(RoundHalfEven(9223372036854775808.0), INT64_MAX);
    EXPECT_EQ(RoundHalfEven(-1e300), INT64_MIN);
    EXPECT_EQ(RoundHalfEven(-HUGE_VAL), INT64_MIN);
    EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
    EXPECT_EQ(RoundHalfEven(4611686018427387904.0), int64_t(4611686018427387904));  // 2^62 stays exact
}

TEST(TotalProgress, StepsShareTheWholeTask)
{
    EXPECT_EQ(TotalProgress(100, 0, 1), 100);
    EXPECT_EQ(TotalProgress(50, 0, 2), 25);
    EXPECT_EQ(TotalProgress(0, 1, 2), 50);
    EXPECT_EQ(TotalProgress(100, 1, 2), 100);
}

TEST(FileNames, PartsOfAPath)
{
    EXPECT_EQ(PureFileName("/a/b.c/clip.gif"), "clip");
    EXPECT_EQ(PureFileName("clip"), "clip");
    EXPECT_EQ(ExtractFilePath("/a/b/clip.gif"), "/a/b/");
    EXPECT_EQ(ExtractFileExt("/a/b.c/clip"), "");
    EXPECT_EQ(ExtractFileExt("/a/b/clip.tar.mp4"), ".mp4");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x/"), "/x/");
}

TEST(ImageType, JudgedByContentNotName)
{
    QTemporaryDir dir;
    struct Case { const char* name; std::string bytes; int type; };
    const Case cases[] = {
        {"a.png", "GIF89a\x01\x00", IMAGE_TYPE_GIF},
        {"b.gif", std::string("\x89PNG\r\n\x1a\n", 8), IMAGE_TYPE_PNG},
        {"c.bmp", "\xFF\xD8\xFF\xE0", IMAGE_TYPE_JPEG},
        {"d.jpg", "BM\x00\x00", IMAGE_TYPE_BMP},
        {"e.gif", "hello", IMAGE_TYPE_UNKNOWN},
    };
    for (const Case& c : cases) {
        std::string path = dir.filePath(c.name).toStdString();
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_EQ(ImageType(path), c.type) << c.name;
    }
    EXPECT_EQ(ImageType(dir.filePath("missing").toStdString()), IMAGE_TYPE_UNKNOWN);
}

// Names are bytes: any of them travels as text and comes back unchanged;
// valid UTF-8 reads as its characters.
TEST(FileNames, BytesSurviveTheirArgumentText)
{
    const std::string cases[] = {
        "/tmp/plain.gif",
        "/tmp/in\xff.gif",                   // a byte no UTF-8 has
        "/tmp/\xc3\xbc\xc3\xa4.gif",         // UTF-8: "üä"
        "/tmp/\xf0\x9f\x8e\x9e.gif",         // UTF-8 beyond the BMP
        "/tmp/latin1-\xe9t\xe9.png",         // ISO 8859-1
        "/tmp/\xc0\xaf-overlong",            // an overlong '/'
        "/tmp/\xed\xa0\x80-surrogate",       // an encoded surrogate
        "/tmp/cut-\xe2\x82",                 // a sequence cut off
        "/tmp/\xed\xb3\xbf",                 // what a kept byte's text looks like in UTF-8
        std::string("/tmp/nul\0byte", 13),
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const QString text = ArgumentText(name);
        EXPECT_EQ(ArgumentBytes(text), name);
    }
    EXPECT_EQ(ArgumentText("/tmp/\xc3\xbc.gif"), QString::fromUtf8("/tmp/\xc3\xbc.gif"));
    EXPECT_EQ(ArgumentText("/tmp/in\xff.gif").size(), 12);   // one character a byte
    EXPECT_EQ(ArgumentBytes(QString::fromUtf8("/tmp/\xc3\xbc.gif")), "/tmp/\xc3\xbc.gif");
}

// The file routines take the bytes of a name as they are.
TEST(FileNames, FileRoutinesTakeAnyBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = QFile::encodeName(dir.path()).toStdString() + "/";
    const std::string folder = base + "f\xfe\xff/sub\xff/";
    EXPECT_FALSE(DirectoryExists(folder));
    ASSERT_TRUE(ForceDirectories(folder));
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_TRUE(ForceDirectories(folder));   // again: there already
    const std::string file = folder + "in\xff.gif";
    EXPECT_FALSE(FileExists(file));
    WriteWholeFile(file, "GIF89a", 6);
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(folder));
    EXPECT_EQ(GetFileSize(file), 6);
    EXPECT_EQ(ImageType(file), IMAGE_TYPE_GIF);
    EXPECT_EQ(InputFileProblem(file), "");
    QFile opened;
    ASSERT_TRUE(OpenFileBytes(opened, file));
    EXPECT_EQ(opened.readAll(), QByteArray("GIF89a"));
    std::string why;
    QFile none;
    EXPECT_FALSE(OpenFileBytes(none, folder + "missing\xff", &why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_EQ(CanonicalFileName(folder + "../sub\xff/in\xff.gif"), CanonicalFileName(file));
    EXPECT_EQ(AbsoluteFileName("/a/./b\xff/../c\xfe/"), "/a/c\xfe/");
    EXPECT_EQ(AbsoluteFileName("/a//b\xff"), "/a/b\xff");
}

// The engine shows no window: the message box is the program's, and the
// shared library needs no Qt Widgets (only Qt Core and Gui).
TEST(EngineLibrary, NeedsNoQtWidgets)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(PELOVA_BIN_DIR "/libmovrel.so")});
    ASSERT_TRUE(readelf.waitForFinished(60000));
    ASSERT_EQ(readelf.exitCode(), 0) << readelf.readAllStandardError().toStdString();
    const QString needed = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    EXPECT_TRUE(needed.contains(QLatin1String("libQt6Core"))) << needed.toStdString();
    EXPECT_FALSE(needed.contains(QLatin1String("libQt6Widgets"))) << needed.toStdString();
}
