// The window frame and its building blocks, driven through real windows on
// the offscreen platform: anchors, skin files, language texts, keys and
// modal results, the rounded shape, edge resizing zones.
#include "Anchors.h"
#include "BaseUIFrm.h"
#include "DefaultSkin.h"
#include "Language.h"
#include "MovrelFormats.h"
#include "QelButton.h"
#include "QelImage.h"
#include "UIUtils.h"
#include "ZelUIApp.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A dialog of the base design, as every dialog builds it.
class TProbeDialog : public TBaseUIForm {
public:
    // Building a probe does the complete setup, so a test has to put its skin files and its
    // language in place before it creates one. Changes made afterwards are not what the checks
    // here look at.
    TProbeDialog()
    {
        SetCaption(QStringLiteral("Probe"));
        FormCreate();
    }
};

// The dialog frame's relayout for another resolution, callable here.
class TDpiProbeDialog : public TProbeDialog {
public:
    using TBaseUIForm::AdjustLayoutForDpi;
};

// A window that can be resized by its edges, with the main window's margins.
class TResizableForm : public TBaseForm {
public:
    TResizableForm()
    {
        // The size is fixed at 400 x 300 because the hit test positions in
        // EdgeZonesOfAResizableWindow are worked out from it.
        resize(400, 300);
        FormCreate();
    }

protected:
    // Returning true gives the window its resize zones. The third value is the thin 4 pixel top
    // edge, the other three edges are 8 pixels deep, and the 16s make square corner zones that
    // reach further in than the edges.
    bool GetResizeMargins(TResizeMargins& M) override
    {
        M = {8, 8, 4, 8, 16, 16, 16, 16, 16, 16, 16, 16};
        return true;
    }
};

// RGB32 has no alpha channel, so the picture goes into BMP and JPEG files without any transparency
// to lose.
QImage Solid(int W, int H, QColor Color)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Color);
    return image;
}

// Runs the skin and language of every test against its own folders.
class FrameTest : public ::testing::Test {
protected:
    // Each test starts with an empty skin folder and no language, so pictures come from the
    // built-in skin and texts from the code unless the test provides its own. The slash is added
    // because QTemporaryDir::path() ends without one. The global language is put aside here and
    // given back in TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        UIApp->SetSkinFolder(Dir.path() + QLatin1Char('/'));
        SavedLanguage = CurrentLanguage;
        CurrentLanguage = nullptr;
    }
    void TearDown() override
    {
        UIApp->SetSkinFolder(QString());
        // Whatever CurrentLanguage points to at this point was made by UseLanguage, or it is null,
        // which delete accepts. The saved object is restored only after that, so it is not the one
        // deleted.
        delete CurrentLanguage;
        CurrentLanguage = SavedLanguage;
    }
    void SaveSkin(const QString& Name, const QImage& Image) const
    {
        // The file type follows the name: .jpg is written as JPEG and every other name as BMP. A
        // PNG therefore has to be saved without this helper, as the skin test does. A failed
        // ASSERT leaves only this function, and the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(Image.save(Dir.filePath(Name), Name.endsWith(QLatin1String(".jpg")) ? "JPG" : "BMP"));
    }
    void WriteFile(const QString& Name, const QByteArray& Bytes) const
    {
        // The file is closed when f goes out of scope, so the bytes are on disk when the function
        // returns. UseLanguage depends on this, as it loads the file straight away.
        QFile f(Dir.filePath(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    }
    void UseLanguage(const QByteArray& Xml)
    {
        WriteFile(QStringLiteral("Test.xml"), Xml);
        // The pointer is overwritten without freeing the old object, so a test that calls this
        // twice must delete CurrentLanguage itself in between. The fixture owns the new object
        // until TearDown.
        CurrentLanguage = new TLanguage();
        CurrentLanguage->LanguagePath = Dir.path().toStdString() + "/";
        ASSERT_TRUE(CurrentLanguage->Load("Test"));
    }

    QTemporaryDir Dir;
    TLanguage* SavedLanguage = nullptr;
};

} // namespace

TEST(AnchorsTest, ControlsKeepTheirDistancesToAnchoredEdges)
{
    // The parent grows by 100 x 50. A control held only at the right and bottom moves by that
    // much, from 10,10 to 110,60. One held at both opposite edges stretches instead: width 50
    // becomes 150 and height 20 becomes 70.
    QWidget parent;
    parent.resize(200, 100);
    struct Case {
        int Anchors;
        QRect After;
    } cases[] = {
        {akLeft | akTop, QRect(10, 10, 50, 20)},
        {akRight | akBottom, QRect(110, 60, 50, 20)},
        {akLeft | akTop | akRight, QRect(10, 10, 150, 20)},
        {akAll, QRect(10, 10, 150, 70)},
        {akTop | akRight | akBottom, QRect(110, 10, 50, 70)},
    };
    std::vector<QWidget*> children;
    for (const Case& c : cases) {
        auto* child = new QWidget(&parent);
        child->setGeometry(10, 10, 50, 20);
        // The geometry is set first, so that the distances to the parent's edges belong to the
        // starting place.
        SetAnchors(child, c.Anchors);
        children.push_back(child);
    }
    ResizeControl(&parent, 300, 150);
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i]->geometry(), cases[i].After) << "case " << i;

    // Distances taken again after a layout routine moved the control.
    children[1]->move(0, 0);
    // Child 1 is held at the right and bottom. Taken anew at 0,0 in a 300 x 150 parent, its
    // distances carry it to 10,10 when the parent grows by 10 each way. With the old distances it
    // would return to 120,70.
    ResetAnchors(children[1]);
    ResizeControl(&parent, 310, 160);
    EXPECT_EQ(children[1]->pos(), QPoint(10, 10));
}

TEST_F(FrameTest, DialogFrameIsBuiltAndAnchoredToTheDialogsSize)
{
    TProbeDialog form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Probe"));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    auto* close = form.findChild<TqelButton*>(QStringLiteral("btnCloseMe"));
    auto* ok = form.findChild<TqelButton*>(QStringLiteral("btnOkMe"));
    auto* cancel = form.findChild<TqelButton*>(QStringLiteral("btnCancelMe"));
    auto* corner = form.findChild<TImage*>(QStringLiteral("imgBottomRight"));
    ASSERT_TRUE(close && ok && cancel && corner);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(ok->geometry(), QRect(318, 356, 71, 23));
    EXPECT_EQ(corner->size(), QSize(22, 24));
    EXPECT_FALSE(close->Bitmaps().Hot.isNull());
    // The form has not been shown, so isVisible() would be false for every child. isHidden() tells
    // that this button was hidden explicitly.
    EXPECT_TRUE(form.findChild<TqelButton*>(QStringLiteral("btnMax"))->isHidden());

    // The dialog starts at 500 x 400, so this adds 100 x 50. OK moves from 318,356 to 418,406 and
    // keeps its size, and the 22 x 24 corner picture ends flush at 600 - 22 = 578 and 450 - 24 =
    // 426.
    ResizeControl(&form, 600, 450);
    EXPECT_EQ(ok->geometry(), QRect(418, 406, 71, 23));
    EXPECT_EQ(close->pos(), QPoint(567, 8));
    EXPECT_EQ(corner->pos(), QPoint(578, 426));
    // The rounded shape follows the size: the corner pixel is cut off, the
    // middle of every edge is inside.
    const QRegion mask = form.mask();
    EXPECT_EQ(mask.boundingRect(), QRect(0, 0, 600, 450));
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(599, 449)));
    EXPECT_TRUE(mask.contains(QPoint(300, 0)));
    EXPECT_TRUE(mask.contains(QPoint(599, 225)));
}

TEST_F(FrameTest, DpiRelayoutGivesStripsTheirPicturesThicknessAndTitleControlsTop8)
{
    // As a layout scaled for 120 dpi leaves them: everything 1.25 times.
    TDpiProbeDialog form;
    ResizeControl(&form, 625, 500);
    auto* left = form.findChild<TImage*>(QStringLiteral("imgLeft"));
    auto* bottom = form.findChild<TImage*>(QStringLiteral("imgBottom"));
    auto* topRight = form.findChild<TImage*>(QStringLiteral("imgTopRight"));
    auto* icon = form.findChild<TImage*>(QStringLiteral("imgIco"));
    auto* caption = form.findChild<QLabel*>(QStringLiteral("lblCaption"));
    auto* close = form.findChild<TqelButton*>(QStringLiteral("btnCloseMe"));
    // These are the design sizes times 1.25, in whole pixels: the 11 pixel strip becomes 14, the
    // 12 pixel one 15, and the 24 x 34 corner 30 x 42. The corner is also left 5 pixels short of
    // the right edge, 590 + 30 = 620 of 625, so the relayout has to move it as well as shrink it.
    left->setGeometry(0, 0, 14, 500);
    bottom->setGeometry(0, 485, 625, 15);
    topRight->setGeometry(590, 0, 30, 42);
    icon->move(19, 10);
    caption->move(51, 10);
    close->move(584, 10);

    form.AdjustLayoutForDpi();
    EXPECT_EQ(left->geometry(), QRect(0, 0, 11, 500));      // stretched length kept
    EXPECT_EQ(bottom->geometry(), QRect(0, 488, 625, 12));
    EXPECT_EQ(topRight->geometry(), QRect(601, 0, 24, 34)); // flush in its corner
    // The icon returns to x 15 as well as y 8, while the caption and the close button keep the x
    // the scaled layout gave them and change only in y.
    EXPECT_EQ(icon->pos(), QPoint(15, 8));
    EXPECT_EQ(caption->pos(), QPoint(51, 8));
    EXPECT_EQ(close->pos(), QPoint(584, 8));
    // The anchors hold the new places.
    ResizeControl(&form, 725, 520);
    // The window grew by 100 x 20. Both controls move right by 100, from 601 to 701 and from 584
    // to 684, and keep their y because they are held at the top.
    EXPECT_EQ(topRight->pos(), QPoint(701, 0));
    EXPECT_EQ(close->pos(), QPoint(684, 8));
}

TEST_F(FrameTest, SkinFilesFollowTheNamingRules)
{
    const QImage red = Solid(17, 17, Qt::red);
    SaveSkin(QStringLiteral("TBaseUIForm.btnCloseMe.HOT.bmp"), red);             // state word in any case
    SaveSkin(QStringLiteral("TBaseUIForm.btnCloseMe.pressed.bmp"), red);         // no such state
    SaveSkin(QStringLiteral("TBaseUIForm.btnCancelMe.bmp"), Solid(71, 23, Qt::red)); // button without state
    SaveSkin(QStringLiteral("tbaseuiform.imgTop.bmp"), Solid(8, 32, Qt::red));   // prefix case differs
    SaveSkin(QStringLiteral("TBaseUIForm.IMGLEFT.jpg"), Solid(11, 8, Qt::blue)); // component in any case
    SaveSkin(QStringLiteral("TBaseUIForm.lblCaption.bmp"), red);                 // not an image control
    SaveSkin(QStringLiteral("TBaseUIForm.noSuchThing.bmp"), red);
    // Saved directly, since SaveSkin would put BMP data under this name. It is a valid picture of
    // the right size, so only its extension can be the reason it is not used.
    ASSERT_TRUE(Solid(24, 34, Qt::green).save(Dir.filePath(QStringLiteral("TBaseUIForm.imgTopRight.png"))));
    WriteFile(QStringLiteral("TBaseUIForm.imgBottom.bmp"), "not a picture at all"); // skipped, logged

    TProbeDialog form;
    auto* close = form.findChild<TqelButton*>(QStringLiteral("btnCloseMe"));
    auto* cancel = form.findChild<TqelButton*>(QStringLiteral("btnCancelMe"));
    auto* top = form.findChild<TImage*>(QStringLiteral("imgTop"));
    auto* left = form.findChild<TImage*>(QStringLiteral("imgLeft"));
    auto* topRight = form.findChild<TImage*>(QStringLiteral("imgTopRight"));
    auto* bottom = form.findChild<TImage*>(QStringLiteral("imgBottom"));

    // BMP keeps colours exactly, so the centre pixel of the 17 x 17 picture can be compared for
    // equality. The checks that follow expect the built-in picture wherever a file name breaks a
    // rule or the file cannot be decoded.
    EXPECT_EQ(close->Bitmaps().Hot.pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(close->Bitmaps().Down, DefaultSkinImage(QStringLiteral("TBaseUIForm.btnCloseMe.down")));
    EXPECT_EQ(close->Bitmaps().Up, DefaultSkinImage(QStringLiteral("TBaseUIForm.btnCloseMe.normal")));
    EXPECT_EQ(cancel->Bitmaps().Up, DefaultSkinImage(QStringLiteral("TBaseUIForm.btnCancelMe.normal")));
    EXPECT_EQ(top->Picture(), DefaultSkinImage(QStringLiteral("TBaseUIForm.imgTop")));
    EXPECT_EQ(topRight->Picture(), DefaultSkinImage(QStringLiteral("TBaseUIForm.imgTopRight")));
    EXPECT_EQ(bottom->Picture(), DefaultSkinImage(QStringLiteral("TBaseUIForm.imgBottom")));
    // JPEG is lossy, so the colour is only checked against limits, at a pixel in the middle of the
    // 11 x 8 picture.
    const QColor leftColor = left->Picture().pixelColor(5, 4);
    EXPECT_GT(leftColor.blue(), 200); // the JPEG's blue
    EXPECT_LT(leftColor.red(), 60);
}

TEST_F(FrameTest, LanguageGivesTheOkAndCancelTextsWithoutFallback)
{
    {
        // The keys say TBaseUI3Form, while skin files use the prefix TBaseUIForm. The two names
        // are not interchangeable. The inner block ends the dialog's life before the language is
        // deleted below.
        UseLanguage("<L><CUI_TBaseUI3Form_btnOkMe>Okay</CUI_TBaseUI3Form_btnOkMe>"
                    "<CUI_TBaseUI3Form_btnCancelMe>Abbrechen</CUI_TBaseUI3Form_btnCancelMe></L>");
        TProbeDialog form;
        EXPECT_EQ(form.findChild<TqelButton*>(QStringLiteral("btnOkMe"))->text(), QStringLiteral("Okay"));
        EXPECT_EQ(form.findChild<TqelButton*>(QStringLiteral("btnCancelMe"))->text(), QStringLiteral("Abbrechen"));
    }
    delete CurrentLanguage;
    CurrentLanguage = nullptr;
    UseLanguage("<L><CUI_TBaseUI3Form_btnCancelMe>Abbrechen</CUI_TBaseUI3Form_btnCancelMe></L>");
    TProbeDialog form;
    // With a language loaded, a missing key gives an empty text. The built-in "OK" appears only
    // when there is no language at all, as in the first dialog test.
    EXPECT_EQ(form.findChild<TqelButton*>(QStringLiteral("btnOkMe"))->text(), QString());
}

TEST_F(FrameTest, EscapeAloneClosesWithCancelAndButtonsGiveTheirResults)
{
    {
        TProbeDialog form;
        // open() returns at once, unlike exec(), so the test can send keys and look at the result
        // itself.
        form.open();
        ASSERT_TRUE(form.isVisible());
        for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
            QTest::keyClick(&form, Qt::Key_Escape, m);
            EXPECT_TRUE(form.isVisible()) << m;
        }
        QTest::keyClick(&form, Qt::Key_Return);
        EXPECT_TRUE(form.isVisible());
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
        // 2 is the Cancel result and 1 is OK. These are not QDialog's own Accepted and Rejected,
        // where rejecting gives 0.
        EXPECT_EQ(form.result(), 2);
    }
    struct Case {
        const char* Button;
        int Result;
    } cases[] = {{"btnOkMe", 1}, {"btnCancelMe", 2}, {"btnCloseMe", 2}};
    for (const Case& c : cases) {
        // Every click closes its dialog, so each button gets a new one.
        TProbeDialog form;
        form.open();
        QTest::mouseClick(form.findChild<TqelButton*>(QLatin1String(c.Button)), Qt::LeftButton);
        EXPECT_FALSE(form.isVisible()) << c.Button;
        EXPECT_EQ(form.result(), c.Result) << c.Button;
    }
}

TEST_F(FrameTest, EdgeZonesOfAResizableWindow)
{
    // In a 400 x 300 window the right edge zone covers x 392 to 399 and the bottom one y 292 to
    // 299. Corners take the outer 16 pixels both ways and win over the edges: 15,15 is still top
    // left, while 16,3 is already the top edge, and 384,284 is the first pixel of the bottom right
    // corner.
    TResizableForm form;
    struct Case {
        QPoint Pos;
        int Zone;
    } cases[] = {
        {{0, 0}, htTopLeft},     {{15, 15}, htTopLeft},   {{16, 3}, htTop},        {{399, 299}, htBottomRight},
        {{384, 284}, htBottomRight}, {{0, 299}, htBottomLeft}, {{399, 0}, htTopRight}, {{395, 150}, htRight},
        {{392, 150}, htRight},   {{391, 150}, htNone},    {{7, 150}, htLeft},      {{8, 150}, htNone},
        {{200, 3}, htTop},       {{200, 4}, htNone},      {{200, 292}, htBottom},  {{200, 291}, htNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(form.HitTestResize(c.Pos), c.Zone) << c.Pos.x() << "," << c.Pos.y();
    TProbeDialog dialog;
    EXPECT_EQ(dialog.HitTestResize(QPoint(0, 0)), htNone); // dialogs keep their size
}

TEST(UIUtilsTest, ValuesAreSetWithoutRunningHandlers)
{
    QComboBox fixed;
    fixed.addItems({QStringLiteral("Low"), QStringLiteral("Middle"), QStringLiteral("High")});
    QComboBox editable;
    editable.setEditable(true);
    editable.addItems({QStringLiteral("Keep Original"), QStringLiteral("150%")});
    int calls = 0;
    // Connected only after the items are added, because filling an empty combo box selects its
    // first item and would already count as a call.
    QObject::connect(&fixed, &QComboBox::currentIndexChanged, [&calls]() { ++calls; });
    QObject::connect(&editable, &QComboBox::currentTextChanged, [&calls]() { ++calls; });

    SetValueSilently(&fixed, 2);
    EXPECT_EQ(fixed.currentIndex(), 2);
    SetValueSilently(&fixed, QStringLiteral("middle")); // equal ignoring case
    EXPECT_EQ(fixed.currentIndex(), 1);
    SetValueSilently(&fixed, QStringLiteral("Huge"));   // absent: nothing selected
    EXPECT_EQ(fixed.currentIndex(), -1);
    // This text is not in the list either, but an editable box keeps it as typed text, where the
    // fixed box ended with nothing selected.
    SetValueSilently(&editable, QStringLiteral("75%"));
    EXPECT_EQ(editable.currentText(), QStringLiteral("75%"));
    EXPECT_EQ(calls, 0);

    QComboBox formats;
    FillVideoFormatCombo(&formats);
    ASSERT_EQ(formats.count(), 12);
    EXPECT_EQ(GetSelectedVideoFormat(&formats), 4);
    EXPECT_EQ(formats.itemText(9), QStringLiteral("WebM (*.webm)"));
    EXPECT_EQ(formats.itemText(10), QStringLiteral("WebP (*.webp)"));
    EXPECT_EQ(formats.itemText(11), QStringLiteral("APNG (*.apng)"));
    // The selection is given and read as a format number, not a row: 40 is valid although the list
    // has only 12 rows.
    SelectVideoFormat(&formats, 40);
    EXPECT_EQ(GetSelectedVideoFormat(&formats), 40);
    SelectVideoFormat(&formats, 9);
    EXPECT_EQ(GetSelectedVideoFormat(&formats), 9);
    SelectVideoFormat(&formats, 38); // not listed: stays
    EXPECT_EQ(GetSelectedVideoFormat(&formats), 9);

    EXPECT_EQ(AddDirChar(QString()), QString()); // never the root folder
    EXPECT_EQ(AddDirChar(QStringLiteral("/tmp/out")), QStringLiteral("/tmp/out/"));
    EXPECT_EQ(AddDirChar(QStringLiteral("/tmp/out/")), QStringLiteral("/tmp/out/"));
}

TEST(UIUtilsTest, EnableChildrenDescendsIntoContainersOnly)
{
    QWidget container;
    auto* group = new QWidget(&container);
    auto* inner = new QComboBox(group);
    inner->setEditable(true);
    auto* direct = new QLabel(&container);
    EnableChildren(&container, false);
    EXPECT_TRUE(container.isEnabled());
    EXPECT_FALSE(group->isEnabled());
    // isEnabledTo() looks at the widget and its parents below the container, so the state of the
    // container itself plays no part.
    EXPECT_FALSE(inner->isEnabledTo(&container));
    EXPECT_FALSE(direct->isEnabled());
    EnableChildren(&container, true);
    // A widget counts as enabled only if it and all its parents are, so this one check covers both
    // the group and the combo box inside it.
    EXPECT_TRUE(inner->isEnabled());
}

// Every offered format has its icon: drawn by the skin from the format
// table's look, and written into the program's resource/Video/ by the build.
TEST(FormatIconsTest, EveryOfferedFormatHasItsIcon)
{
    for (TVideoFormat f : OfferedFormats()) {
        const TVideoOutputInfo& row = ALL_VFS[f];
        SCOPED_TRACE(row.Name);
        const QString name = QLatin1String(row.Icon);
        const QImage drawn = DrawMainSkinImage(QStringLiteral("TMainForm.Video.") + name);
        // This has to stop the test on failure, because the pixel read below needs a real image.
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(drawn.size(), QSize(16, 16));
        // The strip between the film's holes has the format's colour.
        EXPECT_EQ(drawn.pixel(0, 11) & 0xFFFFFF, row.IconColour);
        const QImage file(QStringLiteral(PELOVA_BIN_DIR "/resource/Video/") + name + QStringLiteral(".png"));
        EXPECT_FALSE(file.isNull());
    }
    // An unknown name gives a null image, which shows that the null check in the loop can really
    // fail for a format without a drawing.
    EXPECT_TRUE(DrawMainSkinImage(QStringLiteral("TMainForm.Video.nosuchformat")).isNull());
}
