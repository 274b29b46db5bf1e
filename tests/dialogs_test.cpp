// The dialogs driven as a user drives them, on the offscreen platform: a task
// or the configuration is loaded, controls are changed, OK or Cancel is
// pressed, and the task, the project and the configuration are read back.
#include "AboutFrm.h"
#include "BaseProj.h"
#include "ButtonEdit.h"
#include "FFUtils.h"
#include "ColorEdit.h"
#include "Language.h"
#include "MaskEdit.h"
#include "MessageFrm.h"
#include "MsgBox.h"
#include "OverwriteFrm.h"
#include "QelButton.h"
#include "QelEdit.h"
#include "QelImage.h"
#include "VOptionsFrm.h"
#include "VOutputInfoFrm.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A task as the project makes it for a 301 x 151 GIF, MP4, middle quality.
TZelTask* NewTask(const std::string& Name = "clip")
{
    // The callers add the task to a project's Tasks and keep the plain pointer beside it, so a
    // test can change fields before a dialog loads them and read them back after OK.
    auto* t = new TZelTask;
    t->SourceFile = "/data/" + Name + ".gif";
    t->OutputName = Name;
    t->SourceWidth = 301;
    t->SourceHeight = 151;
    t->InputKind = 6;
    t->SizeMode = smOriginal;
    t->Width = 301;
    t->Height = 151;
    // The format number is an index into ALL_VFS, so the codec defaults below have to come from
    // the same entry. The format list in the dialogs carries this number as item data.
    t->VideoFormat = 9;
    t->VideoCodec = ALL_VFS[9].DefaultVideoCodec;
    t->VideoQuality = vqMiddle;
    // Bit rates are kept in bits per second, while the edits show thousands: 123000 appears as
    // 123. Since the number is not the one the quality would compute, a recalculation on loading
    // would show up at once.
    t->VideoBitrate = 123000;
    t->FrameRate = 25;
    t->AudioCodec = ALL_VFS[9].DefaultAudioCodec;
    t->Channels = 2;
    t->AudioBitrate = 128000;
    t->SampleRate = 44100;
    t->ImageFormat = itPNG;
    t->ImageQuality = 90;
    t->Speed = 0;
    return t;
}

void LeaveControl(QWidget* Control)
{
    // The event is sent straight to the control, so the control need not hold the focus and the
    // window need not be active. sendEvent returns after the handlers have run, and the result can
    // be checked on the next line.
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(Control, &event);
}

void Click(QWidget* Control)
{
    // The click lands 6 pixels from the left edge, at half height, instead of in the centre that
    // QTest would take. A check box or radio button that is wider than its label may not react in
    // its middle, but its mark sits at the left. Control must not be null, as its height is read
    // here.
    QTest::mouseClick(Control, Qt::LeftButton, {}, QPoint(6, Control->height() / 2));
}

// Each test gets one project with one task and a dialog already loaded from both. Members are
// destroyed in reverse order, so Form goes before the project and task it was loaded from. A test
// that changes Task afterwards has to build a new Form, because the controls are filled by
// LoadFromTask and do not follow the task.
class OutputSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Task = NewTask();
        Proj.Tasks.Add(Task);
        Form = std::make_unique<TVOutputInfoForm>();
        // Loading comes before open(), so the dialog first appears with its values in place.
        // open() returns at once, unlike exec(), which lets the test go on driving the controls in
        // the same function.
        Form->LoadFromTask(Proj, *Task);
        Form->open();
    }
    // The buttons are looked up by object name at each press, through the current Form. After a
    // test has replaced Form, the same helpers therefore act on the new dialog.
    void PressOk() { Click(Form->findChild<TqelButton*>(QStringLiteral("btnOkMe"))); }
    void PressCancel() { Click(Form->findChild<TqelButton*>(QStringLiteral("btnCancelMe"))); }

    TZelProj Proj;
    TZelTask* Task = nullptr;
    std::unique_ptr<TVOutputInfoForm> Form;
};

} // namespace

TEST_F(OutputSettingsTest, ControlsShowTheTaskWithoutRunningHandlers)
{
    TVOutputInfoForm& f = *Form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Output setting"));
    EXPECT_EQ(f.pcMain->currentIndex(), 0);
    // The data of the chosen item is compared, not its row, because the row in the list need not
    // equal the index in ALL_VFS.
    EXPECT_EQ(f.cbVF->currentData().toInt(), 9);
    EXPECT_EQ(f.cbVCoder->currentText(), QString::fromLatin1(ALL_VFS[9].DefaultVideoCodec));
    EXPECT_EQ(f.cbFPS->currentText(), QStringLiteral("25"));
    // The stored bit rate is shown as it is, not recomputed.
    EXPECT_EQ(f.edtBitrate->text(), QStringLiteral("123"));
    EXPECT_FALSE(f.edtBitrate->isEnabled());
    // The rows of the size list stand in the order of the size mode enum, so the index can be
    // compared and set with the enum value. Reordering one without the other breaks this and the
    // tests below.
    EXPECT_EQ(f.cbSize->currentIndex(), int(smOriginal));
    EXPECT_FALSE(f.edtW->isEnabled());
    EXPECT_EQ(f.cbSpeed->currentText(), QStringLiteral("Keep Original")); // a stored 0
    EXPECT_FALSE(f.cbxMusic->isChecked());
    EXPECT_FALSE(f.edtMusic->isEnabled());
    EXPECT_TRUE(f.rbNoLoop->isChecked());
    EXPECT_FALSE(f.edtDuration->isVisibleTo(&f));
    EXPECT_FALSE(f.cbLoopTimes->isVisibleTo(&f));
    EXPECT_FALSE(f.cbxApplyAll->isChecked());

    // OK without a change stores what was loaded.
    PressOk();
    // An accepted dialog ends with result 1. Cancel and Escape end with 2, as later tests check.
    EXPECT_EQ(f.result(), 1);
    EXPECT_EQ(Task->VideoBitrate, 123000);
    EXPECT_EQ(Task->FrameRate, 25);
    // The 0 that was loaded is not written back. OK reads the shown text, and "Keep Original"
    // reads as 1, so the field changes although the user touched nothing.
    EXPECT_EQ(Task->Speed, 1); // "Keep Original"
}

TEST_F(OutputSettingsTest, SizePresetsRoundHalvesToEvenAndCustomStartsFromTheOriginal)
{
    TVOutputInfoForm& f = *Form;
    f.cbSize->setCurrentIndex(int(smHalf));
    EXPECT_EQ(f.edtW->text(), QStringLiteral("150")); // 150.5
    EXPECT_EQ(f.edtH->text(), QStringLiteral("76"));  // 75.5
    EXPECT_FALSE(f.edtW->isEnabled());
    // The bit rate follows for the size rounded up to multiples of 4.
    EXPECT_EQ(f.edtBitrate->text(), QString::number(VBitrate(9, 152, 76, 25, vqMiddle) / 1000));

    f.cbSize->setCurrentIndex(int(smCustom));
    // The custom mode starts from the source's 301 x 151, not from the 150 x 76 shown a moment
    // ago. For the bit rate these become 304 x 152.
    EXPECT_EQ(f.edtW->text(), QStringLiteral("301"));
    EXPECT_EQ(f.edtH->text(), QStringLiteral("151"));
    EXPECT_TRUE(f.edtW->isEnabled());
    EXPECT_TRUE(f.edtH->isEnabled());
    EXPECT_EQ(f.edtBitrate->text(), QString::number(VBitrate(9, 304, 152, 25, vqMiddle) / 1000));

    f.cbVQuality->setCurrentIndex(vqCustom);
    EXPECT_TRUE(f.edtBitrate->isEnabled());
    f.edtBitrate->setText(QStringLiteral("5000"));
    f.edtW->setText(QStringLiteral("640"));
    // setText does not emit editingFinished, so the signal is sent by hand to run what leaving the
    // edit would run. With another quality this would be the moment to recompute the rate for the
    // new width.
    emit f.edtW->editingFinished(); // custom quality: the typed rate stays
    EXPECT_EQ(f.edtBitrate->text(), QStringLiteral("5000"));
    PressOk();
    EXPECT_EQ(Task->SizeMode, smCustom);
    EXPECT_EQ(Task->Width, 640);
    EXPECT_EQ(Task->Height, 151);
    EXPECT_EQ(Task->VideoQuality, vqCustom);
    // The typed 5000 is multiplied by 1000 on its way into the task. The height, which was not
    // edited, keeps the 151 that the custom mode filled in.
    EXPECT_EQ(Task->VideoBitrate, 5000000);
}

TEST_F(OutputSettingsTest, SpeedTextsAreReadAndShownBack)
{
    // Typed goes into the list, Stored is what ReadSpeed makes of it, and Shown is the text after
    // the focus has left. A plain number counts as a percentage, so "1" means 0.01, and text that
    // is no number reads as normal speed. "0" reads as 0 yet is shown as "Keep Original".
    const struct {
        const char* Typed;
        const char* Shown; // after leaving the list
        double Stored;
    } cases[] = {
        {"150", "150%", 1.5},  {"150%", "150%", 1.5}, {"abc", "Keep Original", 1}, {"0", "Keep Original", 0},
        {"75%", "75%", 0.75},  {"100", "Keep Original", 1}, {"1", "1%", 0.01},    {"-50%", "-50%", -0.5},
        {"", "Keep Original", 1}, {"keep original", "Keep Original", 1},
    };
    for (const auto& c : cases) {
        Form->cbSpeed->setEditText(QString::fromLatin1(c.Typed));
        // ReadSpeed has to be asked before the control is left, since leaving rewrites the text.
        // For "0" the order decides the result: it reads as 0 now, but as 1 once the text has
        // turned into "Keep Original".
        EXPECT_DOUBLE_EQ(Form->ReadSpeed(), c.Stored) << c.Typed;
        LeaveControl(Form->cbSpeed);
        EXPECT_EQ(Form->cbSpeed->currentText(), QString::fromLatin1(c.Shown)) << c.Typed;
    }
    // Here the control is not left through LeaveControl first, so OK has to cope with the text as
    // typed, without a percent sign: 250 is stored as 2.5.
    Form->cbSpeed->setEditText(QStringLiteral("250"));
    PressOk();
    EXPECT_DOUBLE_EQ(Task->Speed, 2.5);

    // A stored speed shows as a rounded percentage, halves to even.
    TVOutputInfoForm other;
    // 0.125 is 12.5 percent, and the half goes to the even neighbour 12, not up to 13.
    other.ShowSpeed(0.125);
    EXPECT_EQ(other.cbSpeed->currentText(), QStringLiteral("12%"));
    // This value differs from 1 as a double, so an exact comparison with 1 would miss it. The text
    // has to be chosen by the rounded percentage or with a tolerance.
    other.ShowSpeed(1 + 1e-13);
    EXPECT_EQ(other.cbSpeed->currentText(), QStringLiteral("Keep Original"));
}

TEST_F(OutputSettingsTest, ImageQualityKeepsItsLowEightBitsAndNumbersFallBack)
{
    TVOutputInfoForm& f = *Form;
    f.cbQuality->setEditText(QStringLiteral("300"));
    f.cbFormat->setCurrentIndex(itJPEG);
    f.edtSampleRate->setText(QString());
    f.edtAudioBitrate->setText(QStringLiteral("-"));
    PressOk();
    // 300 is 256 + 44, and the low eight bits leave 44. The value is neither limited to 100 nor
    // refused.
    EXPECT_EQ(Task->ImageQuality, 44);
    EXPECT_EQ(Task->ImageFormat, itJPEG);
    // An empty edit and a lone minus sign both read as 0. The 44100 and 128000 that the task held
    // before are overwritten, not kept as a fallback.
    EXPECT_EQ(Task->SampleRate, 0);
    EXPECT_EQ(Task->AudioBitrate, 0);

    // Not a number: 100.
    Form = std::make_unique<TVOutputInfoForm>();
    // The task now holds the quality 44 from the first half, so the 100 expected below can come
    // only from the fallback and not from an earlier value.
    Form->LoadFromTask(Proj, *Task);
    Form->open();
    Form->cbQuality->setEditText(QStringLiteral("best"));
    PressOk();
    EXPECT_EQ(Task->ImageQuality, 100);
}

TEST_F(OutputSettingsTest, UntickingMusicClearsTheStoredFile)
{
    Task->MusicFile = "/music/song.mp3";
    Task->MusicLoop = true;
    // The form made in SetUp was filled before the music fields were set, so a new one is loaded.
    // The assignment destroys the old dialog after the new one has been built.
    Form = std::make_unique<TVOutputInfoForm>();
    Form->LoadFromTask(Proj, *Task);
    Form->open();
    TVOutputInfoForm& f = *Form;
    EXPECT_TRUE(f.cbxMusic->isChecked());
    EXPECT_TRUE(f.edtMusic->isEnabled());
    EXPECT_TRUE(f.cbxLoop->isChecked());
    // The page is brought to the front before the click, as a user would do, so that the click
    // goes to a visible control.
    f.pcMain->setCurrentIndex(1);
    Click(f.cbxMusic);
    EXPECT_FALSE(f.cbxMusic->isChecked());
    EXPECT_FALSE(f.edtMusic->isEnabled());
    EXPECT_FALSE(f.cbACoder->isEnabled());
    // The box itself must stay enabled, or the music could not be switched on again. The path also
    // stays in the edit: the tick, not the text, decides whether OK stores the file or an empty
    // name.
    EXPECT_TRUE(f.cbxMusic->isEnabled());
    EXPECT_EQ(f.edtMusic->text(), QStringLiteral("/music/song.mp3"));
    PressOk();
    EXPECT_EQ(Task->MusicFile, "");
}

TEST_F(OutputSettingsTest, AFormatChangeResetsTheEncodersToTheFormatsDefaults)
{
    // An AVI task whose encoders were chosen by hand.
    Task->VideoFormat = 4;
    Task->VideoCodec = "XVID";
    Task->FrameRate = 15;
    Task->AudioCodec = "mp2";
    Task->Channels = 1;
    Task->AudioBitrate = 32000;
    Task->SampleRate = 22050;
    Form = std::make_unique<TVOutputInfoForm>();
    Form->LoadFromTask(Proj, *Task);
    Form->open();
    TVOutputInfoForm& f = *Form;
    // This has to hold before the list is changed below. A combo box signals a change only when
    // the index really changes, so a list already standing on MP4 would run no handler and the
    // defaults would not be set.
    ASSERT_EQ(f.cbVF->currentData().toInt(), 4);
    EXPECT_EQ(f.cbVCoder->currentText(), QStringLiteral("XVID"));

    const int mp4 = f.cbVF->findData(9);
    // findData returns -1 for a format that is not in the list, and setting that index would clear
    // the choice instead of selecting MP4.
    ASSERT_GE(mp4, 0);
    f.cbVF->setCurrentIndex(mp4);
    const TVideoOutputInfo& info = ALL_VFS[9];
    EXPECT_EQ(f.cbVCoder->currentText(), QString::fromLatin1(info.DefaultVideoCodec));
    EXPECT_EQ(f.cbFPS->currentText(), QString::fromStdString(info.DefFPS()));
    EXPECT_EQ(f.cbACoder->currentText(), QString::fromLatin1(info.DefaultAudioCodec));
    // The channel list starts with one channel at row 0, so the row is the number of channels
    // minus one.
    EXPECT_EQ(f.cbChannel->currentIndex(), info.DefaultChannels - 1);
    EXPECT_EQ(f.edtAudioBitrate->text(), QString::number(info.DefaultAudioBitrate / 1000));
    EXPECT_EQ(f.edtSampleRate->text(), QString::number(info.DefaultSampleRate));
    // The codecs of a format are one string separated by semicolons. Empty parts are skipped, so a
    // separator at the end adds no blank row to the expected count.
    EXPECT_EQ(f.cbVCoder->count(), QString::fromLatin1(info.VideoCodecs).split(QLatin1Char(';'), Qt::SkipEmptyParts).size());
    EXPECT_EQ(Task->VideoCodec, "XVID"); // nothing stored before OK
    PressOk();
    EXPECT_EQ(Task->VideoFormat, 9);
    EXPECT_EQ(Task->VideoCodec, info.DefaultVideoCodec);
    EXPECT_EQ(Task->FrameRate, std::stoi(info.DefFPS()));
    EXPECT_EQ(Task->AudioCodec, info.DefaultAudioCodec);
    EXPECT_EQ(Task->Channels, info.DefaultChannels);
    // The edit shows whole thousands, so the stored rate is the default with its last three digits
    // cut to zero. Comparing with the plain default would fail for one that is not a multiple of
    // 1000.
    EXPECT_EQ(Task->AudioBitrate, info.DefaultAudioBitrate / 1000 * 1000);
    EXPECT_EQ(Task->SampleRate, info.DefaultSampleRate);
}

// The animated picture formats keep each GIF frame's own delay and have no
// sound: frame rate, bit rate and music are off while one is chosen, and on
// again for a video format; WebM offers VP9 and Opus.
TEST_F(OutputSettingsTest, AnimatedPictureFormatsTurnFrameRateBitRateAndMusicOff)
{
    TVOutputInfoForm& f = *Form;
    ASSERT_TRUE(f.cbFPS->isEnabled());
    for (int format : {int(vfWebP), int(vfAPNG)}) {
        SCOPED_TRACE(format);
        // On the second pass the change goes from one picture format directly to the other, so the
        // options have to stay off without a video format in between.
        f.cbVF->setCurrentIndex(f.cbVF->findData(format));
        EXPECT_FALSE(f.cbFPS->isEnabled());
        EXPECT_FALSE(f.cbVQuality->isEnabled());
        EXPECT_FALSE(f.edtBitrate->isEnabled());
        EXPECT_EQ(f.edtBitrate->text(), QString()) << "no bit rate to show";
        EXPECT_FALSE(f.cbxMusic->isEnabled());
        EXPECT_FALSE(f.edtMusic->isEnabled());
        EXPECT_EQ(f.cbVCoder->currentText(), QString::fromLatin1(ALL_VFS[format].DefaultVideoCodec));
    }
    // Going back to a video format must undo the whole state: the edit gets a bit rate again after
    // being emptied, and frame rate, quality and music can be used once more.
    f.cbVF->setCurrentIndex(f.cbVF->findData(int(vfWebM)));
    EXPECT_FALSE(f.edtBitrate->text().isEmpty());
    EXPECT_TRUE(f.cbFPS->isEnabled());
    EXPECT_TRUE(f.cbVQuality->isEnabled());
    EXPECT_TRUE(f.cbxMusic->isEnabled());
    EXPECT_EQ(f.cbVCoder->currentText(), QStringLiteral("VP9"));
    EXPECT_EQ(f.cbACoder->currentText(), QStringLiteral("libopus"));
    PressOk();
    EXPECT_EQ(Task->VideoFormat, vfWebM);

    // A task loaded with a picture format shows the options off at once.
    Task->VideoFormat = vfAPNG;
    Form = std::make_unique<TVOutputInfoForm>();
    Form->LoadFromTask(Proj, *Task);
    // This form is never opened, so the controls have to be switched off by LoadFromTask itself
    // and not by something that runs when the window is shown.
    EXPECT_FALSE(Form->cbFPS->isEnabled());
    EXPECT_FALSE(Form->cbxMusic->isEnabled());
}

// "Fit in file size": the edit beside it takes the size in kB (8000 to
// start with), the task keeps it with its bit rate untouched; another
// quality shows the bit rate again.
TEST_F(OutputSettingsTest, FitInFileSizeTakesASizeInKilobytes)
{
    TVOutputInfoForm& f = *Form;
    ASSERT_EQ(f.cbVQuality->count(), 5);
    EXPECT_EQ(f.cbVQuality->itemText(4), QStringLiteral("Fit in file size"));
    f.cbVQuality->setCurrentIndex(vqFitSize);
    // One edit serves both the bit rate and the file size, and the label beside it tells which of
    // them it holds. Both change together with the quality, so a number of one kind is not read as
    // the other.
    EXPECT_TRUE(f.edtBitrate->isEnabled());
    EXPECT_EQ(f.lblBitrateUnit->text(), QStringLiteral("kB"));
    EXPECT_EQ(f.edtBitrate->text(), QStringLiteral("8000"));
    f.edtBitrate->setText(QStringLiteral("2500"));
    PressOk();
    EXPECT_EQ(Task->VideoQuality, vqFitSize);
    // A kilobyte counts as 1000 bytes here: 2500 becomes 2500000, not 2560000.
    EXPECT_EQ(Task->TargetSize, 2500000);
    EXPECT_EQ(Task->VideoBitrate, 123000);
    Task->Checked = true;
    const std::vector<TConvertFlagV> flags = Proj.MakeConvertFlags(false);
    ASSERT_EQ(flags.size(), 1u);
    // The size must also arrive in the flags made for the conversion, in bytes as in the task. A
    // new field that is stored but not copied in MakeConvertFlags would be caught here.
    EXPECT_EQ(flags[0].TargetSize, 2500000);

    Form = std::make_unique<TVOutputInfoForm>();
    Form->LoadFromTask(Proj, *Task);
    EXPECT_EQ(Form->cbVQuality->currentIndex(), int(vqFitSize));
    EXPECT_EQ(Form->edtBitrate->text(), QStringLiteral("2500"));
    Form->cbVQuality->setCurrentIndex(vqHigh);
    EXPECT_EQ(Form->lblBitrateUnit->text(), QStringLiteral("kbps"));
    EXPECT_FALSE(Form->edtBitrate->isEnabled());
}

TEST_F(OutputSettingsTest, UnknownCodecAndFrameRateStoreEmptyAndTwentyFive)
{
    Task->VideoCodec = "NoSuchCodec";
    Task->FrameRate = 7;
    Form = std::make_unique<TVOutputInfoForm>();
    Form->LoadFromTask(Proj, *Task);
    Form->open();
    // A value that the list does not hold leaves no row selected instead of picking the first. On
    // OK the codec then becomes an empty string, while the frame rate falls back to 25 and not to
    // the 7 it was loaded with.
    EXPECT_EQ(Form->cbVCoder->currentIndex(), -1);
    EXPECT_EQ(Form->cbFPS->currentIndex(), -1);
    PressOk();
    EXPECT_EQ(Task->VideoCodec, "");
    EXPECT_EQ(Task->FrameRate, 25);
}

TEST_F(OutputSettingsTest, CancelAndEscapeStoreNothing)
{
    // The first pass presses Cancel and the second Escape. Each needs its own dialog because the
    // first one is closed, and both compare with the same untouched task.
    for (int way = 0; way < 2; ++way) {
        Form = std::make_unique<TVOutputInfoForm>();
        Form->LoadFromTask(Proj, *Task);
        Form->open();
        TVOutputInfoForm& f = *Form;
        f.cbQuality->setEditText(QStringLiteral("10"));
        // The changes cover both targets of the dialog: the logo belongs to the project, while
        // image quality and loop mode belong to the task. Writing either of them before OK would
        // fail the checks below.
        f.cbLogo->setChecked(true);
        f.edtLogo->setText(QStringLiteral("/logo.png"));
        f.rbLoopTimes->setChecked(true);
        if (way == 0)
            PressCancel();
        else
            QTest::keyClick(&f, Qt::Key_Escape);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.result(), 2);
        EXPECT_EQ(Task->ImageQuality, 90);
        EXPECT_FALSE(Proj.UseLogo);
        EXPECT_EQ(Proj.LogoFile, "");
        EXPECT_EQ(Task->LoopMode, lmNoLoop);
    }
}

TEST_F(OutputSettingsTest, LogoAndLoopPagesAndApplyToAll)
{
    TZelTask* other = NewTask("other");
    // The quality differs from the 90 of the first task and from the 85 set later, so the final
    // check can tell a copied value from an old one.
    other->ImageQuality = 60;
    // This task joins the project after the dialog was loaded. Applying to all therefore has to go
    // through the project's tasks as they are when OK is pressed, not through a list taken at
    // loading.
    Proj.Tasks.Add(other);
    TVOutputInfoForm& f = *Form;
    f.pcMain->setCurrentIndex(3);
    EXPECT_FALSE(f.edtLogo->isEnabled());
    Click(f.cbLogo);
    EXPECT_TRUE(f.edtLogo->isEnabled());
    f.edtLogo->setText(QStringLiteral("/pictures/logo.png"));
    f.cbLogoPos->setCurrentIndex(3);
    f.edtLogoMarginX->setText(QStringLiteral("12"));
    f.edtLogoMarginY->setText(QStringLiteral("-4"));

    f.pcMain->setCurrentIndex(4);
    Click(f.rbLoopTimes);
    // isVisible is true only on the page in front, which is why the loop page was selected first.
    // The two radio buttons swap their controls: the count and the duration are not shown
    // together.
    EXPECT_TRUE(f.cbLoopTimes->isVisible());
    EXPECT_FALSE(f.edtDuration->isVisible());
    f.cbLoopTimes->setEditText(QStringLiteral("-3"));
    Click(f.rbLoopOutput);
    EXPECT_TRUE(f.edtDuration->isVisible());
    EXPECT_FALSE(f.cbLoopTimes->isVisible());
    f.edtDuration->setText(QStringLiteral("00:01:02.500"));
    Click(f.rbLoopTimes);
    f.cbxExactTiming->setChecked(true);
    f.cbQuality->setEditText(QStringLiteral("85"));
    f.cbxApplyAll->setChecked(true);
    PressOk();

    EXPECT_TRUE(Proj.UseLogo);
    EXPECT_EQ(Proj.LogoFile, "/pictures/logo.png");
    EXPECT_EQ(Proj.LogoPosition, 3);
    EXPECT_EQ(Proj.LogoMarginX, 12);
    EXPECT_EQ(Proj.LogoMarginY, -4);
    EXPECT_EQ(Task->LoopMode, lmTimes);
    EXPECT_EQ(Task->LoopCount, 0); // -3 is never stored
    // 1 minute and 2.5 seconds are 62.5 seconds, or 62500000 microseconds. The duration is stored
    // although its edit is hidden again and the task ends in the mode that counts repeats.
    EXPECT_EQ(Task->Duration, 62500000);
    EXPECT_TRUE(Task->ExactTiming);
    EXPECT_EQ(Task->ImageQuality, 85);
    EXPECT_EQ(other->ImageQuality, 85); // applied to all
    EXPECT_EQ(other->LoopMode, lmTimes);
}

TEST(OutputSettingsShowTest, EditOutputSettingsReturnsTrueOnlyForOk)
{
    TZelProj proj;
    TZelTask* task = NewTask();
    proj.Tasks.Add(task);
    auto answer = [](const char* Button, const QString& Quality) {
        // EditOutputSettings does not return until the dialog is closed, so the answer is queued
        // beforehand. The timer fires inside the dialog's own event loop, where the dialog is the
        // active modal widget. The lambda returns void, as ASSERT_NE requires, and that macro
        // leaves only the lambda.
        QTimer::singleShot(0, [Button, Quality]() {
            auto* form = qobject_cast<TVOutputInfoForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            form->cbQuality->setEditText(Quality);
            Click(form->findChild<TqelButton*>(QLatin1String(Button)));
        });
    };
    // Both rounds type the same quality. After Cancel the task must still hold 90, so the 70 at
    // the end can only come from the OK.
    answer("btnCancelMe", QStringLiteral("70"));
    EXPECT_FALSE(EditOutputSettings(proj, *task));
    EXPECT_EQ(task->ImageQuality, 90);
    answer("btnOkMe", QStringLiteral("70"));
    EXPECT_TRUE(EditOutputSettings(proj, *task));
    EXPECT_EQ(task->ImageQuality, 70);
}

// ---------------------------------------------------------------- options ---

namespace {

// Runs the options dialog against a fresh configuration in a temporary folder. AppConfig is a
// global that only borrows the object held by Config, and TearDown clears it before the members
// are destroyed, so it does not dangle between tests. Dir is declared first and is removed last.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Both variables have to be set before ConfigPath is called and the configuration is made,
        // so that files are written below the temporary folder and not in the user's own.
        qputenv("XDG_DATA_HOME", Dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ConfigPath()))); // as the log's start makes it
        Config = std::make_unique<TZelConfig>();
        AppConfig = Config.get();
        // The flag starts cleared so that a test can tell whether the dialog set it.
        Config->Modified = false;
    }
    void TearDown() override { AppConfig = nullptr; }
    // No file is there when a test begins, so its existence shows whether the dialog saved.
    QString ConfigFile() const { return QString::fromStdString(Config->FileName); }
    std::unique_ptr<TVOptionsForm> Open()
    {
        auto form = std::make_unique<TVOptionsForm>();
        form->LoadFromConfig();
        form->open();
        return form;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TZelConfig> Config;
};

} // namespace

TEST_F(OptionsTest, BitrateIsStoredOnlyForCustomQuality)
{
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Options"));
    form->cbVQuality->setCurrentIndex(vqCustom);
    // Here the edit is hidden for the fixed qualities, while the output settings only disable
    // theirs. The dialog must be open for isVisible to mean anything.
    EXPECT_TRUE(form->edtBitrate->isVisible());
    EXPECT_TRUE(form->lblBitrate->isVisible());
    form->edtBitrate->setText(QStringLiteral("5000"));
    Click(form->findChild<TqelButton*>(QStringLiteral("btnOkMe")));
    EXPECT_EQ(Config->DefVideoQuality(), vqCustom);
    EXPECT_EQ(Config->DefVideoBitrate(), 5000000);
    EXPECT_TRUE(Config->Modified);
    EXPECT_TRUE(QFile::exists(ConfigFile()));

    form = Open();
    EXPECT_EQ(form->edtBitrate->text(), QStringLiteral("5000"));
    form->cbVQuality->setCurrentIndex(vqHigh);
    EXPECT_FALSE(form->edtBitrate->isVisible());
    EXPECT_FALSE(form->lblKbps->isVisible());
    Click(form->findChild<TqelButton*>(QStringLiteral("btnOkMe")));
    // The hidden edit may still hold the 5000 loaded a moment ago, but for a fixed quality 0 is
    // stored in its place.
    EXPECT_EQ(Config->DefVideoBitrate(), 0);
}

TEST_F(OptionsTest, FolderQualityFormatAndExactTiming)
{
    auto form = Open();
    EXPECT_TRUE(form->rbInput->isChecked()); // the configuration's default
    EXPECT_FALSE(form->edtOutput->isEnabled());
    Click(form->rbCustom);
    EXPECT_TRUE(form->edtOutput->isEnabled());
    // The folder is typed while its radio button is chosen, then the choice goes back. The two
    // settings are stored apart, so the folder survives for the next time it is wanted.
    form->edtOutput->setText(QStringLiteral("/videos/out"));
    Click(form->rbInput);
    EXPECT_FALSE(form->edtOutput->isEnabled());
    form->cbQuality->setEditText(QStringLiteral("300"));
    form->cbFormat->setCurrentIndex(itJPEG);
    form->cbVF->setCurrentIndex(form->cbVF->findData(7));
    form->cbxExactTiming->setChecked(true);
    Click(form->findChild<TqelButton*>(QStringLiteral("btnOkMe")));
    EXPECT_TRUE(Config->DefUseInputDir());
    EXPECT_EQ(Config->DefOutputDir(), "/videos/out/"); // stored anyway, with its '/'
    EXPECT_EQ(Config->DefImageQuality(), 44);
    EXPECT_EQ(Config->DefImageFormat(), itJPEG);
    EXPECT_EQ(Config->DefVideoFormat(), 7);
    EXPECT_TRUE(Config->DefExactTiming());

    // "Specified directory" without a folder is refused with a word: the
    // dialog stays open and nothing is stored.
    form = Open();
    Click(form->rbCustom);
    form->edtOutput->clear();
    // The refusal is expected on the error stream, so the stream is captured just round the click.
    // The capture ends before the checks, which lets their own messages be printed normally.
    testing::internal::CaptureStderr();
    Click(form->findChild<TqelButton*>(QStringLiteral("btnOkMe")));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Please choose an output folder."), std::string::npos) << said;
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->result(), 1);
    EXPECT_TRUE(Config->DefUseInputDir());
    EXPECT_EQ(Config->DefOutputDir(), "/videos/out/");
    // An empty folder, stored all the same, stays empty: never the
    // file-system root.
    form->SaveToConfig();
    EXPECT_FALSE(Config->DefUseInputDir());
    EXPECT_EQ(Config->DefOutputDir(), "");
    // With a folder, OK stores it.
    form->edtOutput->setText(QStringLiteral("/videos/new"));
    // This is the dialog that refused a moment ago. The refusal must leave it usable, so that a
    // corrected folder can be confirmed without opening it again.
    Click(form->findChild<TqelButton*>(QStringLiteral("btnOkMe")));
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(Config->DefOutputDir(), "/videos/new/");
}

TEST_F(OptionsTest, PreviewLoopAloneSavesWithoutMarkingModifiedAndCancelChangesNothing)
{
    auto form = Open();
    form->cbQuality->setEditText(QStringLiteral("50"));
    form->cbxLoop->setChecked(true);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_EQ(form->result(), 2);
    EXPECT_FALSE(Config->PreviewLoop());
    EXPECT_EQ(Config->DefImageQuality(), 100);
    EXPECT_FALSE(Config->Modified);
    // Leaving with Escape must not even write the file, which is why its absence is checked along
    // with the values.
    EXPECT_FALSE(QFile::exists(ConfigFile()));

    form = Open();
    form->cbxLoop->setChecked(true);
    Click(form->findChild<TqelButton*>(QStringLiteral("btnOkMe")));
    EXPECT_TRUE(Config->PreviewLoop());
    // The preview loop is written to the file but does not raise Modified, unlike the quality in
    // the first options test. The two effects of OK are separate and have to stay so.
    EXPECT_FALSE(Config->Modified);
    EXPECT_TRUE(QFile::exists(ConfigFile()));
}

// "Tasks at once": Auto (the engine's choice, stored as 0) or a number,
// shown as stored, saved on OK without counting as a change of the
// defaults; a stored number the list does not hold shows Auto.
TEST_F(OptionsTest, TasksAtOnceIsStoredAndShown)
{
    struct Case {
        int Stored; // before the dialog
        int Shown;  // the list's item
        int Chosen; // the item chosen
        int Saved;  // after OK
    };
    // The row equals the number of tasks, with Auto at row 0. The rows cover a change from Auto to
    // 2, one from 2 back to Auto, a value left as it is, and the step from 4 to 16.
    const Case cases[] = {{0, 0, 2, 2}, {2, 2, 0, 0}, {1, 1, 1, 1}, {4, 4, 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        Config->SetTasksAtOnce(c.Stored);
        auto form = Open();
        EXPECT_EQ(form->cbTasksAtOnce->itemText(0), QStringLiteral("Auto"));
        EXPECT_EQ(form->cbTasksAtOnce->itemText(3), QStringLiteral("3"));
        // Auto and the numbers 1 to 16 make 17 rows, the fewest with which row 16 can be chosen.
        EXPECT_GE(form->cbTasksAtOnce->count(), 17);
        EXPECT_EQ(form->cbTasksAtOnce->currentIndex(), c.Shown);
        form->cbTasksAtOnce->setCurrentIndex(c.Chosen);
        Click(form->findChild<TqelButton*>(QStringLiteral("btnOkMe")));
        EXPECT_EQ(Config->TasksAtOnce(), c.Saved);
        EXPECT_FALSE(Config->Modified);
        // A second configuration object reads the file back. Looking at Config alone would not
        // show whether the value had reached the disk.
        TZelConfig saved;
        saved.Load();
        EXPECT_EQ(saved.TasksAtOnce(), c.Saved);
    }
    // Cancel keeps what was stored.
    auto form = Open();
    form->cbTasksAtOnce->setCurrentIndex(5);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    // 16 is what the last case saved. Row 5, chosen before Escape, must not replace it.
    EXPECT_EQ(Config->TasksAtOnce(), 16);
}

// --------------------------------------------------------------- keyboard ---

namespace {

// Makes Form the active window, as a user's click or the window manager
// does, so the keyboard reaches it.
void Activate(QWidget* Form)
{
    // Qt reports a focus widget only while a window of the application is active, and the keyboard
    // tests ask for it right away. The short wait lets the pending activation events be handled
    // before that.
    Form->activateWindow();
    QApplication::setActiveWindow(Form);
    QTest::qWait(10);
}

// The controls Tab reaches from the focus, once round.
QList<QWidget*> TabRound(QWidget* Form)
{
    QList<QWidget*> seen;
    QWidget* start = QApplication::focusWidget();
    // The walk ends when the focus is gone, is back at the start or reaches a control seen before,
    // which also stops a loop that misses the start. The limit of 60 ends it in any other case.
    // The starting control is not in the list.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start || seen.contains(now))
            break;
        seen << now;
    }
    (void)Form;
    return seen;
}

bool WaitForResult(QDialog* Form, int Result)
{
    // A key press may close the dialog later and not within the call, so both conditions are
    // polled for up to five seconds. A dialog that stays open or closes with another result gives
    // false. Form must stay alive until the call returns.
    return QTest::qWaitFor([&] { return !Form->isVisible() && Form->result() == Result; }, 5000);
}

} // namespace

// Tab reaches every control and then OK and Cancel; Enter in a list, an
// editable list or an edit presses OK; Space presses the focused button.
TEST_F(OptionsTest, TabReachesEveryControlAndEnterConfirms)
{
    auto form = Open();
    Activate(form.get());
    EXPECT_EQ(QApplication::focusWidget(), form->cbVF); // the first control
    auto* ok = form->findChild<TqelButton*>(QStringLiteral("btnOkMe"));
    auto* cancel = form->findChild<TqelButton*>(QStringLiteral("btnCancelMe"));
    const QList<QWidget*> round = TabRound(form.get());
    // A control may hand its focus to an inner widget, and then that widget is the one Tab was
    // seen to reach. Without a proxy the second lookup is for null, which TabRound never adds.
    // Only the checked one of the two folder buttons is listed, as Qt gives Tab to the checked
    // button of a group.
    for (QWidget* w :
         std::initializer_list<QWidget*>{form->cbVQuality, form->cbFormat, form->rbInput, form->cbxExactTiming,
                                         form->cbxLoop, form->cbTasksAtOnce, ok, cancel})
        EXPECT_TRUE(round.contains(w) || round.contains(w->focusProxy())) << w->objectName().toStdString();
    EXPECT_GT(round.indexOf(ok), round.indexOf(form->cbxLoop));
    // Cancel has to follow OK directly, with no other control between them.
    EXPECT_EQ(round.indexOf(cancel), round.indexOf(ok) + 1);
    // What the reader of the screen hears.
    EXPECT_EQ(ok->accessibleName(), QStringLiteral("OK"));
    EXPECT_EQ(form->cbVF->accessibleName(), QStringLiteral("Video format"));
    EXPECT_EQ(form->cbQuality->accessibleName(), QStringLiteral("Image quality"));

    // Enter in the format list stores and closes.
    form->cbFormat->setFocus();
    form->cbFormat->setCurrentIndex(itJPEG);
    QTest::keyClick(form->cbFormat, Qt::Key_Return);
    ASSERT_TRUE(WaitForResult(form.get(), 1));
    EXPECT_EQ(Config->DefImageFormat(), itJPEG);

    // Enter in the editable quality list and in the folder edit.
    for (const bool inFolder : {false, true}) {
        form = Open();
        Activate(form.get());
        // In an editable list the typing goes to the inner line edit, so the key has to be sent
        // there and not to the list. The cast gives both branches one pointer type.
        QWidget* target = inFolder ? static_cast<QWidget*>(form->edtOutput) : form->cbQuality->lineEdit();
        if (inFolder) {
            // The folder edit is disabled until this button is chosen, and a disabled control
            // cannot take the focus needed below.
            Click(form->rbCustom);
            form->edtOutput->setText(QStringLiteral("/videos/enter"));
        } else {
            form->cbQuality->setEditText(QStringLiteral("77"));
        }
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Enter);
        ASSERT_TRUE(WaitForResult(form.get(), 1)) << inFolder;
    }
    // The 77 was stored on the first pass and must survive the second, which loaded it and
    // confirmed it again together with the folder.
    EXPECT_EQ(Config->DefImageQuality(), 77);
    EXPECT_EQ(Config->DefOutputDir(), "/videos/enter/");

    // Space on the focused Cancel button, Enter on it too: Cancel.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        form = Open();
        Activate(form.get());
        form->cbxLoop->setChecked(!Config->PreviewLoop());
        auto* focused = form->findChild<TqelButton*>(QStringLiteral("btnCancelMe"));
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focused->hasFocus());
        QTest::keyClick(focused, key);
        // For Return this shows that the focused button goes before the default one: the result is
        // 2 from Cancel and not 1 from OK.
        ASSERT_TRUE(WaitForResult(form.get(), 2)) << key;
    }
}

// The output settings: Enter in an edit of any page stores the task.
TEST_F(OutputSettingsTest, EnterInAnEditConfirms)
{
    Activate(Form.get());
    Form->pcMain->setCurrentIndex(0);
    // The custom quality is chosen first because it enables the bit rate edit. With a fixed
    // quality the edit could neither take the focus nor keep a typed rate.
    Form->cbVQuality->setCurrentIndex(vqCustom);
    Form->edtBitrate->setText(QStringLiteral("777"));
    Form->edtBitrate->setFocus();
    QTest::keyClick(Form->edtBitrate, Qt::Key_Return);
    ASSERT_TRUE(WaitForResult(Form.get(), 1));
    EXPECT_EQ(Task->VideoBitrate, 777000);
    EXPECT_EQ(Form->edtW->accessibleName(), QStringLiteral("Width"));
    EXPECT_EQ(Form->cbFPS->accessibleName(), QStringLiteral("Frame rate"));
}

// -------------------------------------------------------------- overwrite ---

// Enter answers Yes; Tab and Space reach the other answers.
TEST(OverwriteTest, EnterAnswersYesAndTabWithSpaceReachTheOthers)
{
    // Tabs is the number of steps from the button focused at the start. The rows fix the order
    // Yes, No, Yes to all, Cancel: one step reaches No, two reach Yes to all and three reach
    // Cancel.
    const struct {
        int Tabs;
        Qt::Key Key;
        TOverwriteFlag Answer;
    } cases[] = {{0, Qt::Key_Return, owOverwrite}, {0, Qt::Key_Enter, owOverwrite}, {2, Qt::Key_Space, owOverwriteAll},
                 {1, Qt::Key_Return, owNo}, {3, Qt::Key_Space, owCancel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tabs);
        TOverwriteForm form;
        form.SetFileName(QStringLiteral("/tmp/x.mp4"));
        form.open();
        Activate(&form);
        // The focus starts on Yes, the default answer.
        EXPECT_EQ(QApplication::focusWidget(), form.findChild<TqelButton*>(QStringLiteral("btnOkMe")));
        for (int i = 0; i < c.Tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), c.Key);
        // The result is 1 for the four answers alike, No and Cancel included. Which button was
        // pressed can be told only from Answer.
        ASSERT_TRUE(WaitForResult(&form, 1));
        EXPECT_EQ(form.Answer(), c.Answer);
    }
}

// ---------------------------------------------------------- message box ---

// The box is as wide as its title and text need; Enter presses the default
// button, Escape answers No.
TEST(MessageFormTest, TitleFitsAndTheKeysAnswer)
{
    const QString title = QStringLiteral("Zelvano Pelova, a rather long title of the program");
    // The second row moves the default to No, so Enter must then refuse. In the fourth there is
    // only OK, and Escape counts as confirmed because no other answer exists.
    const struct {
        int Buttons;
        int DefaultButton;
        Qt::Key Key;
        bool Confirmed;
    } cases[] = {{MB_BUTTONS_YESNO, 1, Qt::Key_Return, true}, {MB_BUTTONS_YESNO, 2, Qt::Key_Return, false},
                 {MB_BUTTONS_YESNO, 1, Qt::Key_Escape, false}, {MB_BUTTONS_OK, 1, Qt::Key_Escape, true},
                 {MB_BUTTONS_YESNO, 1, Qt::Key_Space, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Buttons << " " << c.DefaultButton << " " << c.Key);
        TMessageForm form;
        form.SetMessage(title, QStringLiteral("Cancel conversion now?"), c.Buttons, MB_KIND_QUESTION, c.DefaultButton);
        EXPECT_EQ(form.windowTitle(), title);
        auto* caption = form.findChild<QLabel*>(QStringLiteral("lblCaption"));
        auto* close = form.findChild<TqelButton*>(QStringLiteral("btnCloseMe"));
        // sizeHint gives the width the title needs, whatever width it was given. Its right end
        // must not pass the left edge of the close button, or a long title would run beneath it.
        EXPECT_LE(caption->x() + caption->sizeHint().width(), close->x()) << "the title is not cut";
        EXPECT_GE(caption->width(), caption->sizeHint().width());
        auto* yes = form.findChild<TqelButton*>(QStringLiteral("btnOkMe"));
        auto* no = form.findChild<TqelButton*>(QStringLiteral("btnCancelMe"));
        // The box is not open yet, so isVisible would be false for both buttons. isVisibleTo tells
        // whether No would appear once the box is shown.
        EXPECT_EQ(no->isVisibleTo(&form), c.Buttons == MB_BUTTONS_YESNO);
        EXPECT_FALSE(yes->geometry().intersects(form.lblText->geometry()));
        form.open();
        Activate(&form);
        QTest::keyClick(QApplication::focusWidget(), c.Key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
        EXPECT_EQ(form.Confirmed(), c.Confirmed);
    }
}

// -------------------------------------------------------------- overwrite ---

TEST(OverwriteTest, ShortPathKeepsTheSizeAndFourLinesGrowTheDialog)
{
    TOverwriteForm shortForm;
    const QSize designed = shortForm.size();
    EXPECT_EQ(shortForm.windowTitle(), QStringLiteral("Confirm Overwrite"));
    EXPECT_EQ(designed, QSize(418, 160)); // 147 designed, 160 at least
    // SetFileName returns the number of lines the prompt takes. At 14 pixels a line, one line fits
    // the designed height and the dialog keeps its size.
    EXPECT_EQ(shortForm.SetFileName(QStringLiteral("/tmp/a.mp4")), 1);
    EXPECT_EQ(shortForm.size(), designed);
    EXPECT_EQ(shortForm.lblPrompt->height(), 14);
    EXPECT_EQ(shortForm.lblPrompt->text(), QStringLiteral("File \"/tmp/a.mp4\" already exists, overwrite it?"));

    // A path that wraps to exactly four lines.
    QString path = QStringLiteral("/home/user/videos");
    int lines = 0;
    // The path grows by one folder at a time until a fresh dialog reports four lines, so the test
    // does not depend on the width of the font. Each folder is named after the length of the path
    // so far, starting with folder17, so the names differ.
    while (lines < 4) {
        path += QStringLiteral("/folder%1").arg(path.size());
        TOverwriteForm probe;
        lines = probe.SetFileName(path + QStringLiteral("/out.mp4"));
    }
    // One more folder could take the prompt past four lines, and the heights below hold for four
    // only.
    ASSERT_EQ(lines, 4);
    TOverwriteForm form;
    auto* yes = form.findChild<TqelButton*>(QStringLiteral("btnOkMe"));
    const int buttonTop = yes->y();
    EXPECT_EQ(form.SetFileName(path + QStringLiteral("/out.mp4")), 4);
    // Four lines need 4 x 14 = 56 pixels for the prompt, but the dialog grows by just 28, the
    // height of two lines.
    EXPECT_EQ(form.height(), designed.height() + 28);
    EXPECT_EQ(form.lblPrompt->height(), 56);
    EXPECT_EQ(yes->y(), buttonTop + 28); // the buttons move down with the bottom
    // The wrapping puts real line breaks into the text. They are removed before comparing, which
    // also shows that no character of the path was lost.
    EXPECT_EQ(form.lblPrompt->text().remove(QLatin1Char('\n')),
              QStringLiteral("File \"%1/out.mp4\" already exists, overwrite it?").arg(path));
}

TEST(OverwriteTest, EachButtonGivesItsAnswerAndClosingGivesCancel)
{
    // The button named btnCancelMe means No for this one file, while btnCancel is the one that
    // means Cancel. Mixing up the two names would swap the answers.
    const struct {
        const char* Button;
        TOverwriteFlag Answer;
    } cases[] = {{"btnOkMe", owOverwrite}, {"btnAll", owOverwriteAll}, {"btnCancelMe", owNo}, {"btnCancel", owCancel}};
    for (const auto& c : cases) {
        QTimer::singleShot(0, [c]() {
            QWidget* form = QApplication::activeModalWidget();
            ASSERT_NE(form, nullptr);
            Click(form->findChild<TqelButton*>(QLatin1String(c.Button)));
        });
        EXPECT_EQ(ConfirmOverwrite("/tmp/x.mp4"), c.Answer) << c.Button;
    }
    // Escape and the close button in the title must both give Cancel and not No, although No sits
    // on the button that other dialogs use for cancelling.
    for (const char* way : {"escape", "btnCloseMe"}) {
        QTimer::singleShot(0, [way]() {
            QWidget* form = QApplication::activeModalWidget();
            ASSERT_NE(form, nullptr);
            if (QByteArray(way) == "escape")
                QTest::keyClick(form, Qt::Key_Escape);
            else
                Click(form->findChild<TqelButton*>(QLatin1String(way)));
        });
        EXPECT_EQ(ConfirmOverwrite("/tmp/x.mp4"), owCancel) << way;
    }
}

TEST(OverwriteTest, FileNameIsPlainTextAndALanguageKeepsTheFourAnswersApart)
{
    TOverwriteForm form;
    // The name holds tags and an entity. As rich text it would lose the tags and turn the entity
    // into a single character, so the user would be asked about a name that does not exist.
    form.SetFileName(QStringLiteral("/tmp/<b>&amp;&x</b>.mp4"));
    EXPECT_EQ(form.lblPrompt->textFormat(), Qt::PlainText);
    EXPECT_TRUE(form.lblPrompt->text().contains(QStringLiteral("<b>&amp;&x</b>")));
    EXPECT_EQ(form.findChild<TqelButton*>(QStringLiteral("btnOkMe"))->text(), QStringLiteral("Yes"));

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("T.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<L><CUI_TBaseUI3Form_btnOkMe>OK</CUI_TBaseUI3Form_btnOkMe>"
               "<CUI_TBaseUI3Form_btnCancelMe>Cancel</CUI_TBaseUI3Form_btnCancelMe></L>");
    file.close();
    // The current language is a global pointer, so the old one is kept aside and put back at the
    // end for the tests that follow.
    TLanguage* saved = CurrentLanguage;
    CurrentLanguage = new TLanguage();
    // The path ends with a slash because the file name is joined to it: Load is given "T" and
    // finds T.xml in the temporary folder.
    CurrentLanguage->LanguagePath = dir.path().toStdString() + "/";
    ASSERT_TRUE(CurrentLanguage->Load("T"));
    {
        // The texts are taken from the language in force when the dialog is made, so it is built
        // after the switch. The block destroys it before that language is deleted.
        TOverwriteForm translated;
        // The language's OK and Cancel would leave two "Cancel" buttons,
        // one skipping the file and one stopping the conversion.
        EXPECT_EQ(translated.findChild<TqelButton*>(QStringLiteral("btnOkMe"))->text(), QStringLiteral("Yes"));
        EXPECT_EQ(translated.findChild<TqelButton*>(QStringLiteral("btnCancelMe"))->text(), QStringLiteral("No"));
        EXPECT_EQ(translated.btnCancel->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(translated.btnAll->text(), QStringLiteral("Yes to all"));
        translated.open();
        Click(translated.findChild<TqelButton*>(QStringLiteral("btnCancelMe")));
        // The answer is checked along with the caption: the button labelled No has to mean No too.
        EXPECT_EQ(translated.Answer(), owNo);
    }
    delete CurrentLanguage;
    CurrentLanguage = saved;
}

TEST(AboutTest, ShowsTheVersionAndHidesOkAndCancel)
{
    TAboutForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("About"));
    // isHidden is true only for a control that was hidden itself. Before the dialog opens,
    // isVisible would be false for visible buttons as well and would prove nothing.
    EXPECT_TRUE(form.findChild<TqelButton*>(QStringLiteral("btnOkMe"))->isHidden());
    EXPECT_TRUE(form.findChild<TqelButton*>(QStringLiteral("btnCancelMe"))->isHidden());
    EXPECT_EQ(form.lblVersion->text(), QStringLiteral("Ver ") + QString::fromStdString(ProgramVersion()));
    // The version ends 13 pixels left of the picture's right edge, whatever its length. Both sides
    // use right(), so the one pixel by which Qt's right edge falls short cancels out.
    EXPECT_EQ(form.lblVersion->geometry().right(), form.Image1->geometry().right() - 13);
    EXPECT_EQ(form.Image1->x(), (form.width() - form.Image1->width()) / 2);
    form.open();
    // With both buttons hidden, Escape still has to close the dialog.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}
