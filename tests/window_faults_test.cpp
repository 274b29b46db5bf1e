// The main window under faults, driven as a user and the desktop drive it:
// a second start's files arriving while a message box of the window runs its
// own event loop, a batch whose GIF has no picture to write, an unreadable
// logo, a second batch after a finished one, and settings out of range.
#include "MainFrm.h"

#include "ConvertMessages.h"
#include "GifWriter.h"
#include "Platform.h"
#include "TaskListView.h"
#include "VOptionsFrm.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QDropEvent>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

namespace {

constexpr int WaitMs = 120000; // bound for slow machines; never a timing assertion

class WindowFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        OldDataHome = qgetenv("XDG_DATA_HOME");
        OldConfigHome = qgetenv("XDG_CONFIG_HOME");
        OldStateHome = qgetenv("XDG_STATE_HOME");
        OldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_DATA_HOME", Dir.filePath(QStringLiteral("xdg")).toUtf8());
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_STATE_HOME", Dir.filePath(QStringLiteral("state")).toUtf8());
        const QString runtime = Dir.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        AppConfig = new TZelConfig();
        AppConfig->SetInstallTracked(true);
        AppConfig->SetPartnerStatus(1);
        FApp = std::make_unique<TApp>();
        FApp->AppPath = std::string(PELOVA_BIN_DIR) + "/";
        FApp->TempPath = Path("temp/");
        QDir().mkpath(QString::fromStdString(FApp->TempPath));
        App = FApp.get();
        Form = std::make_unique<TMainForm>();
        TMainFormHooks& h = Form->Hooks();
        h.MessageBox = [this](const QString& Text, int Buttons, int Kind) {
            Boxes << Text;
            if (WhileBoxIsOpen)
                WhileBoxIsOpen();
            (void)Kind;
            return Buttons == mbYesNo ? idYes : idOK;
        };
        h.OpenFolder = [this](const QString& Folder) {
            OpenedFolders << Folder;
            return true;
        };
        h.ChooseFiles = [] { return QStringList(); };
        h.ConfirmOverwrite = [](const QString&) { return owOverwrite; };
        List = Form->findChild<QTreeWidget*>(QStringLiteral("lvTask"));
        ASSERT_NE(List, nullptr);
    }

    void TearDown() override
    {
        Form.reset();
        App = nullptr;
        FApp.reset();
        delete AppConfig;
        AppConfig = nullptr;
        Restore("XDG_DATA_HOME", OldDataHome);
        Restore("XDG_CONFIG_HOME", OldConfigHome);
        Restore("XDG_STATE_HOME", OldStateHome);
        Restore("XDG_RUNTIME_DIR", OldRuntime);
    }

    static void Restore(const char* Name, const QByteArray& Value)
    {
        if (Value.isNull())
            qunsetenv(Name);
        else
            qputenv(Name, Value);
    }

    std::string Path(const char* Name) const { return Dir.filePath(QLatin1String(Name)).toStdString(); }
    QString QPath(const QString& Name) const { return Dir.filePath(Name); }

    QString MakeGif(const QString& Name, int Frames = 3, int Size = 16)
    {
        GifSpec spec = Screen(Size, Size);
        for (int i = 0; i < Frames; ++i)
            spec.frames.push_back(SolidFrame(0, 0, Size, Size, static_cast<uint8_t>(1 + i % 6), 4));
        const QString path = QPath(Name);
        EXPECT_TRUE(WriteGif(path.toStdString(), spec));
        return path;
    }

    QString MakeText(const QString& Name)
    {
        const QString path = QPath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some words\n");
        return path;
    }

    QStringList Names() const
    {
        QStringList n;
        for (int i = 0; i < List->topLevelItemCount(); ++i)
            n << List->topLevelItem(i)->text(tcFileName);
        return n;
    }

    template <class T>
    T* Child(const char* Name) const
    {
        T* child = Form->findChild<T*>(QLatin1String(Name));
        EXPECT_NE(child, nullptr) << Name;
        return child;
    }

    void Click(const char* Button) { Child<QAbstractButton>(Button)->click(); }

    // Starts following the engine's messages of the batch just started.
    void Follow()
    {
        Ended = false;
        auto* messages = Form->findChild<TConvertMessages*>();
        ASSERT_NE(messages, nullptr);
        QObject::connect(messages, &TConvertMessages::Finished, [this](int, int) { Ended = true; });
        QObject::connect(messages, &TConvertMessages::Error, [this](int, const QString&) { Ended = true; });
    }
    bool WaitForBatch()
    {
        const bool done = QTest::qWaitFor([this] { return !Form->Converting() && Ended; }, WaitMs);
        QTest::qWait(50);
        return done;
    }

    QTemporaryDir Dir;
    QByteArray OldDataHome, OldConfigHome, OldStateHome, OldRuntime;
    std::unique_ptr<TApp> FApp;
    std::unique_ptr<TMainForm> Form;
    QTreeWidget* List = nullptr;
    QStringList Boxes;
    QStringList OpenedFolders;
    // Runs while a message box is open (the box's own event loop).
    std::function<void()> WhileBoxIsOpen;
    bool Ended = false;
};

} // namespace

// A later start hands over a file that is no picture: the window's error box
// runs its own event loop, in which the later copy's connection goes away,
// or a quit request (a SIGTERM) ends that loop. The window lives on, reads
// nothing that went, and takes the next start's files.
TEST_F(WindowFaults, FilesOfALaterStartArriveWhileTheErrorBoxRuns)
{
    QPointer<TMainForm> target(Form.get());
    int notices = 0;
    ASSERT_TRUE(App->ListenForNotices([&, target](uint32_t Msg) {
        ++notices;
        if (target)
            target->InstanceNotice(Msg);
    }));
    struct Case {
        const char* Name;
        std::function<void()> Box;
    };
    const Case cases[] = {
        {"the user reads the box a while", [] { QTest::qWait(300); }},
        {"a quit request ends the box's loop",
         [] {
             QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
             QTest::qWait(300);
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString text = MakeText(QStringLiteral("text%1.gif").arg(round));
        Boxes.clear();
        WhileBoxIsOpen = c.Box;
        ASSERT_TRUE(App->NotifyRunningInstance(WM_INSTANCE_NOTICE, {text.toStdString()}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes.isEmpty(); }, WaitMs));
        QTest::qWait(100);
        ASSERT_EQ(Boxes.size(), 1);
        EXPECT_TRUE(Boxes[0].startsWith(QStringLiteral("Invalid file type:"))) << Boxes[0].toStdString();
        EXPECT_EQ(notices, round + 1);
        ++round;
    }
    // The window still takes files from a later start.
    WhileBoxIsOpen = nullptr;
    const QString gif = MakeGif(QStringLiteral("anim.gif"));
    ASSERT_TRUE(App->NotifyRunningInstance(WM_INSTANCE_NOTICE, {gif.toStdString()}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Names() == QStringList{QStringLiteral("anim.gif")}; }, WaitMs));
}

// "Extract image serial" on a GIF whose frames have no picture ends with the
// error, not with the success question.
TEST_F(WindowFaults, ExtractingAGifWithoutAPictureReportsTheFailure)
{
    GifSpec spec = Screen(40, 30);
    spec.frames.push_back(SolidFrame(0, 0, 0, 30, 1));
    spec.frames.push_back(SolidFrame(5, 5, 20, 0, 2));
    const QString gif = QPath(QStringLiteral("blank.gif"));
    ASSERT_TRUE(WriteGif(gif.toStdString(), spec));
    Form->AddFiles({gif});
    ASSERT_EQ(Names(), QStringList{QStringLiteral("blank.gif")});
    Click("btnExtract");
    ASSERT_TRUE(Form->Converting());
    Follow();
    ASSERT_TRUE(WaitForBatch());
    ASSERT_EQ(Boxes.size(), 1) << Boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Boxes[0].startsWith(QStringLiteral("Conversion failed!"))) << Boxes[0].toStdString();
    EXPECT_TRUE(Boxes[0].contains(QStringLiteral("No frame to convert"))) << Boxes[0].toStdString();
    EXPECT_EQ(List->topLevelItem(0)->data(tcNumber, TaskIconRole).toInt(), tiFailed);
}

// The one-file command line: the task done ends the program; the batch's
// end, queued behind it, asks no success question and opens no folder.
TEST_F(WindowFaults, CommandLineConversionEndsWithoutTheWindowsQuestions)
{
    QImage still(32, 24, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    const QString png = QPath(QStringLiteral("still.png"));
    ASSERT_TRUE(still.save(png, "PNG"));
    App->CommandLineMode = true;
    App->CmdInputFile = png.toStdString();
    App->CmdOutputPath = Path("out.mp4");
    ASSERT_TRUE(Form->ConvertCommandLineFile());
    auto* messages = Form->findChild<TConvertMessages*>();
    ASSERT_NE(messages, nullptr);
    bool finished = false;
    int done = 0;
    QObject::connect(messages, &TConvertMessages::TaskDone, [&](int, int) { ++done; });
    QObject::connect(messages, &TConvertMessages::Finished, [&](int, int) { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, WaitMs));
    QTest::qWait(50);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(OpenedFolders.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QPath(QStringLiteral("out.mp4"))));
}

namespace {

// A PNG of Width x Height one-bit pixels, all black, built by hand: a
// picture far too large to decode, in a small file.
QByteArray HugePng(int Width, int Height)
{
    auto crc = [](const QByteArray& Data) {
        quint32 c = 0xFFFFFFFFu;
        for (const char ch : Data) {
            c ^= static_cast<quint8>(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](quint32 V) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>(V >> (24 - 8 * i));
        return b;
    };
    auto chunk = [&](const char* Type, const QByteArray& Data) {
        const QByteArray typed = QByteArray(Type) + Data;
        return be32(static_cast<quint32>(Data.size())) + typed + be32(crc(typed));
    };
    const QByteArray ihdr = be32(static_cast<quint32>(Width)) + be32(static_cast<quint32>(Height))
                            + QByteArray("\x01\x00\x00\x00\x00", 5);   // 1 bit grey
    const QByteArray rows(qsizetype(Height) * (1 + (Width + 7) / 8), '\0');
    const QByteArray zlib = qCompress(rows, 9).mid(4);   // without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) + chunk("IEND", {});
}

} // namespace

// A logo that cannot be read (missing, no picture, too large to decode)
// refuses the batch with the reason before anything is converted.
TEST_F(WindowFaults, UnreadableLogoRefusesTheBatch)
{
    const QString gif = MakeGif(QStringLiteral("anim.gif"));
    Form->AddFiles({gif});
    ASSERT_EQ(Names(), QStringList{QStringLiteral("anim.gif")});
    const QString huge = QPath(QStringLiteral("huge-logo.png"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(HugePng(20000, 20000));
    }
    struct Case {
        const char* Name;
        QString Logo;
    };
    const Case cases[] = {
        {"missing", QPath(QStringLiteral("missing.png"))},
        {"no picture", MakeText(QStringLiteral("words.png"))},
        {"20000 x 20000", huge},
    };
    TZelProj* proj = Form->Project();
    proj->UseLogo = true;
    const QString out = QString::fromStdString(proj->OutputFileName(proj->Tasks[0]));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.clear();
        proj->LogoFile = c.Logo.toStdString();
        Click("btnConvert");
        EXPECT_FALSE(Form->Converting());
        ASSERT_EQ(Boxes.size(), 1);
        EXPECT_TRUE(Boxes[0].contains(QStringLiteral("logo"))) << Boxes[0].toStdString();
        EXPECT_TRUE(Boxes[0].contains(c.Logo)) << Boxes[0].toStdString();
        QTest::qWait(100);
        EXPECT_EQ(Boxes.size(), 1) << Boxes.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // A readable logo: the batch runs.
    QImage small(8, 8, QImage::Format_ARGB32);
    small.fill(Qt::red);
    const QString good = QPath(QStringLiteral("logo.png"));
    ASSERT_TRUE(small.save(good, "PNG"));
    proj->LogoFile = good.toStdString();
    Boxes.clear();
    Click("btnConvert");
    ASSERT_TRUE(Form->Converting());
    Follow();
    ASSERT_TRUE(WaitForBatch());
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith(QStringLiteral("Convert successfully"))) << Boxes[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(out)) << out.toStdString();
}

// A new batch does not start with the last one's progress ("2 / 2" and a
// full bar): the strip is hidden until the new batch's first message.
TEST_F(WindowFaults, ANewBatchDoesNotShowTheLastOnesProgress)
{
    Form->AddFiles({MakeGif(QStringLiteral("a.gif")), MakeGif(QStringLiteral("b.gif"))});
    ASSERT_EQ(Names().size(), 2);
    Click("btnConvert");
    Follow();
    ASSERT_TRUE(WaitForBatch());
    auto* label = Child<QLabel>("lblProgress");
    auto* bar = Child<QProgressBar>("ProgressBar1");
    ASSERT_EQ(label->text(), QStringLiteral("2 / 2"));
    ASSERT_TRUE(label->isVisibleTo(Form.get()));
    // The second batch: what the strip shows before its first message.
    List->topLevelItem(1)->setCheckState(tcNumber, Qt::Unchecked);
    Click("btnConvert");
    ASSERT_TRUE(Form->Converting());
    EXPECT_FALSE(label->isVisibleTo(Form.get()) && label->text() == QStringLiteral("2 / 2"));
    EXPECT_FALSE(bar->isVisibleTo(Form.get()) && bar->value() == 100);
    Follow();
    ASSERT_TRUE(WaitForBatch());
    EXPECT_EQ(label->text(), QStringLiteral("1 / 1"));
    EXPECT_TRUE(label->isVisibleTo(Form.get()));
}

// A settings file with an image quality of -1 shows the default in the
// options dialog, not 255.
TEST_F(WindowFaults, ImageQualityOutOfRangeShowsTheDefaultInTheOptions)
{
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(AppConfig->FileName)));
    {
        QFile f(QString::fromStdString(AppConfig->FileName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<?xml version=\"1.0\"?>\n<Config project=\"Zel\">\n  <DefImageQuality>-1</DefImageQuality>\n</Config>\n");
    }
    AppConfig->Load();
    ASSERT_TRUE(AppConfig->Loaded);
    TVOptionsForm options;
    options.LoadFromConfig();
    EXPECT_EQ(options.cbQuality->currentText(), QStringLiteral("100"));
}

// Names that are not UTF-8, dropped on the list or handed over by a later
// start: the tasks keep their bytes, and the batch writes each video under
// its input's name with exactly those bytes.
TEST_F(WindowFaults, NamesThatAreNotUtf8)
{
    const std::string base = QFile::encodeName(Dir.path()).toStdString() + "/";
    GifSpec spec = Screen(16, 16);
    for (int i = 0; i < 3; ++i)
        spec.frames.push_back(SolidFrame(0, 0, 16, 16, static_cast<uint8_t>(1 + i), 4));
    const std::string dropped = base + "drop\xff.gif";
    const std::string handed = base + "add\xfe\xe9.gif";
    ASSERT_TRUE(WriteGif(dropped, spec));
    ASSERT_TRUE(WriteGif(handed, spec));

    // A drop: the desktop names the file by its bytes, percent-encoded.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(dropped).toPercentEncoding("/"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(List->viewport(), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(List->viewport(), &drop);
    delete data;
    QImage red(12, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(red.save(&buffer, "PNG"));
    }
    const std::string still = base + "still\xff.png";
    WriteWholeFile(still, png.constData(), static_cast<size_t>(png.size()));
    App->RequestAddFiles({handed, still});
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(QLatin1Char('|')).toStdString();
    TZelProj* proj = Form->Project();
    ASSERT_EQ(proj->Tasks.Count(), 3);
    EXPECT_EQ(proj->Tasks[2]->SourceFile, still);
    // The still picture's preview is read by its bytes too.
    List->setCurrentItem(List->topLevelItem(2));
    List->topLevelItem(2)->setSelected(true);
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(proj->Tasks[0]->SourceFile, dropped);
    EXPECT_EQ(proj->Tasks[1]->SourceFile, handed);
    const std::string out0 = proj->OutputFileName(proj->Tasks[0]);
    const std::string out1 = proj->OutputFileName(proj->Tasks[1]);
    EXPECT_EQ(out0.rfind(base + "drop\xff.", 0), 0u) << out0;
    EXPECT_EQ(out1.rfind(base + "add\xfe\xe9.", 0), 0u) << out1;

    Click("btnConvert");
    ASSERT_TRUE(Form->Converting());
    Follow();
    ASSERT_TRUE(WaitForBatch());
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith(QStringLiteral("Convert successfully"))) << Boxes[0].toStdString();
    EXPECT_TRUE(FileExists(out0)) << out0;
    EXPECT_TRUE(FileExists(out1)) << out1;
    // The title shown in the panel goes back into the task unchanged.
    EXPECT_EQ(proj->Tasks[0]->OutputName, "drop\xff");
}
