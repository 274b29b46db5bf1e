// The main window driven as a user drives it: files dropped and added,
// rows removed, moved and checked, the settings panel, conversions started,
// followed, failed and cancelled, and the plain rules behind the rows and
// the logo. Message boxes and the file manager are answered by the test.
#include "MainFrm.h"

#include "Anchors.h"
#include "ConvertMessages.h"
#include "FFProbe.h"
#include "GDIPlus.h"
#include "GifWriter.h"
#include "LogoOverlay.h"
#include "Platform.h"
#include "QelImage.h"
#include "TaskListView.h"
#include "UIUtils.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <map>
#include <functional>
#include <memory>

namespace {

constexpr int WaitMs = 120000; // bound for slow machines; never a timing assertion

// One message box as the window asked for it. Buttons decides the default answer in the fixture,
// Kind tells an error from a warning, and Text is usually compared by its beginning.
struct BoxCall {
    QString Text;
    int Buttons;
    int Kind;
};

// ------------------------------------------------------------ fixtures ---

class MainFormTest : public ::testing::Test {
protected:
    // The order matters. The two XDG variables point into the temporary folder before the
    // configuration object is made, so that settings do not come from the user's own folders.
    // AppConfig and App are set before the window is built and outlive it. The hooks are replaced
    // last, when the window exists, and before a test can cause a question.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        qputenv("XDG_DATA_HOME", Dir.filePath(QStringLiteral("xdg")).toUtf8());
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("xdg-config")).toUtf8());
        AppConfig = new TZelConfig();
        // No partner-status fetch from a test.
        AppConfig->SetInstallTracked(true);
        AppConfig->SetPartnerStatus(1);
        FApp = std::make_unique<TApp>();
        FApp->AppPath = std::string(PELOVA_BIN_DIR) + "/";
        FApp->TempPath = Path("temp/");
        QDir().mkpath(QString::fromStdString(FApp->TempPath));
        App = FApp.get();
        Form = std::make_unique<TMainForm>();
        TMainFormHooks& h = Form->Hooks();
        // Answers queued by a test are used up front first. With an empty queue a yes/no question
        // gets Yes and the others get OK, so a test that says nothing about answers takes the
        // consenting path: rows are removed, a conversion is cancelled, the output folder is
        // opened.
        h.MessageBox = [this](const QString& Text, int Buttons, int Kind) {
            Boxes.push_back({Text, Buttons, Kind});
            if (!Answers.empty()) {
                const int answer = Answers.front();
                Answers.pop_front();
                return answer;
            }
            return Buttons == mbYesNo ? idYes : idOK;
        };
        // Opening a folder and showing a file go into the same list, so a test that expects
        // nothing to be opened needs to look at one place only.
        h.OpenFolder = [this](const QString& Folder) {
            OpenedFolders << Folder;
            return true;
        };
        h.ShowInFileManager = [this](const QString& File) {
            OpenedFolders << File;
            return true;
        };
        h.ChooseFiles = [] { return QStringList(); };
        h.ConfirmOverwrite = [](const QString&) { return owOverwrite; };
        // The list belongs to the window; this pointer must not be used after TearDown has reset
        // Form.
        List = Form->findChild<QTreeWidget*>(QStringLiteral("lvTask"));
        ASSERT_NE(List, nullptr);
    }

    // Takes things down in the reverse order of SetUp: the window goes while App and AppConfig are
    // still valid, then the application object, then the configuration. The globals are set to
    // null so that nothing from this test is reachable in the next one.
    void TearDown() override
    {
        Form.reset();
        App = nullptr;
        FApp.reset();
        delete AppConfig;
        AppConfig = nullptr;
    }

    std::string Path(const char* Name) const { return Dir.filePath(QLatin1String(Name)).toStdString(); }
    QString QPath(const QString& Name) const { return Dir.filePath(Name); }

    // A small GIF of Frames frames of Size x Size.
    QString MakeGif(const QString& Name, int Frames = 3, int Size = 16)
    {
        // Frame i is filled with palette index 1 + i % 6, so neighbouring frames differ and frame
        // 6 looks like frame 0 again. FrameColor in the preview fixture repeats this formula;
        // change both together. The delay of 4 is in hundredths of a second, the unit of GIF, so a
        // frame lasts 40 ms.
        GifSpec spec = Screen(Size, Size);
        for (int i = 0; i < Frames; ++i)
            spec.frames.push_back(SolidFrame(0, 0, Size, Size, static_cast<uint8_t>(1 + i % 6), 4));
        const QString path = QPath(Name);
        EXPECT_TRUE(WriteGif(path.toStdString(), spec));
        return path;
    }

    QString MakePng(const QString& Name)
    {
        QImage image(12, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = QPath(Name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // The caller chooses the name, so this makes both a plain text file and one that pretends to
    // be a picture, such as "bad.gif".
    QString MakeText(const QString& Name)
    {
        const QString path = QPath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some words\n");
        return path;
    }

    // Five GIFs "a" .. "e" as rows 1 to 5.
    void AddFive()
    {
        QStringList files;
        for (const char* n : {"a", "b", "c", "d", "e"})
            files << MakeGif(QLatin1String(n) + QStringLiteral(".gif"));
        Form->AddFiles(files);
        ASSERT_EQ(List->topLevelItemCount(), 5);
    }

    // Plays a whole drag: the enter event first, then the drop, with the same data. Both go to the
    // viewport, where a scrolling view receives its drag events. sendEvent returns after the event
    // is handled and does not take the data over, so the data is deleted only at the end.
    void Drop(const QStringList& Files)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& f : Files)
            urls << QUrl::fromLocalFile(f);
        data->setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(List->viewport(), &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(List->viewport(), &drop);
        delete data;
    }

    QTreeWidgetItem* Row(int Index) const { return List->topLevelItem(Index); }
    QString Name(int Index) const { return Row(Index)->text(tcFileName); }
    // The row's state is kept as an icon number under TaskIconRole in the number column: the kind
    // of picture at first, then converting, done or failed.
    int Icon(int Index) const { return Row(Index)->data(tcNumber, TaskIconRole).toInt(); }
    QStringList Numbers() const
    {
        QStringList n;
        for (int i = 0; i < List->topLevelItemCount(); ++i)
            n << Row(i)->text(tcNumber);
        return n;
    }
    QStringList Names() const
    {
        QStringList n;
        for (int i = 0; i < List->topLevelItemCount(); ++i)
            n << Name(i);
        return n;
    }

    // Focus on row Focus, selection exactly Selected (0-based).
    void Select(int Focus, const QList<int>& Selected)
    {
        // The focus is moved with NoUpdate, because setCurrentItem would otherwise select the row
        // as well. That allows a focused row outside the selection, or a focus with nothing
        // selected. Row numbers must exist; Row gives null beyond the end.
        List->clearSelection();
        List->setCurrentItem(Row(Focus), 0, QItemSelectionModel::NoUpdate);
        for (int i : Selected)
            Row(i)->setSelected(true);
    }

    void Check(int Index, bool On) { Row(Index)->setCheckState(tcNumber, On ? Qt::Checked : Qt::Unchecked); }

    // Finds a control by its object name and type, at any depth in the window. A wrong name or
    // type is reported with the name, but null is still returned to the caller.
    template <class T>
    T* Child(const char* Name) const
    {
        T* child = Form->findChild<T*>(QLatin1String(Name));
        EXPECT_NE(child, nullptr) << Name;
        return child;
    }

    // click() runs the button's handler before it returns, and does nothing on a disabled button.
    void Click(const char* Button) { Child<QAbstractButton>(Button)->click(); }

    // Runs the event loop until the window has left the converting state
    // and the engine's last message has arrived.
    bool WaitForBatch()
    {
        // Both conditions are needed. After a cancel the window leaves the converting state at
        // once while the engine is still stopping, so the flag set by Follow stands for the
        // engine's last message. Without a Follow before it, this wait would run to its full bound
        // and return false.
        const bool done = QTest::qWaitFor([this] { return !Form->Converting() && FinishedOrFailed; }, WaitMs);
        // Gives events that are still queued a chance to arrive before the test looks at the
        // window or tears it down.
        QTest::qWait(50);
        return done;
    }

    // Records the engine's messages of the batch just started (after the
    // window has handled each one).
    void Follow()
    {
        // Called right after the conversion is started. Slots run in the order they were
        // connected, so these come after the window's earlier ones and read labels, bar and icons
        // already updated for the same message. Each call adds a new set of connections.
        auto* messages = Form->findChild<TConvertMessages*>();
        ASSERT_NE(messages, nullptr);
        // Finished and Error both set the flag. Error's further argument, whether it was a cancel,
        // is dropped here. A failing task in a longer batch also sends an error, so the flag alone
        // does not prove that the batch is over.
        QObject::connect(messages, &TConvertMessages::Finished, [this](int, int) { FinishedOrFailed = true; });
        QObject::connect(messages, &TConvertMessages::Error, [this](int, const QString&) { FinishedOrFailed = true; });
        // Labels and Bars get one entry for each progress message, repeats included.
        // ConvertingRows takes a row the first time it is seen converting, so it keeps the order
        // in which the rows started.
        QObject::connect(messages, &TConvertMessages::Progress, [this](int Index, int, int) {
            Labels << Child<QLabel>("lblProgress")->text();
            Bars << Child<QProgressBar>("ProgressBar1")->value();
            for (int i = 0; i < List->topLevelItemCount(); ++i)
                if (Icon(i) == tiConverting && !ConvertingRows.contains(i))
                    ConvertingRows << i;
            (void)Index;
        });
    }

    // Compares beginnings only, because some texts go on with details such as file names or error
    // messages.
    bool Asked(const QString& Start) const
    {
        for (const BoxCall& b : Boxes)
            if (b.Text.startsWith(Start))
                return true;
        return false;
    }

    // Declared first, so it is destroyed last: the files stay on disk until the window and the
    // application object are gone.
    QTemporaryDir Dir;
    std::unique_ptr<TApp> FApp;
    std::unique_ptr<TMainForm> Form;
    QTreeWidget* List = nullptr;
    std::vector<BoxCall> Boxes;
    // Answers for the coming message boxes, first in, first out; what is left over stays for later
    // boxes.
    std::deque<int> Answers;
    QStringList OpenedFolders;
    // Never reset by the fixture. A test that runs several batches has to clear it itself before
    // each one.
    bool FinishedOrFailed = false;
    QStringList Labels;
    QList<int> Bars;
    QList<int> ConvertingRows;
};

// ------------------------------------------------------- plain rules ---

TEST(MainFormRules, TaskImageIndexByInputKind)
{
    // Pairs of input kind and expected icon. Kinds without an icon, here 0 and 3, give -1, as does
    // a missing task.
    const std::pair<uint8_t, int> cases[] = {{6, tiGif}, {1, tiBmp}, {2, tiJpg}, {5, tiPng}, {0, -1}, {3, -1}};
    for (const auto& [kind, icon] : cases) {
        TZelTask task;
        task.InputKind = kind;
        EXPECT_EQ(TaskImageIndex(&task), icon) << int(kind);
    }
    EXPECT_EQ(TaskImageIndex(nullptr), -1);
}

TEST(MainFormRules, ColumnTexts)
{
    // No conversion has run, so the progress column is empty. The path column keeps the folder's
    // closing slash, and the name column holds the rest, so "/data/clips/run.gif" is split without
    // losing a character.
    TZelTask task;
    task.SourceFile = "/data/clips/run.gif";
    task.VideoFormat = 9;
    task.FrameCount = 12;
    task.SourceWidth = 320;
    task.SourceHeight = 240;
    EXPECT_EQ(TaskColumnText(&task, tcFileName), QStringLiteral("run.gif"));
    EXPECT_EQ(TaskColumnText(&task, tcOutputFormat), QStringLiteral(".mp4"));
    EXPECT_EQ(TaskColumnText(&task, tcProgress), QString());
    EXPECT_EQ(TaskColumnText(&task, tcFrameCount), QStringLiteral("12"));
    EXPECT_EQ(TaskColumnText(&task, tcSize), QStringLiteral("320 x 240"));
    EXPECT_EQ(TaskColumnText(&task, tcFilePath), QStringLiteral("/data/clips/"));
}

TEST(MainFormRules, MatchesFilter)
{
    const QString filter = QString::fromLatin1(TaskFilesFilter);
    struct Case {
        const char* File;
        const char* Filter;
        bool Match;
    };
    // The table below keeps plain pointers into this string, so it has to live as long as the
    // table.
    const std::string f = filter.toStdString();
    // A filter is a description, a bar, and patterns separated by semicolons. Case does not
    // matter, and the name must end in the extension, so "x.gif.txt" fails. An empty pattern part,
    // an empty filter or one without a bar lets every file through.
    const Case cases[] = {
        {"/a/clip.gif", f.c_str(), true},  {"/a/CLIP.GIF", f.c_str(), true}, {"/a/p.jpeg", f.c_str(), true},
        {"/a/p.jpg", f.c_str(), true},     {"/a/p.BMP", f.c_str(), true},    {"/a/p.png", f.c_str(), true},
        {"/a/notes.txt", f.c_str(), false}, {"/a/x.gif.txt", f.c_str(), false},
        {"/a/movie.mp4", "Videos|*.avi;*.*", true}, {"/a/movie.mp4", "Anything|", true},
        {"/a/movie.mp4", "", true},        {"/a/movie.mp4", "Only text", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesFilter(QLatin1String(c.File), QLatin1String(c.Filter)), c.Match) << c.File << " " << c.Filter;
}

TEST(MainFormRules, LogoPlaces)
{
    struct Case {
        int Position, X, Y;
    };
    // 320 x 240 frame, 50 x 20 logo, margins 10 and 10 (odd sizes for the centre).
    const Case cases[] = {{0, 10, 10}, {1, 260, 10}, {2, 10, 210}, {3, 260, 210}, {4, 135, 110}, {9, 135, 110}};
    // Positions 0 to 3 are the corners and measure the margins from their own edges: position 3
    // gives x = 320 - 50 - 10 = 260 and y = 240 - 20 - 10 = 210. Position 4 ignores the margins:
    // (320 - 50) / 2 = 135 and (240 - 20) / 2 = 110. The unknown position 9 is treated as the
    // centre.
    for (const Case& c : cases)
        EXPECT_EQ(LogoPlace(c.Position, 320, 240, 50, 20, 10, 10), QPoint(c.X, c.Y)) << c.Position;
    // Odd remainders are rounded down: (321 - 50) / 2 is 135.5 and gives 135, (241 - 20) / 2 is
    // 110.5 and gives 110.
    EXPECT_EQ(LogoPlace(4, 321, 241, 50, 20, 0, 0), QPoint(135, 110));
}

TEST(MainFormRules, LogoDrawnAtItsPlaceInItsOwnSize)
{
    // With position 3 and margins of 10 the logo covers x 260 to 309 and y 210 to 229. The checks
    // below take its first and last pixel and the neighbours just outside, which must still be
    // black.
    QImage logo(50, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    const TLogoOverlay overlay(logo, 3, 10, 10);
    TGPBitmap frame(320, 240, PixelFormat24bppRGB);
    {
        // The drawing object lives in its own block, so it is gone before the frame's pixels are
        // read.
        TGPGraphics graphics(&frame);
        MakeOverlayProc(std::make_shared<const TLogoOverlay>(overlay))(&graphics, 320, 240, 0, 1);
    }
    const QImage& out = frame.Image();
    EXPECT_EQ(out.pixel(260, 210), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(309, 229), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(259, 210), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(260, 209), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(310, 230), qRgb(0, 0, 0));
}

TEST(MainFormRules, EmptyHintCentredFromTheMiddle)
{
    // The text is centred across, but its top edge stands at the middle line. First case: (400 -
    // 101) / 2 = 149 and 201 / 2 = 100. Second case: the rectangle's own offset is added, so x =
    // 10 + 0 and y = 20 + 50 = 70.
    EXPECT_EQ(EmptyHintPlace(QRect(0, 0, 400, 201), 101), QPoint(149, 100));
    EXPECT_EQ(EmptyHintPlace(QRect(10, 20, 300, 100), 300), QPoint(10, 70));
}

// A cancel is told by the address the worker posts (UserCancelText), not by
// the text: another failure that happens to read the same is no cancel.
TEST(MainFormRules, CancelIsToldByItsAddressNotItsText)
{
    TConvertMessages messages;
    std::vector<std::pair<QString, bool>> errors;
    QObject::connect(&messages, &TConvertMessages::Error,
                     [&](int, const QString& Text, bool Cancelled) { errors.emplace_back(Text, Cancelled); });
    // Makes a copy with the same characters at another address, which is the one difference
    // between the two messages dispatched below.
    const std::string sameText = UserCancelText;
    messages.Dispatch(WM_CONVERT_ERROR, reinterpret_cast<WPARAM>(UserCancelText), 0);
    messages.Dispatch(WM_CONVERT_ERROR, reinterpret_cast<WPARAM>(sameText.c_str()), 1);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], std::make_pair(QStringLiteral("User Cancel"), true));
    EXPECT_EQ(errors[1], std::make_pair(QStringLiteral("User Cancel"), false));
}

TEST(MainFormRules, ErrorTextCopiedWhenItsMessageArrives)
{
    TConvertMessages messages;
    std::vector<std::pair<int, QString>> errors;
    QObject::connect(&messages, &TConvertMessages::Error,
                     [&](int Index, const QString& Text) { errors.emplace_back(Index, Text); });
    std::vector<int> progress;
    QObject::connect(&messages, &TConvertMessages::Progress, [&](int I, int N, int P) {
        progress = {I, N, P};
    });
    // The buffer is overwritten between the message and the check. The text passed on must
    // therefore be a copy made during Dispatch, since the sender may reuse its memory afterwards.
    std::string text = "Disk full";
    messages.Dispatch(WM_CONVERT_ERROR, reinterpret_cast<WPARAM>(text.c_str()), 2);
    text = "overwritten";
    // The first parameter packs two numbers: 5 in the upper half, from bit 16, and the task's
    // index 3 in the lower half. The second parameter is the percentage. The signal delivers them
    // as index, 5, percentage, hence {3, 5, 42}.
    messages.Dispatch(WM_CONVERT_PROGRESS, (WPARAM(5) << 16) | 3, 42);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, 2);
    EXPECT_EQ(errors[0].second, QStringLiteral("Disk full"));
    EXPECT_EQ(progress, (std::vector<int>{3, 5, 42}));
}

// ---------------------------------------------------------- task list ---

TEST_F(MainFormTest, DropAddsPicturesOnlyAndSkipsDuplicates)
{
    const QString gif = MakeGif(QStringLiteral("one.gif"));
    const QString png = MakePng(QStringLiteral("two.png"));
    const QString text = MakeText(QStringLiteral("notes.txt"));
    // The text file stands between the two pictures, so the test also shows that an unsuitable
    // file is passed over and does not end the adding. No box is opened for it.
    Drop({gif, text, png});
    ASSERT_EQ(Names(), (QStringList{QStringLiteral("one.gif"), QStringLiteral("two.png")}));
    EXPECT_EQ(Icon(0), tiGif);
    EXPECT_EQ(Icon(1), tiPng);
    // Again, with a new GIF: only that one comes in.
    const QString three = MakeGif(QStringLiteral("three.GIF"));
    // The two known files come first and in another order; the rows already there keep their
    // places. The upper-case extension is accepted.
    Drop({png, gif, three});
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("one.gif"), QStringLiteral("two.png"), QStringLiteral("three.GIF")}));
    EXPECT_EQ(Numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_TRUE(Boxes.empty());
    // The first row took the focus and shows its settings.
    EXPECT_EQ(List->currentItem(), Row(0));
    // The title is the file's name without its extension.
    EXPECT_EQ(Child<QLineEdit>("edtTitle")->text(), QStringLiteral("one"));
}

TEST_F(MainFormTest, FilesNamedWithAddComeInAsADrop)
{
    const QString gif = MakeGif(QStringLiteral("one.gif"));
    const QString text = MakeText(QStringLiteral("notes.txt"));
    // The same GIF is named twice in one request, so duplicates are also caught within a single
    // call, and the text file is left out without a message.
    App->RequestAddFiles({gif.toStdString(), text.toStdString(), gif.toStdString()});
    EXPECT_EQ(Names(), QStringList{QStringLiteral("one.gif")});
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(MainFormTest, UnusableFileStopsAddingWithItsErrorAndKeepsTheFilesBefore)
{
    // bad.gif has an accepted extension but text inside, so it passes the check by name and fails
    // when its contents are read. later.gif is sound and stays out only because adding stops at
    // the first such error.
    const QString good = MakeGif(QStringLiteral("good.gif"));
    const QString bad = MakeText(QStringLiteral("bad.gif"));
    const QString later = MakeGif(QStringLiteral("later.gif"));
    Form->AddFiles({good, bad, later});
    EXPECT_EQ(Names(), QStringList{QStringLiteral("good.gif")});
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Boxes[0].Text.startsWith(QStringLiteral("Invalid file type:"))) << Boxes[0].Text.toStdString();
    EXPECT_TRUE(Boxes[0].Text.contains(bad));
    EXPECT_EQ(Boxes[0].Kind, mkError);
}

TEST_F(MainFormTest, DropWhileConvertingAddsNothing)
{
    AddFive();
    // The rows start out checked, so the button converts all five without further setup.
    Click("btnConvert");
    ASSERT_TRUE(Form->Converting());
    Follow();
    // The dropped file is a valid new GIF, so the converting state is the only reason for it to be
    // refused. The Add button is disabled for the same time and comes back when the batch has
    // ended.
    Drop({MakeGif(QStringLiteral("late.gif"))});
    EXPECT_EQ(List->topLevelItemCount(), 5);
    EXPECT_FALSE(Child<QAbstractButton>("btnAdd")->isEnabled());
    ASSERT_TRUE(WaitForBatch());
    EXPECT_TRUE(Child<QAbstractButton>("btnAdd")->isEnabled());
}

TEST_F(MainFormTest, RemovingRowsTwoAndThreeRenumbersAndShowsTheFocusedRow)
{
    struct Case {
        int Focus;              // row with the focus before (0-based)
        QString FocusedAfter;   // file of the focused row afterwards
    };
    const Case cases[] = {
        {3, QStringLiteral("d.gif")},  // the focused row stays focused
        {2, QStringLiteral("a.gif")},  // the focused row went: the first row takes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Focus);
        // One window serves both cases, so the tasks and their rows are both emptied first.
        // Otherwise AddFive would not find exactly five rows, and the same five files would count
        // as duplicates.
        Form->Project()->Tasks.Clear();
        List->clear();
        AddFive();
        Select(c.Focus, {1, 2});
        Boxes.clear();
        Click("btnRemove");
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Text, QStringLiteral("Remove selected tasks now?"));
        EXPECT_EQ(Names(), (QStringList{QStringLiteral("a.gif"), QStringLiteral("d.gif"), QStringLiteral("e.gif")}));
        EXPECT_EQ(Numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        EXPECT_EQ(Form->Project()->Tasks.Count(), 3);
        ASSERT_NE(List->currentItem(), nullptr);
        EXPECT_EQ(List->currentItem()->text(tcFileName), c.FocusedAfter);
        EXPECT_TRUE(List->currentItem()->isSelected());
        // The title field must follow the focus: after the removal it shows the task of the
        // focused row, without the extension, which is added again for the comparison.
        EXPECT_EQ(Child<QLineEdit>("edtTitle")->text() + QStringLiteral(".gif"), c.FocusedAfter);
        EXPECT_TRUE(Child<QLineEdit>("edtTitle")->isEnabled());
    }
}

TEST_F(MainFormTest, RemoveAnsweredNoOrWithNothingSelectedKeepsEveryRow)
{
    AddFive();
    // Row 1 has the focus but is not selected. An unexpected question would be answered Yes here,
    // so the five rows remain because removal goes by the selection and not by the focus.
    Select(0, {});
    Click("btnRemove");
    EXPECT_EQ(Numbers(), (QStringList{"1", "2", "3", "4", "5"}));
    Select(0, {0});
    // A queued No stands for one question only, so it is set again before the next button.
    Answers = {idNo};
    Click("btnRemove");
    EXPECT_EQ(List->topLevelItemCount(), 5);
    Answers = {idNo};
    Click("btnRemoveAll");
    EXPECT_EQ(List->topLevelItemCount(), 5);
    // The queue is empty by now, so this question gets Yes. With no task left the title field is
    // disabled.
    Click("btnRemoveAll");
    EXPECT_EQ(List->topLevelItemCount(), 0);
    EXPECT_EQ(Form->Project()->Tasks.Count(), 0);
    EXPECT_FALSE(Child<QLineEdit>("edtTitle")->isEnabled());
    EXPECT_EQ(Boxes.back().Text, QStringLiteral("Remove all tasks now?"));
}

TEST_F(MainFormTest, MovingRowsOneAndThreeUpKeepsSelectionFocusAndChecks)
{
    AddFive();
    Check(1, false); // b
    Check(4, false); // e
    // Row 1 is already at the top and stays there, while c changes places with b. The selected
    // rows thus keep their order, and the focus, which was on c at index 2, follows it to index 1.
    Select(2, {0, 2});
    Click("btnUp");
    EXPECT_EQ(Names(), (QStringList{"a.gif", "c.gif", "b.gif", "d.gif", "e.gif"}));
    EXPECT_EQ(Numbers(), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(List->currentItem(), Row(1));
    QStringList selected;
    for (QTreeWidgetItem* item : List->selectedItems())
        selected << item->text(tcFileName);
    // The order of selectedItems() is not the order of the rows, so the names are sorted before
    // they are compared.
    selected.sort();
    EXPECT_EQ(selected, (QStringList{"a.gif", "c.gif"}));
    EXPECT_EQ(Row(2)->checkState(tcNumber), Qt::Unchecked); // b
    EXPECT_EQ(Row(4)->checkState(tcNumber), Qt::Unchecked); // e
    EXPECT_EQ(Row(1)->checkState(tcNumber), Qt::Checked);   // c

    // Down: c goes back below b, then a below b; then uncheck all and
    // move: the new check states survive.
    Click("btnDown");
    EXPECT_EQ(Names(), (QStringList{"b.gif", "a.gif", "c.gif", "d.gif", "e.gif"}));
    // The box above the list starts checked although b and e are not, so one click turns it off
    // and unchecks every row. The following move must carry these new states along and not bring
    // back earlier ones.
    auto* all = Child<QCheckBox>("cbxCheck");
    all->click();
    EXPECT_FALSE(all->isChecked());
    Click("btnUp");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Row(i)->checkState(tcNumber), Qt::Unchecked) << i;
}

TEST_F(MainFormTest, CtrlAWithoutOtherModifiersSelectsAllAndDeleteRemoves)
{
    AddFive();
    Select(0, {0});
    List->setFocus();
    // With Shift held as well the key is no "select all": the selection stays at one row.
    QTest::keyClick(List, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(List->selectedItems().size(), 1);
    QTest::keyClick(List, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(List->selectedItems().size(), 5);
    // Removes the whole selection; a question on the way gets Yes by default.
    QTest::keyClick(List, Qt::Key_Delete);
    EXPECT_EQ(List->topLevelItemCount(), 0);
}

TEST_F(MainFormTest, EmptyListShowsItsHintOnlyWhileEmpty)
{
    Form->resize(880, 480);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    // Counts pixels whose three colour parts are equal and between 61 and 199. That leaves out
    // white and black and catches grey text. Only 24 lines from the middle down are searched,
    // because the hint starts at the middle line.
    auto greyIn = [this] {
        // The band where the hint's text lies: from the middle down.
        const QImage image = List->viewport()->grab().toImage();
        int grey = 0;
        for (int y = image.height() / 2; y < image.height() / 2 + 24; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) < 200 && qRed(p) > 60)
                    ++grey;
            }
        return grey;
    };
    EXPECT_GT(greyIn(), 50);
    Form->AddFiles({MakeGif(QStringLiteral("one.gif"))});
    // Selection and focus are taken away so that no highlight of the new row is drawn into the
    // picture being counted.
    List->clearSelection();
    List->setCurrentItem(nullptr);
    EXPECT_EQ(greyIn(), 0);
}

// ------------------------------------------------------------ the frame ---

TEST_F(MainFormTest, TitleDoubleClickMaximisesAndRestoresEscapeKeepsTheWindow)
{
    EXPECT_EQ(Form->minimumSize(), QSize(824, 400));
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    auto* top = Child<QWidget>("imgTop");
    // Below the title zone nothing happens.
    QTest::mouseDClick(top, Qt::LeftButton, Qt::NoModifier, QPoint(300, 40));
    EXPECT_FALSE(Form->isMaximized());
    QTest::mouseDClick(top, Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
    // The window system reports the new state through events, so the test runs the event loop
    // until it shows.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->isMaximized(); }, 5000));
    EXPECT_TRUE(Child<QWidget>("btnRestore")->isVisible());
    EXPECT_FALSE(Child<QWidget>("btnMax")->isVisible());
    QTest::mouseDClick(top, Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form->isMaximized(); }, 5000));
    EXPECT_TRUE(Child<QWidget>("btnMax")->isVisible());
    // Escape closes dialogs by default in Qt; the main window must stay open.
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
    // The help menu holds its six entries (a separator among them).
    auto* menu = Child<QMenu>("pmHelp");
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Help Content", "Support Center", "-", "Locate log file", "Options...", "About..."}));
}

// The window's own hooks open the program's dialogs: "More info..." the
// output settings of the current task, the help menu's Options and About.
TEST_F(MainFormTest, PanelAndHelpMenuOpenTheRealDialogs)
{
    AddFive();
    Select(1, {1});
    auto* menu = Child<QMenu>("pmHelp");
    // Finds an entry by its text. The cast gives the final return the same type as the one in the
    // loop, which a lambda with two returns needs.
    auto action = [menu](const QString& Text) {
        for (QAction* a : menu->actions())
            if (a->text() == Text)
                return a;
        return static_cast<QAction*>(nullptr);
    };
    struct Case {
        std::function<void()> open;
        const char* className;
        const char* title;
    };
    const Case cases[] = {
        {[this] { Child<QAbstractButton>("btnTaskInfo")->click(); }, "TVOutputInfoForm", "Output setting"},
        {[&] { action(QStringLiteral("Options..."))->trigger(); }, "TVOptionsForm", "Options"},
        {[&] { action(QStringLiteral("About..."))->trigger(); }, "TAboutForm", "About"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        QString seenClass, seenTitle;
        // The dialogs are modal, so open() does not return until they close. The timer keeps
        // firing inside the dialog's own event loop, notes its class and title, and closes it with
        // Escape. If no dialog appears the noted names stay empty and the comparison fails.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                seenClass = QString::fromLatin1(w->metaObject()->className());
                seenTitle = w->windowTitle();
                QTest::keyClick(w, Qt::Key_Escape);
            }
        });
        poll.start(20);
        c.open();
        poll.stop();
        EXPECT_EQ(seenClass, QLatin1String(c.className));
        EXPECT_EQ(seenTitle, QLatin1String(c.title));
    }
    // The dialogs must come without a message box before or after them.
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(MainFormTest, HelpContentOpensTheInstalledUserGuide)
{
    QStringList opened;
    // The hook only records the address, so no browser is started.
    Form->Hooks().OpenUrl = [&](const QString& Address) {
        opened << Address;
        return true;
    };
    QAction* help = nullptr;
    for (QAction* a : Child<QMenu>("pmHelp")->actions())
        if (a->text() == QLatin1String("Help Content"))
            help = a;
    ASSERT_NE(help, nullptr);
    help->trigger();
    ASSERT_EQ(opened.size(), 1);
    const QUrl url(opened[0]);
    // The guide has to be a local file that exists. Only the end of the path is compared, since
    // the part before it depends on where the program lies.
    ASSERT_TRUE(url.isLocalFile()) << opened[0].toStdString();
    EXPECT_TRUE(url.toLocalFile().endsWith(QStringLiteral("/docs/user-guide.html")));
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile());
}

// Every image button is reached with Tab and named for a reader of the
// screen; Enter and Space press the focused one.
TEST_F(MainFormTest, ImageButtonsTakeTheKeyboard)
{
    // The names are those of all image buttons checked for Tab focus. An empty accessible name
    // would leave a screen reader with nothing to say, since these buttons show a picture and no
    // text.
    for (const char* name : {"btnAdd", "btnRemove", "btnRemoveAll", "btnUp", "btnDown", "btnOption", "btnPlay",
                             "btnPause", "btnPriorFrame", "btnNextFrame", "btnTarget", "btnTaskInfo", "btnExtract",
                             "btnConvert", "btnHelp"}) {
        auto* button = Child<QAbstractButton>(name);
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << name;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << name;
    }
    EXPECT_EQ(Child<QAbstractButton>("btnAdd")->accessibleName(), QStringLiteral("Add"));
    EXPECT_EQ(Child<QAbstractButton>("btnTaskInfo")->accessibleName(), QStringLiteral("More info..."));
    EXPECT_EQ(Child<QLineEdit>("edtOutput")->accessibleName(), QStringLiteral("Output"));
    EXPECT_EQ(Child<QComboBox>("cbVF")->accessibleName(), QStringLiteral("Format"));

    AddFive();
    Form->show();
    Form->activateWindow();
    // A control has the keyboard focus only in the active window, so the window is activated
    // before hasFocus() is checked.
    QApplication::setActiveWindow(Form.get());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        Boxes.clear();
        // The answer is No, so the five rows are still there for the second key.
        Answers = {idNo};
        auto* removeAll = Child<QAbstractButton>("btnRemoveAll");
        removeAll->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(removeAll->hasFocus());
        QTest::keyClick(removeAll, key);
        // The press may take effect after keyClick has returned, so the question is waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes.empty(); }, 5000)) << key;
        EXPECT_EQ(Boxes[0].Text, QStringLiteral("Remove all tasks now?"));
        EXPECT_EQ(List->topLevelItemCount(), 5);
    }
}

// ---------------------------------------------------------- the panel ---

TEST_F(MainFormTest, FormatReachesSelectedRowsTitleOnlyTheFocusedOne)
{
    AddFive();
    // Rows 2 to 4 are selected and row 2 has the focus. The rows outside show whether a change
    // spreads too far, and rows 3 and 4 show whether it reaches beyond the focus.
    Select(1, {1, 2, 3});
    auto* formats = Child<QComboBox>("cbVF");
    ASSERT_TRUE(formats->isEnabled());
    // The entry is found by its extension, so the test does not depend on its place in the list.
    const int mkv = formats->findText(QStringLiteral("(*.mkv)"), Qt::MatchContains);
    ASSERT_GE(mkv, 0);
    formats->setCurrentIndex(mkv);
    QStringList columns;
    for (int i = 0; i < 5; ++i)
        columns << Row(i)->text(tcOutputFormat);
    EXPECT_EQ(columns, (QStringList{".avi", ".mkv", ".mkv", ".mkv", ".avi"}));
    EXPECT_EQ(Child<QLabel>("lblExt")->text(), QStringLiteral(".mkv"));
    EXPECT_EQ(Form->Project()->Tasks[2]->VideoFormat, 7);

    // The typed letter is added to the title "b" of the focused task. A name shared by several
    // selected tasks would make their outputs collide, and c must keep its own.
    QTest::keyClicks(Child<QLineEdit>("edtTitle"), QStringLiteral("X"));
    EXPECT_EQ(Form->Project()->Tasks[1]->OutputName, "bX");
    EXPECT_EQ(Form->Project()->Tasks[2]->OutputName, "c");

    Child<QComboBox>("cbFormat")->setCurrentIndex(1);
    EXPECT_EQ(Form->Project()->Tasks[1]->ImageFormat, itJPEG);
    EXPECT_EQ(Form->Project()->Tasks[3]->ImageFormat, itJPEG);
    EXPECT_NE(Form->Project()->Tasks[0]->ImageFormat, itJPEG);
    auto* quality = Child<QComboBox>("cbQuality");
    // Text that is not a number counts as quality 100 in all selected tasks; a valid number is
    // taken as typed.
    quality->setEditText(QStringLiteral("abc"));
    EXPECT_EQ(Form->Project()->Tasks[2]->ImageQuality, 100);
    quality->setEditText(QStringLiteral("70"));
    EXPECT_EQ(Form->Project()->Tasks[2]->ImageQuality, 70);
}

TEST_F(MainFormTest, UseInputPathAndTypedOutputFolder)
{
    Form->AddFiles({MakeGif(QStringLiteral("one.gif"))});
    auto* useInput = Child<QCheckBox>("cbxUseInput");
    auto* output = Child<QLineEdit>("edtOutput");
    // The starting state comes from the settings, so the box is clicked only when it is off. This
    // way the test always begins with the input folder in use.
    if (!useInput->isChecked())
        useInput->click();
    EXPECT_EQ(output->text(), Dir.path() + QLatin1Char('/'));
    EXPECT_TRUE(Form->Project()->UseInputDir);
    // A folder entered by hand turns the option off by itself. The project stores the folder with
    // a closing slash, so "/tmp/out" becomes "/tmp/out/" and a file name can be appended directly.
    output->setText(QStringLiteral("/tmp/out"));
    EXPECT_FALSE(useInput->isChecked());
    EXPECT_FALSE(Form->Project()->UseInputDir);
    EXPECT_EQ(Form->Project()->OutputDir, "/tmp/out/");
}

// The panel's controls stand at their design places in the window and keep
// their distances to its bottom edge when it grows.
TEST_F(MainFormTest, PanelControlsKeepTheirPlacesInTheWindow)
{
    if (DesignScale() != 1.0)
        GTEST_SKIP() << "the design places are those at 96 dpi";
    struct Case {
        const char* Name;
        int Left, Top;
    };
    // Left and top edges of each control in the window's own coordinates, for a size of 880 x 480.
    const Case cases[] = {
        {"lblOutput", 15, 379},   {"edtOutput", 73, 377},  {"btnTarget", 345, 376},      {"lblSWFTitle", 15, 410},
        {"edtTitle", 72, 406},    {"lblExt", 166, 410},    {"cbxUseInput", 238, 408},    {"btnTaskInfo", 345, 407},
        {"lblSWFSize", 15, 444},  {"cbVF", 72, 441},       {"lblImageFormat", 305, 444}, {"cbFormat", 347, 442},
        {"lblQuality", 416, 444}, {"cbQuality", 452, 442}, {"cbxBatch", 511, 418},       {"btnExtract", 511, 441},
    };
    ASSERT_EQ(Form->size(), QSize(880, 480));
    for (const QSize grown : {QSize(880, 480), QSize(1000, 600)}) {
        ResizeControl(Form.get(), grown.width(), grown.height());
        // Only the height matters for the places. At 1000 x 600 everything stands 120 lower, so
        // lblOutput moves from 379 to 499, while the left edges stay where they were despite the
        // greater width.
        const int down = grown.height() - 480;
        for (const Case& c : cases) {
            auto* control = Child<QWidget>(c.Name);
            EXPECT_EQ(control->mapTo(Form.get(), QPoint(0, 0)), QPoint(c.Left, c.Top + down)) << c.Name;
            // Inside the panel, with room for the focus ring around it.
            const QRect inParent = control->parentWidget()->rect();
            // The rectangle is widened by 3 pixels on each side, the room the focus ring needs; a
            // control too close to its parent's edge would have the ring cut off.
            EXPECT_TRUE(inParent.contains(control->geometry().adjusted(-3, -3, 3, 3))) << c.Name;
        }
    }
}

// ------------------------------------------------------- conversions ---

TEST_F(MainFormTest, ConvertsTheCheckedGifAndLeavesTheUncheckedOne)
{
    const QString one = MakeGif(QStringLiteral("one.gif"), 6, 32);
    const QString two = MakeGif(QStringLiteral("two.gif"), 6, 32);
    Form->AddFiles({one, two});
    // The second task stays in the list but must not be converted: no file of its name appears and
    // its icon remains that of a GIF.
    Check(1, false);
    Click("btnConvert");
    ASSERT_TRUE(Form->Converting());
    EXPECT_FALSE(Child<QAbstractButton>("btnConvert")->isVisible() && Form->isVisible());
    Follow();
    ASSERT_TRUE(WaitForBatch());
    const QString video = QPath(QStringLiteral("one.avi"));
    ASSERT_TRUE(QFile::exists(video));
    // The file's existence is not enough: the result is opened and its video stream must have the
    // width of the source.
    const ProbeResult probe = ProbeVideo(video.toStdString());
    ASSERT_TRUE(probe.Ok) << probe.Error;
    ASSERT_NE(probe.Video(), nullptr);
    EXPECT_EQ(probe.Video()->Width, 32);
    EXPECT_FALSE(QFile::exists(QPath(QStringLiteral("two.avi"))));
    EXPECT_EQ(Icon(0), tiDone);
    EXPECT_EQ(Row(0)->text(tcProgress), QStringLiteral("100%"));
    EXPECT_EQ(Icon(1), tiGif);
    // The success question; Yes opens the output folder.
    ASSERT_TRUE(Asked(QStringLiteral("Convert successfully.")));
    // The success question was answered Yes by default. The files lie in the temporary folder,
    // which is also the output folder here.
    EXPECT_EQ(OpenedFolders, QStringList{Dir.path() + QLatin1Char('/')});
    EXPECT_TRUE(Child<QAbstractButton>("btnAdd")->isEnabled());
}

TEST_F(MainFormTest, ThreeCheckedOfFiveCountOneToThree)
{
    AppConfig->SetTasksAtOnce(1); // one after the other
    AddFive();
    // Rows 1, 3 and 5 remain checked, so numbering by row would give other labels than the
    // expected 1 to 3.
    Check(1, false);
    Check(3, false);
    Click("btnConvert");
    Follow();
    ASSERT_TRUE(WaitForBatch());
    // Each task sends several progress messages with the same label; without repeats the sequence
    // shows the counting itself.
    Labels.removeDuplicates();
    EXPECT_EQ(Labels, (QStringList{"1 / 3", "2 / 3", "3 / 3"}));
    // The bar shows the tasks done and the running task's share: it never
    // goes back, runs below a third through the first task and ends full.
    ASSERT_FALSE(Bars.isEmpty());
    EXPECT_TRUE(std::is_sorted(Bars.begin(), Bars.end()));
    // With three tasks the first one fills at most a third of the bar, so the first recorded value
    // must lie below 33.
    EXPECT_LT(Bars.front(), 33);
    EXPECT_EQ(Child<QProgressBar>("ProgressBar1")->value(), 100);
    // With one task at a time the rows start in the order of the list. The numbers are 0-based.
    EXPECT_EQ(ConvertingRows, (QList<int>{0, 2, 4}));
    for (int i : {0, 2, 4})
        EXPECT_EQ(Icon(i), tiDone) << i;
    for (int i : {1, 3})
        EXPECT_EQ(Icon(i), tiGif) << i;
    // The window is never shown in this test, so isVisible() would be false in any case;
    // isVisibleTo tells whether the bar would be seen if the window were.
    EXPECT_TRUE(Child<QProgressBar>("ProgressBar1")->isVisibleTo(Form.get()));
    // Adding hides the strip's progress again.
    Form->AddFiles({MakeGif(QStringLiteral("f.gif"))});
    EXPECT_FALSE(Child<QProgressBar>("ProgressBar1")->isVisibleTo(Form.get()));
}

// A failing task no longer ends the batch: its row shows its error, the
// others are converted, and the batch ends with "N of M converted" and the
// failures listed (Yes opens the output folder; with nothing converted, an
// error box alone).
TEST_F(MainFormTest, FailingTaskLetsTheOthersGoOnAndTheEndListsIt)
{
    const QString a = MakeGif(QStringLiteral("a.gif"));
    const QString b = MakeGif(QStringLiteral("b.gif"));
    const QString c = MakeGif(QStringLiteral("c.gif"));
    Form->AddFiles({a, b, c});
    // b.gif is damaged after it was added.
    QFile::remove(b);
    QFile f(b);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("GIF89a broken");
    f.close();
    // The same outcome is required one after the other and side by side, where the tasks around
    // the failing one may still be running.
    for (int atOnce : {1, 3}) {
        SCOPED_TRACE(atOnce);
        AppConfig->SetTasksAtOnce(atOnce);
        Boxes.clear();
        OpenedFolders.clear();
        // The flag and the outputs of the previous round are cleared. Otherwise old files would
        // satisfy the existence checks of this round.
        FinishedOrFailed = false;
        QFile::remove(QPath(QStringLiteral("a.avi")));
        QFile::remove(QPath(QStringLiteral("c.avi")));
        Click("btnConvert");
        Follow();
        // Waits for the window's state alone: Follow takes an error for an end, but here a failing
        // task does not end the batch.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Form->Converting(); }, WaitMs));
        QTest::qWait(50);
        EXPECT_EQ(Icon(0), tiDone);
        EXPECT_EQ(Icon(1), tiFailed);
        EXPECT_EQ(Icon(2), tiDone);
        EXPECT_EQ(Row(1)->text(tcProgress), QStringLiteral("Failed"));
        EXPECT_TRUE(Row(1)->toolTip(tcFileName).contains(QStringLiteral("b.gif"))) << "the row shows its error";
        ASSERT_EQ(Boxes.size(), 1u); // one box, at the end
        // The one box at the end gives the count, a blank line and then each failed file with its
        // error. Since two files were converted, it is a yes/no question and its default Yes opens
        // the folder.
        EXPECT_TRUE(Boxes[0].Text.startsWith(QStringLiteral("2 of 3 converted.\r\n\r\nFailed:\r\nb.gif: ")))
            << Boxes[0].Text.toStdString();
        EXPECT_EQ(Boxes[0].Buttons, mbYesNo);
        EXPECT_EQ(OpenedFolders, QStringList{Dir.path() + QLatin1Char('/')});
        EXPECT_FALSE(Asked(QStringLiteral("Convert successfully.")));
        EXPECT_TRUE(QFile::exists(QPath(QStringLiteral("a.avi"))));
        EXPECT_TRUE(QFile::exists(QPath(QStringLiteral("c.avi"))));
        // The failed task counts as finished, so label and bar still reach their ends.
        EXPECT_EQ(Child<QLabel>("lblProgress")->text(), QStringLiteral("3 / 3"));
        EXPECT_EQ(Child<QProgressBar>("ProgressBar1")->value(), 100);
    }
    // Nothing converted: the list in an error box, nothing to open; a
    // batch of one task says only why it failed.
    const QString d = MakeGif(QStringLiteral("d.gif"));
    Form->AddFiles({d});
    // QFile::copy does not overwrite an existing file, so the good d.gif is removed before the
    // broken one takes its name.
    QFile::remove(d);
    QFile::copy(b, d);
    struct Case {
        QList<int> Checked;
        QString Start;
    };
    // Rows 1 and 3 (0-based) are the broken b and d. Two failures give the list with its count,
    // while a single task gives only the reason. In both cases the box is an error and no folder
    // is opened.
    const Case cases[] = {
        {{1, 3}, QStringLiteral("0 of 2 converted.\r\n\r\nFailed:\r\nb.gif: ")},
        {{1}, QStringLiteral("Conversion failed!\r\n\r\nError message:\r\n")},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i)
            Check(i, c.Checked.contains(i));
        Boxes.clear();
        OpenedFolders.clear();
        Click("btnConvert");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Form->Converting(); }, WaitMs));
        QTest::qWait(50);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_TRUE(Boxes[0].Text.startsWith(c.Start)) << Boxes[0].Text.toStdString();
        EXPECT_EQ(Boxes[0].Kind, mkError);
        EXPECT_TRUE(OpenedFolders.isEmpty());
    }
}

// Several tasks at once: each row shows its own progress and state, the
// label counts the tasks started and the bar the share of all the work.
TEST_F(MainFormTest, TasksSideBySideShowTheirOwnProgress)
{
    AppConfig->SetTasksAtOnce(3);
    // 300 frames for each file make the conversions long enough to overlap, which the check for
    // two rows converting together depends on.
    Form->AddFiles({MakeGif(QStringLiteral("a.gif"), 300, 48), MakeGif(QStringLiteral("b.gif"), 300, 48),
                    MakeGif(QStringLiteral("c.gif"), 300, 48)});
    Click("btnConvert");
    Follow();
    auto* bar = Child<QProgressBar>("ProgressBar1");
    std::map<int, int> percent; // as the rows show them
    int mostConverting = 0;
    bool barIsTheMean = true;
    // Connected after the window's own handler, so the rows and the bar already show the message
    // that is being handled.
    QObject::connect(Form->findChild<TConvertMessages*>(), &TConvertMessages::Progress, [&](int Index, int, int P) {
        percent[Index] = P;
        int converting = 0, sum = 0;
        for (int i = 0; i < 3; ++i) {
            converting += Icon(i) == tiConverting ? 1 : 0;
            // Cuts the percent sign off before converting: "40%" counts 40. A row that has not
            // started has an empty text, from which nothing is cut, and counts 0.
            sum += Row(i)->text(tcProgress).chopped(Row(i)->text(tcProgress).isEmpty() ? 0 : 1).toInt();
        }
        EXPECT_EQ(Row(Index)->text(tcProgress), QString::number(P) + QLatin1Char('%'));
        mostConverting = std::max(mostConverting, converting);
        // The bar is the mean over all three tasks, rounded down: rows at 40, 21 and 0 give 61 / 3
        // = 20. One message that does not match makes the result false for good.
        barIsTheMean = barIsTheMean && bar->value() == sum / 3;
    });
    ASSERT_TRUE(WaitForBatch());
    EXPECT_GE(mostConverting, 2) << "rows converting at the same time";
    EXPECT_TRUE(barIsTheMean);
    EXPECT_EQ(percent.size(), 3u);
    EXPECT_TRUE(Labels.contains(QStringLiteral("3 / 3")));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Icon(i), tiDone) << i;
    EXPECT_EQ(bar->value(), 100);
    ASSERT_TRUE(Asked(QStringLiteral("Convert successfully.")));
}

TEST_F(MainFormTest, CancelDuringVideoBatchEndsWithTheSuccessQuestion)
{
    const QString a = MakeGif(QStringLiteral("a.gif"), 2, 16);
    // Long enough that the cancel always comes while b converts, however
    // late a loaded machine delivers the first task's message; cancelled,
    // they cost a few frames only.
    const QString b = MakeGif(QStringLiteral("b.gif"), 2000, 160);
    const QString c = MakeGif(QStringLiteral("c.gif"), 2000, 160);
    Form->AddFiles({a, b, c});
    Click("btnConvert");
    Follow();
    auto* messages = Form->findChild<TConvertMessages*>();
    bool cancelled = false;
    // The cancel comes from inside the message that the first task is done, so at least one video
    // is complete. The question gets Yes by default, and the flag keeps a later message from
    // clicking again.
    QObject::connect(messages, &TConvertMessages::TaskDone, [&](int Index, int) {
        if (Index == 0 && !cancelled) {
            cancelled = true;
            Child<QAbstractButton>("btnCancel")->click();
            EXPECT_FALSE(Form->Converting()); // left at once, without waiting for the engine
        }
    });
    // The converting state has already ended in the click above, so this wait really stands for
    // the engine's last message.
    ASSERT_TRUE(WaitForBatch());
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(Asked(QStringLiteral("Cancel conversion now?")));
    // The video finished before the cancel counts as a result, so the batch closes with the
    // success question and not with a failure. The third file must not have left an output.
    EXPECT_TRUE(Asked(QStringLiteral("Convert successfully.")));
    EXPECT_FALSE(Asked(QStringLiteral("Conversion failed!")));
    EXPECT_EQ(OpenedFolders, QStringList{Dir.path() + QLatin1Char('/')});
    EXPECT_FALSE(QFile::exists(QPath(QStringLiteral("c.avi"))));
}

TEST_F(MainFormTest, BatchBarShowsTheTasksDoneAndTheRunningTasksShare)
{
    AppConfig->SetTasksAtOnce(1); // one after the other
    Form->AddFiles({MakeGif(QStringLiteral("a.gif"), 120, 32), MakeGif(QStringLiteral("b.gif"), 120, 32)});
    Click("btnConvert");
    Follow();
    auto* bar = Child<QProgressBar>("ProgressBar1");
    struct Seen {
        int Index, Percent, Bar;
    };
    std::vector<Seen> seen;
    // The bar is read inside the handler, together with the message that set it; by the end of the
    // batch it would only show its last value.
    QObject::connect(Form->findChild<TConvertMessages*>(), &TConvertMessages::Progress,
                     [&](int Index, int, int Percent) { seen.push_back({Index, Percent, bar->value()}); });
    ASSERT_TRUE(WaitForBatch());
    ASSERT_FALSE(seen.empty());
    bool movedDuringTheFirst = false;
    for (const Seen& s : seen) {
        // Two tasks share the bar: the tasks before the running one count 100 each. The second
        // task at 40 percent gives (100 + 40) / 2 = 70.
        EXPECT_EQ(s.Bar, (s.Index * 100 + s.Percent) / 2) << s.Index << " " << s.Percent;
        // A bar that only jumped when a task ends would never stand between 0 and 50 during the
        // first one.
        movedDuringTheFirst = movedDuringTheFirst || (s.Index == 0 && s.Bar > 0 && s.Bar < 50);
    }
    EXPECT_TRUE(movedDuringTheFirst);
    EXPECT_EQ(bar->value(), 100);
}

// While "Cancel conversion now?" is open the batch waits, and the overwrite
// question of its next task comes only after it; No goes on.
TEST_F(MainFormTest, CancelQuestionPausesTheBatchAndNothingOpensOverIt)
{
    // The first file is long, so the question opens while it converts. The second is short and its
    // output exists already, so an overwrite question is due as soon as its turn comes.
    Form->AddFiles({MakeGif(QStringLiteral("a.gif"), 400, 64), MakeGif(QStringLiteral("b.gif"), 20, 16)});
    {
        QFile old(QPath(QStringLiteral("b.avi")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    TMainFormHooks& h = Form->Hooks();
    // A copy of the fixture's hook, taken before the hook is replaced. The new one calls it so
    // that Boxes is still filled, but gives its own answer to the cancel question.
    const auto record = h.MessageBox;
    // asking is true while the cancel question is open. Either hook called during that time sets
    // stacked, which then stays set.
    bool asking = false, stacked = false;
    // reportsWhileOpen starts at -1, so the final comparison with 0 also fails if the question
    // never opened.
    int reports = 0, reportsWhileOpen = -1, overwrites = 0;
    h.ConfirmOverwrite = [&](const QString&) {
        ++overwrites;
        stacked = stacked || asking;
        return owOverwrite;
    };
    h.MessageBox = [&](const QString& Text, int Buttons, int Kind) {
        stacked = stacked || asking;
        const int answer = record(Text, Buttons, Kind);
        if (Text != QLatin1String("Cancel conversion now?"))
            return answer;
        asking = true;
        // The user thinks it over. The reports posted before the pause
        // (and the one that may be past its pause point) arrive first; then
        // none comes.
        QTest::qWait(300);
        // The first wait lets reports already on their way arrive. From this count on, the second
        // wait must see none; a conversion still running would deliver some within 300 ms.
        const int settled = reports;
        QTest::qWait(300);
        reportsWhileOpen = reports - settled;
        asking = false;
        return idNo;
    };
    Click("btnConvert");
    Follow();
    QObject::connect(Form->findChild<TConvertMessages*>(), &TConvertMessages::Progress, [&](int, int, int) {
        // The comparison is true once only, so the button is clicked a single time however many
        // reports follow.
        if (++reports == 3)
            Child<QAbstractButton>("btnCancel")->click();
    });
    ASSERT_TRUE(WaitForBatch());
    ASSERT_TRUE(Asked(QStringLiteral("Cancel conversion now?")));
    EXPECT_EQ(reportsWhileOpen, 0);
    EXPECT_FALSE(stacked);
    // The first file had no earlier output, so only the second one asks.
    EXPECT_EQ(overwrites, 1);
    EXPECT_TRUE(Asked(QStringLiteral("Convert successfully.")));
    // The old file held the three bytes of "old", so a larger size proves that it was really
    // replaced.
    EXPECT_GT(QFileInfo(QPath(QStringLiteral("b.avi"))).size(), 3);
    EXPECT_TRUE(QFileInfo::exists(QPath(QStringLiteral("a.avi"))));
}

// The batch ends while "Cancel conversion now?" is open: the question closes
// itself and the success question follows it, not over it.
TEST_F(MainFormTest, CancelQuestionClosesItselfWhenTheBatchEnds)
{
    Form->AddFiles({MakeGif(QStringLiteral("a.gif"), 4, 16)});
    TMainFormHooks& h = Form->Hooks();
    const auto record = h.MessageBox;
    bool asking = false, stacked = false, closedByWindow = false;
    // Points to the question's event loop while it runs and is null otherwise, so a close request
    // outside that time touches nothing.
    QEventLoop* open = nullptr;
    h.CloseMessageBox = [&] {
        closedByWindow = true;
        if (open)
            open->quit();
    };
    h.MessageBox = [&](const QString& Text, int Buttons, int Kind) {
        stacked = stacked || asking;
        const int answer = record(Text, Buttons, Kind);
        if (Text != QLatin1String("Cancel conversion now?"))
            return answer;
        asking = true;
        // Stands in for an open message box: messages of the batch keep arriving in this inner
        // loop, and the hook returns only when the window asks for the box to be closed.
        QEventLoop loop;
        open = &loop;
        // Keeps the test from hanging if the window never closes the question; closedByWindow then
        // stays false and the check below reports it.
        QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        open = nullptr;
        asking = false;
        return idYes;  // an answer after the end changes nothing
    };
    Click("btnConvert");
    Follow();
    bool clicked = false;
    // The batch has a single file, so its work is done when the question opens and the end of the
    // batch arrives while it is on the screen.
    QObject::connect(Form->findChild<TConvertMessages*>(), &TConvertMessages::TaskDone, [&](int, int) {
        if (!clicked) {
            clicked = true;
            Child<QAbstractButton>("btnCancel")->click();
        }
    });
    ASSERT_TRUE(WaitForBatch());
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(closedByWindow);
    EXPECT_FALSE(stacked);
    ASSERT_GE(Boxes.size(), 2u);
    // The order in Boxes proves the sequence: the success question was asked after the cancel
    // question.
    EXPECT_EQ(Boxes[0].Text, QStringLiteral("Cancel conversion now?"));
    EXPECT_TRUE(Boxes[1].Text.startsWith(QStringLiteral("Convert successfully.")));
    EXPECT_FALSE(Form->Converting());
    EXPECT_TRUE(Child<QAbstractButton>("btnAdd")->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(QPath(QStringLiteral("a.avi"))));
}

// Files another copy sends during a conversion are added at once, unticked,
// and not converted; while the cancel question is open they wait for it.
TEST_F(MainFormTest, FilesSentDuringAConversionAreAddedUnticked)
{
    Form->AddFiles({MakeGif(QStringLiteral("a.gif"), 300, 64)});
    const QString late = MakeGif(QStringLiteral("late.gif"));
    const QString later = MakeGif(QStringLiteral("later.gif"));
    TMainFormHooks& h = Form->Hooks();
    const auto record = h.MessageBox;
    int rowsWhileAsking = -1;
    h.MessageBox = [&](const QString& Text, int Buttons, int Kind) {
        const int answer = record(Text, Buttons, Kind);
        if (Text != QLatin1String("Cancel conversion now?"))
            return answer;
        // The request arrives in the middle of the question. The row count taken right after it
        // must still be 2, so the file is held back and comes in as a third row after the answer
        // No.
        App->RequestAddFiles({later.toStdString()});
        rowsWhileAsking = List->topLevelItemCount();
        return idNo;
    };
    Click("btnConvert");
    Follow();
    // The text file in the same request is left out without a box, as with a drop.
    App->RequestAddFiles({late.toStdString(), MakeText(QStringLiteral("notes.txt")).toStdString()});
    ASSERT_EQ(Names(), (QStringList{QStringLiteral("a.gif"), QStringLiteral("late.gif")}));
    EXPECT_EQ(Row(1)->checkState(tcNumber), Qt::Unchecked);
    EXPECT_TRUE(Form->Converting());
    Child<QAbstractButton>("btnCancel")->click();
    EXPECT_EQ(rowsWhileAsking, 2);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("a.gif"), QStringLiteral("late.gif"), QStringLiteral("later.gif")}));
    EXPECT_EQ(Row(2)->checkState(tcNumber), Qt::Unchecked);
    ASSERT_TRUE(WaitForBatch());
    EXPECT_TRUE(QFileInfo::exists(QPath(QStringLiteral("a.avi"))));
    EXPECT_FALSE(QFileInfo::exists(QPath(QStringLiteral("late.avi"))));
    EXPECT_FALSE(QFileInfo::exists(QPath(QStringLiteral("later.avi"))));
    EXPECT_FALSE(Asked(QStringLiteral("Invalid file type")));
}

TEST_F(MainFormTest, CancelAnsweredNoKeepsConverting)
{
    AddFive();
    Click("btnConvert");
    Follow();
    // Without this entry the cancel question would get Yes by default and end the batch.
    Answers = {idNo};
    Child<QAbstractButton>("btnCancel")->click();
    EXPECT_TRUE(Form->Converting());
    // Closing asks the same question; No keeps the window.
    Answers = {idNo};
    Form->show();
    // close() returns false when the window refuses the close event.
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    ASSERT_TRUE(WaitForBatch());
}

TEST_F(MainFormTest, SingleExtractionConvertsOnlyTheFocusedTask)
{
    AddFive();
    // A folder of its own for the pictures, so that whatever lies in it afterwards comes from this
    // extraction and not from the source files.
    const QString out = QPath(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkpath(out));
    Select(2, {2});
    Child<QLineEdit>("edtOutput")->setText(out);
    // With the batch box off the button takes the focused task alone, although all five rows are
    // checked.
    ASSERT_FALSE(Child<QCheckBox>("cbxBatch")->isChecked());
    Click("btnExtract");
    Follow();
    ASSERT_TRUE(WaitForBatch());
    const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    // The pictures carry the name of their task, so any file that does not begin with "c_" would
    // come from another row.
    for (const QString& f : files)
        EXPECT_TRUE(f.startsWith(QStringLiteral("c_"))) << f.toStdString();
    // Check boxes of the rows are untouched.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Row(i)->checkState(tcNumber), Qt::Checked);
}

TEST_F(MainFormTest, NothingCheckedWarnsAndStartsNothing)
{
    // An empty list and a list with nothing checked are told apart by their texts; neither starts
    // a conversion.
    Click("btnConvert");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, QStringLiteral("Please add gif files you want to convert."));
    EXPECT_EQ(Boxes[0].Kind, mkWarning);
    AddFive();
    Child<QCheckBox>("cbxCheck")->click();
    Click("btnConvert");
    EXPECT_EQ(Boxes.back().Text, QStringLiteral("Please select gif files you want to convert."));
    EXPECT_FALSE(Form->Converting());
}

// ------------------------------------------------------- preview player ---

TEST(MainFormRules, FillSizeKeepsTheAspectRatioAndNeverEnlarges)
{
    // The smaller of the two scales decides, and the other side is rounded to the nearest pixel:
    // 300 * 331 / 600 = 165.5 gives 166, and 300 * 205 / 600 = 102.5 gives 103.
    struct Case {
        int W, H, AreaW, AreaH;
        bool Enlarge;
        QSize Want;
    } cases[] = {
        {40, 20, 331, 205, false, {40, 20}},      // fits: its own size
        {40, 20, 331, 205, true, {331, 166}},     // enlarged by the width
        {600, 300, 331, 205, false, {331, 166}},  // wide: bound by the width
        {300, 600, 331, 205, false, {103, 205}},  // tall: bound by the height
        {331, 205, 331, 205, false, {331, 205}},  // exactly the area
        {5000, 1, 100, 100, false, {100, 1}},     // a side never becomes 0
        {0, 10, 100, 100, false, {0, 0}},         // nothing to fit
        {10, 10, 0, 100, false, {0, 0}},          // no room
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFillSize(c.W, c.H, c.AreaW, c.AreaH, c.Enlarge), c.Want)
            << c.W << "x" << c.H << " in " << c.AreaW << "x" << c.AreaH;
}

// Adds readers for the player to the window fixture: the counter's text, the picture shown, the
// state of the four buttons and the colour of the current frame.
class MainFormPreviewTest : public MainFormTest {
protected:
    QString Frame() { return Child<QLabel>("lblFrame")->text(); }
    TImage* Picture() { return Child<TImage>("imgPreview"); }
    bool Enabled(const char* Button) { return Child<QAbstractButton>(Button)->isEnabled(); }
    // Play, Pause, Prior frame, Next frame as "1010".
    QString Buttons()
    {
        QString s;
        for (const char* b : {"btnPlay", "btnPause", "btnPriorFrame", "btnNextFrame"})
            s += Enabled(b) ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    // The colour in the middle of the picture shown.
    QRgb Middle()
    {
        const QImage& image = Picture()->Picture();
        // The alpha part is masked off so that the colour can be compared with the palette's plain
        // values. An empty picture gives 0, the same value as black.
        return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
    }
    // The colour MakeGif gives frame Index.
    static QRgb FrameColor(int Index) { return BasicPalette()[static_cast<size_t>(1 + Index % 6)]; }
};

TEST_F(MainFormPreviewTest, WithoutLoopPlaysOnceAndStopsOnTheLastFrame)
{
    // Set before the file is added, because adding selects the first task and starts its preview
    // at once.
    AppConfig->SetPreviewLoop(false);
    Form->AddFiles({MakeGif(QStringLiteral("twelve.gif"), 12)});
    ASSERT_EQ(Form->GetCurrTask(), Form->Project()->Tasks[0]);
    // Loaded, no frame painted yet: playing at frame 0.
    EXPECT_EQ(Frame(), QStringLiteral("0 / 12"));
    EXPECT_EQ(Buttons(), QStringLiteral("0100"));
    // Play is disabled while the preview runs, so its return shows that playing has ended by
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Enabled("btnPlay"); }, WaitMs));
    EXPECT_EQ(Frame(), QStringLiteral("12 / 12"));
    EXPECT_EQ(Buttons(), QStringLiteral("1011"));
    // Index 11 has palette colour 1 + 11 % 6 = 6, so the picture is checked as well as the
    // counter.
    EXPECT_EQ(Middle(), FrameColor(11));
    // It stays stopped.
    QTest::qWait(300);
    EXPECT_EQ(Frame(), QStringLiteral("12 / 12"));

    // Next on the last frame changes nothing; Prior steps back to the first
    // frame and no further.
    Click("btnNextFrame");
    EXPECT_EQ(Frame(), QStringLiteral("12 / 12"));
    // expected is the counter's number and expected - 1 the frame's index. Checking the colour at
    // each step shows that going back composes the right frame and does not only change the
    // number.
    for (int expected = 11; expected >= 1; --expected) {
        Click("btnPriorFrame");
        ASSERT_EQ(Frame(), QStringLiteral("%1 / 12").arg(expected));
        ASSERT_EQ(Middle(), FrameColor(expected - 1)) << expected;
    }
    Click("btnPriorFrame");
    EXPECT_EQ(Frame(), QStringLiteral("1 / 12"));

    // Play starts again from the first frame and ends on the last again.
    Click("btnPlay");
    EXPECT_EQ(Buttons(), QStringLiteral("0100"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Enabled("btnPlay"); }, WaitMs));
    EXPECT_EQ(Frame(), QStringLiteral("12 / 12"));
}

TEST_F(MainFormPreviewTest, WithLoopPlaysUntilPausedThenSteps)
{
    AppConfig->SetPreviewLoop(true);
    Form->AddFiles({MakeGif(QStringLiteral("four.gif"), 4)});
    // Several loops (4 frames of 40 ms each): still playing.
    QTest::qWait(700);
    EXPECT_EQ(Buttons(), QStringLiteral("0100"));
    Click("btnPause");
    EXPECT_EQ(Buttons(), QStringLiteral("1011"));
    const QString reached = Frame();
    // Where the pause falls depends on the machine's speed, so the number is read from the text:
    // "3 / 4" gives 3. The checks that follow are relative to it.
    const int index = reached.section(QLatin1Char(' '), 0, 0).toInt();
    ASSERT_GE(index, 1) << reached.toStdString();
    ASSERT_LE(index, 4) << reached.toStdString();
    EXPECT_EQ(reached, QStringLiteral("%1 / 4").arg(index));
    // The paused frame is the engine's composed frame of that number.
    EXPECT_EQ(Middle(), FrameColor(index - 1));
    // Paused stays paused.
    QTest::qWait(300);
    EXPECT_EQ(Frame(), reached);
    Click("btnNextFrame");
    // If the pause fell on the last frame, Next must leave it there, hence the upper limit of 4.
    EXPECT_EQ(Frame(), QStringLiteral("%1 / 4").arg(std::min(index + 1, 4)));
    EXPECT_EQ(Middle(), FrameColor(std::min(index + 1, 4) - 1));
}

// The frame counter is as wide as the largest count needs; the stepping
// buttons stand beside it, in the strip.
TEST_F(MainFormPreviewTest, FrameCounterFitsTheLargestCount)
{
    // The largest text has the full count on both sides, so 2000 frames need room for "2000 /
    // 2000". The frames are small to keep the file light.
    Form->AddFiles({MakeGif(QStringLiteral("long.gif"), 2000, 8)});
    auto* label = Child<QLabel>("lblFrame");
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QStringLiteral("2000 / 2000")));
    const QRect prior = Child<QWidget>("btnPriorFrame")->geometry();
    const QRect next = Child<QWidget>("btnNextFrame")->geometry();
    EXPECT_GT(prior.left(), label->geometry().right());
    EXPECT_GT(next.left(), prior.right());
    // The right edge of a QRect is its last pixel, so the greatest place inside the strip is its
    // width less one.
    EXPECT_LE(next.right(), Child<QWidget>("pnlPlayerCtrl")->width() - 1);
    EXPECT_FALSE(Child<QWidget>("btnPause")->geometry().intersects(label->geometry()));
}

TEST_F(MainFormPreviewTest, StillPictureShowsOneOfOneWithEveryButtonDisabled)
{
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(qRgb(0, 128, 255));
    const QString path = QPath(QStringLiteral("still.png"));
    ASSERT_TRUE(image.save(path, "PNG"));
    Form->AddFiles({path});
    // A single picture counts as one frame with nothing to play or step through, unlike the empty
    // preview further down, which reads "0 / 0".
    EXPECT_EQ(Frame(), QStringLiteral("1 / 1"));
    EXPECT_EQ(Buttons(), QStringLiteral("0000"));
    EXPECT_EQ(Middle(), qRgb(0, 128, 255) & 0xFFFFFF);
    EXPECT_EQ(Child<QWidget>("pnlPreview")->palette().color(QPalette::Window), QColor(Qt::black));
    // Removing the last task empties the preview.
    Select(0, {0});
    // The default Yes confirms the removal.
    Click("btnRemove");
    EXPECT_EQ(Frame(), QStringLiteral("0 / 0"));
    EXPECT_EQ(Buttons(), QStringLiteral("0000"));
    EXPECT_TRUE(Picture()->Picture().isNull());
}

TEST_F(MainFormPreviewTest, TransparentPixelsShowTheGifsBackgroundAsThePanelDoes)
{
    // Left half red, right half transparent, on a yellow background index.
    GifSpec spec = Screen(20, 20);
    // Palette entry 5 is the yellow expected below for both the panel and the transparent half.
    spec.backgroundIndex = 5;
    for (int f = 0; f < 2; ++f) {
        GifFrameSpec frame = SolidFrame(0, 0, 20, 20, 2, 4, 0, 7);
        // Gives the right half the index 7, which the frame above declares transparent. Pixels are
        // stored row by row, 20 to a row.
        for (int y = 0; y < 20; ++y)
            for (int x = 10; x < 20; ++x)
                frame.pixels[static_cast<size_t>(y * 20 + x)] = 7;
        spec.frames.push_back(frame);
    }
    const QString path = QPath(QStringLiteral("transparent.gif"));
    ASSERT_TRUE(WriteGif(path.toStdString(), spec));
    Form->AddFiles({path});
    EXPECT_EQ(Child<QWidget>("pnlPreview")->palette().color(QPalette::Window), QColor(255, 255, 0));
    // Adding starts the preview, but its first picture is painted later. The pause then holds one
    // frame still while its pixels are read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Picture()->Picture().isNull(); }, WaitMs));
    Click("btnPause");
    const QImage& shown = Picture()->Picture();
    ASSERT_EQ(shown.size(), QSize(20, 20));
    // One point in each half: red where the frame has its own colour, and the background's yellow
    // where it is transparent.
    EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown.pixel(15, 5) & 0xFFFFFF, 0xFFFF00u);
}

TEST_F(MainFormPreviewTest, FileGoneSinceAddingShowsItsErrorAndAnEmptyPreview)
{
    const QString a = MakeGif(QStringLiteral("a.gif"));
    const QString b = MakeGif(QStringLiteral("b.gif"));
    Form->AddFiles({a, b});
    ASSERT_EQ(List->topLevelItemCount(), 2);
    Select(0, {0});
    // The file goes while the other task is shown. Its own preview is loaded only when its row is
    // selected, so the error belongs to that step, and the boxes are cleared just before it.
    ASSERT_TRUE(QFile::remove(b));
    Boxes.clear();
    Select(1, {1});
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, mkError);
    EXPECT_TRUE(Boxes[0].Text.contains(QStringLiteral("b.gif"))) << Boxes[0].Text.toStdString();
    EXPECT_EQ(Frame(), QStringLiteral("0 / 0"));
    EXPECT_EQ(Buttons(), QStringLiteral("0000"));
    EXPECT_FALSE(Picture()->isVisible());
    // The task that still has its file plays again.
    Select(0, {0});
    // An error in one task's preview must not block the player for another: only Pause is enabled,
    // so it is playing.
    EXPECT_EQ(Buttons(), QStringLiteral("0100"));
}

TEST_F(MainFormPreviewTest, PictureAndPlayerStayCentredWhenThePaneWidens)
{
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(Qt::green);
    const QString path = QPath(QStringLiteral("wide.png"));
    ASSERT_TRUE(image.save(path, "PNG"));
    Form->show();
    Form->AddFiles({path});
    auto* splitter = Child<QSplitter>("Splitter1");
    auto* pane = Child<QWidget>("pnlRight");
    auto* panel = Child<QWidget>("pnlPreview");
    auto* player = Child<QWidget>("pnlPlayerCtrl");
    for (int right : {333, 520}) {
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        // The total stays the same and the left pane takes the rest. Handling the waiting events
        // lets the layouts settle before places are read.
        splitter->setSizes({total - right, right});
        QCoreApplication::processEvents();
        const QRect pic = Picture()->geometry();
        // Fitted into the panel less its edges, 2:1 kept, centred.
        EXPECT_EQ(pic.size(), GetFillSize(600, 300, panel->width() - 2, panel->height() - 4, false)) << right;
        // The height is rounded to whole pixels, so twice the height may differ slightly from the
        // width.
        EXPECT_NEAR(pic.height() * 2, pic.width(), 2) << right;
        // The picture must touch one of its two limits; a smaller one would pass the ratio check
        // above without filling the room.
        EXPECT_TRUE(pic.width() == panel->width() - 2 || pic.height() == panel->height() - 4) << right;
        EXPECT_NEAR(pic.center().x(), panel->width() / 2, 1) << right;
        EXPECT_NEAR(pic.center().y(), panel->height() / 2, 1) << right;
        EXPECT_EQ(player->x(), (pane->width() - player->width()) / 2) << right;
        // The player strip stands below the panel and still ends inside the pane, at both widths.
        EXPECT_GT(player->y(), panel->geometry().bottom()) << right;
        EXPECT_LE(player->geometry().bottom(), pane->height()) << right;
    }
}

} // namespace
