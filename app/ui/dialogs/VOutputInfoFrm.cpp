/*
 * Edits the output settings of one task, and the logo settings of its project, on five tab pages.
 * EditOutputSettings fills the form from the task and runs it modally; the OK handler writes the
 * controls back through the two pointers LoadFromTask kept. Loading sets controls silently, so the
 * change handlers do not replace the task's values with defaults; enabling and visibility are then
 * worked out explicitly. While the user edits, a new format refills the codec lists and applies
 * its defaults, and changes of format, size, frame rate or quality end in UpdateBitrate, which
 * renews the estimate for the preset qualities.
 */
#include "VOutputInfoFrm.h"

#include "Anchors.h"
#include "ButtonEdit.h"
#include "ColorEdit.h"
#include "DesignControls.h"
#include "MaskEdit.h"
#include "Movrel.h"
#include "QelButton.h"
#include "QelEdit.h"
#include "UIUtils.h"
#include "ZelProj.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <optional>
#include <cmath>
#include <limits>

namespace {

// Design geometry of the pages: label column, control column, row pitch.
constexpr int LabelLeft = 16;
constexpr int FieldLeft = 112;
constexpr int FirstRow = 14;
constexpr int RowPitch = 32;

// Top of a row on a page: Row(0) is 14 and Row(5) is 14 + 5 * 32 = 174.
int Row(int Index)
{
    return FirstRow + Index * RowPitch;
}

// The Audio and Logo pages: a check box that switches on the group box under
// it, whose first row names a file (label and button edit); the group's rows
// have their own label and control columns.
constexpr int GroupLabelLeft = 10;
constexpr int GroupFieldLeft = 82;

// Carries the three controls of one page and owns nothing. Switch sits beside Group on the page,
// not inside it, so disabling the group's children leaves the check box usable.
struct TFileGroup {
    QCheckBox* Switch;
    QGroupBox* Group;
    TButtonEdit* File;
};

// FileWidth is the caller's choice because the file row may hold more: the music edit ends at 82 +
// 224 = 306 and leaves room for the Loop box at 314, while the logo edit runs on to 82 + 288 = 370
// in a group 382 wide.
TFileGroup NewFileGroup(QWidget* Page, const QString& SwitchName, const QString& SwitchText, const QString& GroupName,
                        int GroupHeight, const QString& FileLabel, const QString& FileName, int FileWidth)
{
    QCheckBox* check = NewCheckBox(Page, SwitchName, SwitchText, LabelLeft, 12, 160);
    QGroupBox* group = NewGroupBox(Page, GroupName, QString(), 10, 38, 382, GroupHeight);
    NewRowLabel(group, FileLabel, GroupLabelLeft, 12, 66);
    TButtonEdit* file = NewButtonEdit(group, FileName, GroupFieldLeft, 12, FileWidth);
    return {check, group, file};
}

// kbit/s typed into an edit as bit/s; a number beyond 32 bits saturates.
int32_t KbpsToBps(int Kbps)
{
    // Widened before multiplying, since the product can leave the int range: 3000000 kbps gives
    // 3000000000, which is clamped to 2147483647, while 128 gives 128000.
    const int64_t bps = static_cast<int64_t>(Kbps) * 1000;
    return static_cast<int32_t>(std::clamp<int64_t>(bps, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The format's entry, or nothing for an ordinal that names no format.
std::optional<TVideoFormatInfo> FormatInfo(int Format)
{
    if (!IsVideoFormat(Format))
        return std::nullopt;
    return VideoFormatInfo(static_cast<TVideoFormat>(Format));
}

// A list of the format table as one ';'-separated text.
QString Joined(const std::vector<std::string>& Items)
{
    QStringList list;
    for (const std::string& item : Items)
        list << QString::fromStdString(item);
    return list.join(QLatin1Char(';'));
}

QString Text(const std::string& S)
{
    return QString::fromStdString(S);
}

} // namespace

TVOutputInfoForm::TVOutputInfoForm(QWidget* Parent) : TBaseUIForm(Parent)
{
    SetCaption(QStringLiteral("Output setting"));
    SetDesignClientSize(462, 377);

    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    SetDesignGeometry(pcMain, 26, 48, 409, 265);
    const char* pageNames[] = {"tsVideo", "tsAudio", "tsImage", "tsLogo", "tsLoop"};
    const char* pageTitles[] = {"Video", "Audio", "Image", "Logo", "Loop"};
    QWidget* pages[5];
    for (int i = 0; i < 5; ++i) {
        // Created without a parent; addTab hands the page to the tab widget, which then owns it.
        // The Build calls below rely on this index order.
        pages[i] = new QWidget();
        pages[i]->setObjectName(QLatin1String(pageNames[i]));
        pcMain->addTab(pages[i], QLatin1String(pageTitles[i]));
    }
    BuildVideoPage(pages[0]);
    BuildAudioPage(pages[1]);
    BuildImagePage(pages[2]);
    BuildLogoPage(pages[3]);
    BuildLoopPage(pages[4]);
    // Names for the controls whose row label is not the nearest label left
    // of them.
    edtW->setAccessibleName(QStringLiteral("Width"));
    edtH->setAccessibleName(QStringLiteral("Height"));
    cbSize->setAccessibleName(QStringLiteral("Size"));
    ceBK->setAccessibleName(QStringLiteral("Background color"));
    edtDuration->setAccessibleName(QStringLiteral("Output duration"));
    cbLoopTimes->setAccessibleName(QStringLiteral("Replay times"));

    cbxApplyAll = NewCheckBox(this, QStringLiteral("cbxApplyAll"), QStringLiteral("Apply to all tasks"), 26, 332, 200);
    btnOkMe->move(DesignPixels(276), DesignPixels(333));
    btnCancelMe->move(DesignPixels(364), DesignPixels(333));
    ResetAnchors(btnOkMe);
    ResetAnchors(btnCancelMe);

    FormCreate();
    // cbVF is connected already, so an index change signalled during the fill runs cbVFChange,
    // which touches controls on the Audio page too. Filling therefore has to wait until the pages
    // are built.
    FillVideoFormatCombo(cbVF);
    pcMain->setCurrentIndex(0);
}

void TVOutputInfoForm::BuildVideoPage(QWidget* Page)
{
    NewRowLabel(Page, QStringLiteral("Format"), LabelLeft, Row(0), 90);
    cbVF = NewCombo(Page, QStringLiteral("cbVF"), FieldLeft, Row(0), 276);

    NewRowLabel(Page, QStringLiteral("Encoder"), LabelLeft, Row(1), 90);
    cbVCoder = NewCombo(Page, QStringLiteral("cbVCoder"), FieldLeft, Row(1), 100);
    NewRowLabel(Page, QStringLiteral("Frame rate"), 228, Row(1), 70);
    cbFPS = NewCombo(Page, QStringLiteral("cbFPS"), 300, Row(1), 88);

    NewRowLabel(Page, QStringLiteral("Size"), LabelLeft, Row(2), 90);
    edtW = NewNumberEdit(Page, QStringLiteral("edtW"), FieldLeft, Row(2), 50);
    auto* times = NewRowLabel(Page, QStringLiteral("x"), FieldLeft + 50, Row(2), 16);
    times->setAlignment(Qt::AlignCenter);
    edtH = NewNumberEdit(Page, QStringLiteral("edtH"), FieldLeft + 66, Row(2), 50);
    // The entry order is the TSizeMode order, since indexes are cast to and from that type, and
    // Custom has to stay last because cbSizeChange recognises it by position.
    cbSize = NewCombo(Page, QStringLiteral("cbSize"), 244, Row(2), 144,
                      {QStringLiteral("1/4 Original size"), QStringLiteral("1/2 Original size"),
                       QStringLiteral("Original size"), QStringLiteral("2x Original size"),
                       QStringLiteral("3x Original size"), QStringLiteral("Custom")});

    // One row serves two settings. The list index is the stored quality, so the appended entry has
    // to land on vqFitSize; with that entry the edit holds a size in kB, otherwise a rate in kbps,
    // and lblBitrateUnit says which.
    NewRowLabel(Page, QStringLiteral("Bitrate"), LabelLeft, Row(3), 90);
    // The qualities, then the file size the output must fit in.
    cbVQuality = NewCombo(Page, QStringLiteral("cbVQuality"), FieldLeft, Row(3), 110,
                          VideoQualityItems() << QStringLiteral("Fit in file size"));
    edtBitrate = NewNumberEdit(Page, QStringLiteral("edtBitrate"), 228, Row(3), 70);
    lblBitrateUnit = NewRowLabel(Page, QStringLiteral("kbps"), 304, Row(3), 40, QStringLiteral("lblBitrateUnit"));

    NewRowLabel(Page, QStringLiteral("Speed"), LabelLeft, Row(4), 90);
    cbSpeed = NewCombo(Page, QStringLiteral("cbSpeed"), FieldLeft, Row(4), 116,
                       {QStringLiteral("Keep Original"), QStringLiteral("20%"), QStringLiteral("50%"),
                        QStringLiteral("150%"), QStringLiteral("200%"), QStringLiteral("300%")},
                       true);
    // A typed speed is tidied up when the focus leaves the list; eventFilter catches that, as the
    // combo box has no signal of its own for it.
    cbSpeed->installEventFilter(this);

    NewRowLabel(Page, QStringLiteral("Background color"), LabelLeft, Row(5), 96);
    rbBKAudo = NewRadioButton(Page, QStringLiteral("rbBKAudo"), QStringLiteral("Auto"), FieldLeft, Row(5) + 1, 56);
    rbBKCustom = NewRadioButton(Page, QStringLiteral("rbBKCustom"), QStringLiteral("Custom"), FieldLeft + 58, Row(5) + 1, 68);
    rbBKAudo->setChecked(true);
    ceBK = new TColorEdit(Page);
    ceBK->setObjectName(QStringLiteral("ceBK"));
    SetDesignGeometry(ceBK, 244, Row(5), 144, DesignEditHeight);

    connect(cbVF, &QComboBox::currentIndexChanged, this, &TVOutputInfoForm::cbVFChange);
    connect(cbFPS, &QComboBox::currentIndexChanged, this, &TVOutputInfoForm::cbFPSChange);
    connect(cbSize, &QComboBox::currentIndexChanged, this, &TVOutputInfoForm::cbSizeChange);
    connect(cbVQuality, &QComboBox::currentIndexChanged, this, &TVOutputInfoForm::cbVQualityChange);
    connect(edtW, &QLineEdit::editingFinished, this, &TVOutputInfoForm::edtWExit);
    connect(edtH, &QLineEdit::editingFinished, this, &TVOutputInfoForm::edtHExit);
    connect(rbBKAudo, &QRadioButton::clicked, this, &TVOutputInfoForm::rbBKAudoClick);
    connect(rbBKCustom, &QRadioButton::clicked, this, &TVOutputInfoForm::rbBKAudoClick);
}

void TVOutputInfoForm::BuildAudioPage(QWidget* Page)
{
    const TFileGroup music = NewFileGroup(Page, QStringLiteral("cbxMusic"), QStringLiteral("Background music"),
                                          QStringLiteral("rbMusic"), 124, QStringLiteral("Music"),
                                          QStringLiteral("edtMusic"), 224);
    cbxMusic = music.Switch;
    rbMusic = music.Group;
    edtMusic = music.File;
    cbxLoop = NewCheckBox(rbMusic, QStringLiteral("cbxLoop"), QStringLiteral("Loop"), 314, 13, 60);

    NewRowLabel(rbMusic, QStringLiteral("Encoder"), GroupLabelLeft, 48, 66);
    cbACoder = NewCombo(rbMusic, QStringLiteral("cbACoder"), GroupFieldLeft, 48, 104);
    lblChannel = NewRowLabel(rbMusic, QStringLiteral("Channel"), 196, 48, 66, QStringLiteral("lblChannel"));
    // The index is the channel count less one: Single Channel is index 0 and stands for 1.
    cbChannel = NewCombo(rbMusic, QStringLiteral("cbChannel"), 264, 48, 110,
                         {QStringLiteral("Single Channel"), QStringLiteral("Double Channel")});

    NewRowLabel(rbMusic, QStringLiteral("Bitrate"), GroupLabelLeft, 84, 66);
    edtAudioBitrate = NewNumberEdit(rbMusic, QStringLiteral("edtAudioBitrate"), GroupFieldLeft, 84, 70);
    lblAudioKbps =
        NewRowLabel(rbMusic, QStringLiteral("kbps"), GroupFieldLeft + 76, 84, 36, QStringLiteral("lblAudioKbps"));
    lblSampleRate = NewRowLabel(rbMusic, QStringLiteral("Sample rate"), 196, 84, 66, QStringLiteral("lblSampleRate"));
    edtSampleRate = NewNumberEdit(rbMusic, QStringLiteral("edtSampleRate"), 264, 84, 78);
    NewRowLabel(rbMusic, QStringLiteral("hz"), 348, 84, 26);

    connect(cbxMusic, &QCheckBox::clicked, this, &TVOutputInfoForm::cbxMusicClick);
    connect(edtMusic, &TButtonEdit::ButtonClick, this, &TVOutputInfoForm::edtMusicButtonClick);
}

void TVOutputInfoForm::BuildImagePage(QWidget* Page)
{
    const TImageSequenceRows image = NewImageSequenceRows(Page, LabelLeft, 90, FieldLeft, 140, Row(0), RowPitch);
    cbFormat = image.Format;
    cbQuality = image.Quality;
}

// Builds the Logo page. Its controls edit the project rather than the task: LoadFromTask reads
// them from Proj, and SaveToTask writes them back whether or not "Apply to all tasks" is checked.
void TVOutputInfoForm::BuildLogoPage(QWidget* Page)
{
    const TFileGroup logo = NewFileGroup(Page, QStringLiteral("cbLogo"), QStringLiteral("Use custom logo"),
                                         QStringLiteral("rbLogo"), 166, QStringLiteral("Logo"), QStringLiteral("edtLogo"),
                                         288);
    cbLogo = logo.Switch;
    rbLogo = logo.Group;
    edtLogo = logo.File;
    NewRowLabel(rbLogo, QStringLiteral("Position"), GroupLabelLeft, 44, 66);
    cbLogoPos = NewCombo(rbLogo, QStringLiteral("cbLogoPos"), GroupFieldLeft, 44, 140,
                         {QStringLiteral("Top Left"), QStringLiteral("Top Right"), QStringLiteral("Bottom Left"),
                          QStringLiteral("Bottom Right"), QStringLiteral("Center")});
    NewRowLabel(rbLogo, QStringLiteral("MarginX"), GroupLabelLeft, 76, 66);
    edtLogoMarginX = NewNumberEdit(rbLogo, QStringLiteral("edtLogoMarginX"), GroupFieldLeft, 76, 60);
    NewRowLabel(rbLogo, QStringLiteral("MarginY"), 170, 76, 56);
    edtLogoMarginY = NewNumberEdit(rbLogo, QStringLiteral("edtLogoMarginY"), 230, 76, 60);
    auto* note = NewRowLabel(rbLogo, QStringLiteral("Note: Logo setting will take effect to all tasks"), GroupLabelLeft,
                             116, 360, QStringLiteral("lblLogoNote"));
    // Greyer than the labels; grey as they are while the group is off.
    QPalette notePalette = note->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        notePalette.setColor(group, QPalette::WindowText, QColor(0x6b, 0x76, 0x86));
    note->setPalette(notePalette);

    connect(cbLogo, &QCheckBox::clicked, this, &TVOutputInfoForm::cbLogoClick);
    connect(edtLogo, &TButtonEdit::ButtonClick, this, &TVOutputInfoForm::edtLogoButtonClick);
}

void TVOutputInfoForm::BuildLoopPage(QWidget* Page)
{
    rbLoopOutput = NewRadioButton(Page, QStringLiteral("rbLoopOutput"), QStringLiteral("Loop (specify output duration)"),
                                  LabelLeft, Row(0) + 1, 206);
    edtDuration = new TMaskEdit(Page);
    edtDuration->setObjectName(QStringLiteral("edtDuration"));
    SetDesignGeometry(edtDuration, 228, Row(0), 100, DesignEditHeight);
    rbLoopTimes = NewRadioButton(Page, QStringLiteral("rbLoopTimes"), QStringLiteral("Loop (specify replay times)"),
                                 LabelLeft, Row(1) + 1, 206);
    cbLoopTimes = NewCombo(Page, QStringLiteral("cbLoopTimes"), 228, Row(1), 60,
                           {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                            QStringLiteral("4")},
                           true);
    rbNoLoop = NewRadioButton(Page, QStringLiteral("rbNoLoop"), QStringLiteral("No loop"), LabelLeft, Row(2) + 1, 206);
    rbNoLoop->setChecked(true);
    // Below the loop choices, apart from them: whether the GIF's delays are
    // kept exactly instead of whole video frames per GIF frame.
    cbxExactTiming = NewCheckBox(Page, QStringLiteral("cbxExactTiming"), QStringLiteral("Keep the GIF's exact timing"),
                                 LabelLeft, Row(3) + 18, 300);
    for (QRadioButton* b : {rbLoopOutput, rbLoopTimes, rbNoLoop})
        connect(b, &QRadioButton::clicked, this, &TVOutputInfoForm::rbNoLoopClick);
}

// ------------------------------------------------------------ load, save ---

void TVOutputInfoForm::LoadFromTask(TZelProj& Proj, TZelTask& Task)
{
    // Kept as pointers for SaveToTask and the handlers, so both objects must outlive the form.
    FProj = &Proj;
    FTask = &Task;
    // The format goes first and the lists are filled next, because a codec or frame rate can be
    // selected only once the list holds this format's entries. Defaults that a format change may
    // have put in are replaced by the task's values below.
    SelectVideoFormat(cbVF, Task.VideoFormat);
    FillCodecLists(Task.VideoFormat);

    SetValueSilently(cbVCoder, Text(Task.VideoCodec));
    SetValueSilently(cbVQuality, static_cast<int>(Task.VideoQuality));
    SetValueSilently(edtBitrate, QString::number(Task.VideoBitrate / 1000));
    edtBitrate->setEnabled(Task.VideoQuality >= vqCustom);
    // On a new form the unit still reads kbps, so for a fit-in-size task the bit rate just written
    // is replaced by the size here; for other qualities the number stays.
    ShowBitrateOrSize();

    SetValueSilently(edtW, QString::number(Task.Width));
    SetValueSilently(edtH, QString::number(Task.Height));
    SetValueSilently(cbSize, static_cast<int>(Task.SizeMode));
    SetValueSilently(cbFPS, QString::number(Task.FrameRate));

    SetValueSilently(ceBK, Task.BackgroundColor);
    SetValueSilently(rbBKAudo, Task.AutoBackground);
    SetValueSilently(rbBKCustom, !Task.AutoBackground);
    ceBK->setEnabled(!Task.AutoBackground);

    edtW->setEnabled(Task.SizeMode == smCustom);
    edtH->setEnabled(Task.SizeMode == smCustom);

    ShowSpeed(Task.Speed);

    // A task has no separate music flag: a non-empty file name is what switches music on, and
    // SaveToTask clears the name when the box is unchecked.
    const bool music = !Task.MusicFile.empty();
    SetValueSilently(edtMusic, ArgumentText(Task.MusicFile));
    SetValueSilently(cbxMusic, music);
    SetValueSilently(cbxLoop, Task.MusicLoop);
    SetValueSilently(cbACoder, Text(Task.AudioCodec));
    SetValueSilently(cbChannel, static_cast<int>(Task.Channels - 1));
    SetValueSilently(edtAudioBitrate, QString::number(Task.AudioBitrate / 1000));
    SetValueSilently(edtSampleRate, QString::number(Task.SampleRate));
    EnableChildren(rbMusic, music);

    SetValueSilently(cbFormat, static_cast<int>(Task.ImageFormat));
    SetValueSilently(cbQuality, QString::number(Task.ImageQuality));

    SetValueSilently(cbLogo, Proj.UseLogo);
    EnableChildren(rbLogo, Proj.UseLogo);
    SetValueSilently(edtLogo, ArgumentText(Proj.LogoFile));
    SetValueSilently(cbLogoPos, static_cast<int>(Proj.LogoPosition));
    SetValueSilently(edtLogoMarginX, QString::number(Proj.LogoMarginX));
    SetValueSilently(edtLogoMarginY, QString::number(Proj.LogoMarginY));

    SetValueSilently(rbLoopOutput, Task.LoopMode == lmDuration);
    SetValueSilently(rbLoopTimes, Task.LoopMode == lmTimes);
    // rbNoLoop takes any mode that is not one of the other two, so one button ends up checked even
    // for an unexpected value.
    SetValueSilently(rbNoLoop, Task.LoopMode != lmDuration && Task.LoopMode != lmTimes);
    {
        const QSignalBlocker blocker(edtDuration);
        edtDuration->SetDuration(Task.Duration);
    }
    SetValueSilently(cbLoopTimes, QString::number(Task.LoopCount));
    SetValueSilently(cbxExactTiming, Task.ExactTiming);
    // Setting the buttons in code sends no clicked signal, so the duration and replay controls are
    // shown or hidden here.
    rbNoLoopClick();
    // Comes last, because it reads the quality and the music switch set above and has the final
    // say: for a format with picture timing it disables the music group even if the task names a
    // music file.
    EnableFormatOptions(Task.VideoFormat);
}

void TVOutputInfoForm::SaveToTask()
{
    if (!FTask || !FProj)
        return;
    TZelTask& t = *FTask;
    t.VideoFormat = static_cast<TVideoFormat>(GetSelectedVideoFormat(cbVF));
    // An index of -1 means no selection. Codec names are then saved empty, and the ordinals below
    // are raised to 0 before the cast to uint8_t, where -1 would turn into 255.
    t.VideoCodec = cbVCoder->currentIndex() >= 0 ? cbVCoder->currentText().toStdString() : std::string();
    t.VideoQuality = static_cast<uint8_t>(std::max(0, cbVQuality->currentIndex()));
    // The number goes to the field its unit stands for, and the other field keeps its value: 8000
    // kB is stored as a TargetSize of 8000000, while VideoBitrate stays as it was for a later
    // return to a bit rate.
    if (t.VideoQuality == vqFitSize)
        t.TargetSize = std::max<int64_t>(0, int64_t(StrToIntDef(edtBitrate->text(), 0)) * 1000);
    else
        t.VideoBitrate = KbpsToBps(StrToIntDef(edtBitrate->text(), 0));
    t.Width = StrToIntDef(edtW->text(), 0);
    t.Height = StrToIntDef(edtH->text(), 0);
    t.SizeMode = static_cast<TSizeMode>(std::max(0, cbSize->currentIndex()));
    t.FrameRate = cbFPS->currentIndex() >= 0 ? StrToIntDef(cbFPS->currentText(), 25) : 25;
    t.AutoBackground = rbBKAudo->isChecked();
    t.BackgroundColor = ceBK->SelectedColor();
    t.Speed = ReadSpeed();
    t.MusicFile = cbxMusic->isChecked() ? ArgumentBytes(edtMusic->text()) : std::string();
    t.MusicLoop = cbxLoop->isChecked();
    t.AudioBitrate = KbpsToBps(StrToIntDef(edtAudioBitrate->text(), 0));
    t.AudioCodec = cbACoder->currentIndex() >= 0 ? cbACoder->currentText().toStdString() : std::string();
    t.SampleRate = StrToIntDef(edtSampleRate->text(), 0);
    t.Channels = cbChannel->currentIndex() + 1;
    t.ImageFormat = static_cast<uint8_t>(std::max(0, cbFormat->currentIndex()));
    t.ImageQuality = static_cast<uint8_t>(StrToIntDef(cbQuality->currentText(), 100) & 0xFF);

    FProj->UseLogo = cbLogo->isChecked();
    FProj->LogoFile = ArgumentBytes(edtLogo->text());
    FProj->LogoPosition = static_cast<uint8_t>(std::max(0, cbLogoPos->currentIndex()));
    FProj->LogoMarginX = StrToIntDef(edtLogoMarginX->text(), 0);
    FProj->LogoMarginY = StrToIntDef(edtLogoMarginY->text(), 0);

    t.LoopMode = rbLoopOutput->isChecked() ? lmDuration : rbLoopTimes->isChecked() ? lmTimes : lmNoLoop;
    t.Duration = edtDuration->Duration();
    t.LoopCount = std::max(0, StrToIntDef(cbLoopTimes->currentText(), 0));
    t.ExactTiming = cbxExactTiming->isChecked();

    // Has to follow the assignments above, since FTask is the task handed over as the source and
    // must hold its new values by then.
    if (cbxApplyAll->isChecked())
        FProj->ApplyToAll(FTask, true);
}

void TVOutputInfoForm::btnOkMeClick()
{
    SaveToTask();
    done(mrOk);
}

// ------------------------------------------------------------ behaviour ---

void TVOutputInfoForm::FillCodecLists(int Format)
{
    const std::optional<TVideoFormatInfo> info = FormatInfo(Format);
    DivStrToList(info ? Joined(info->VideoCodecs) : QString(), QLatin1Char(';'), cbVCoder);
    DivStrToList(info ? Joined(info->FrameRates) : QString(), QLatin1Char(';'), cbFPS);
    DivStrToList(info ? Joined(info->AudioCodecs) : QString(), QLatin1Char(';'), cbACoder);
}

// Selects the format's default codecs, frame rate, channels and audio rates. It runs after
// FillCodecLists, because a default has to be in its list to be selected. LoadFromTask does not
// call it, so a loaded task keeps its own choices.
void TVOutputInfoForm::ApplyFormatDefaults(int Format)
{
    const std::optional<TVideoFormatInfo> info = FormatInfo(Format);
    if (!info)
        return;
    SetValueSilently(cbVCoder, Text(info->DefaultVideoCodec));
    SetValueSilently(cbFPS, Text(info->DefaultFrameRate));
    SetValueSilently(cbACoder, Text(info->DefaultAudioCodec));
    SetValueSilently(cbChannel, info->DefaultChannels - 1);
    SetValueSilently(edtAudioBitrate, QString::number(info->DefaultAudioBitrate / 1000));
    SetValueSilently(edtSampleRate, QString::number(info->DefaultSampleRate));
}

// Writes the estimated bit rate for the current format, size, frame rate and quality into the
// edit. With vqCustom or vqFitSize the number belongs to the user, so the method returns early, as
// it does when no quality is selected.
void TVOutputInfoForm::UpdateBitrate()
{
    const int quality = cbVQuality->currentIndex();
    if (quality < 0 || quality >= vqCustom)
        return;
    const int w = StrToIntDef(edtW->text(), 0);
    const int h = StrToIntDef(edtH->text(), 0);
    // The encoder works on sizes rounded up to multiples of 4.
    const int w4 = static_cast<int>(4 * std::ceil(w / 4.0));
    // A height of 101 gives 4 * ceil(25.25) = 104, 100 stays 100, and 0 stays 0.
    const int h4 = static_cast<int>(4 * std::ceil(h / 4.0));
    const int fps = StrToIntDef(cbFPS->currentText(), 25);
    const int format = GetSelectedVideoFormat(cbVF);
    // The animated picture formats have no bit rate: the box stays empty.
    if (HasPictureTiming(format)) {
        SetValueSilently(edtBitrate, QString());
        return;
    }
    const int bitrate = VBitrate(format, w4, h4, fps, static_cast<TVQuality>(quality));
    SetValueSilently(edtBitrate, QString::number(bitrate / 1000));
}

// The order matters: the lists must hold the new format's entries before its defaults can be
// selected, and the estimate reads the frame rate those defaults select. The codecs and audio
// values chosen for the previous format are replaced.
void TVOutputInfoForm::cbVFChange()
{
    const int format = GetSelectedVideoFormat(cbVF);
    FillCodecLists(format);
    ApplyFormatDefaults(format);
    UpdateBitrate();
    EnableFormatOptions(format);
}

// Turns off frame rate, quality, bit rate and music for formats with picture timing. Otherwise the
// bit rate edit still needs a quality of vqCustom or above, and the music group needs its box
// checked.
void TVOutputInfoForm::EnableFormatOptions(int Format)
{
    const bool video = !HasPictureTiming(Format);
    cbFPS->setEnabled(video);
    cbVQuality->setEnabled(video);
    edtBitrate->setEnabled(video && cbVQuality->currentIndex() >= vqCustom);
    cbxMusic->setEnabled(video);
    EnableChildren(rbMusic, video && cbxMusic->isChecked());
}

void TVOutputInfoForm::cbFPSChange()
{
    UpdateBitrate();
}

void TVOutputInfoForm::cbSizeChange()
{
    const int index = cbSize->currentIndex();
    const bool custom = index == cbSize->count() - 1;
    edtW->setEnabled(custom);
    edtH->setEnabled(custom);
    if (FTask && index >= 0) {
        int32_t w = 0, h = 0;
        ScaledSize(FTask, static_cast<TSizeMode>(index), false, w, h);
        SetValueSilently(edtW, QString::number(w));
        SetValueSilently(edtH, QString::number(h));
    }
    // The sizes above were set silently and do not lead to edtWExit, so the estimate is renewed
    // here.
    UpdateBitrate();
}

void TVOutputInfoForm::edtWExit()
{
    UpdateBitrate();
}

void TVOutputInfoForm::edtHExit()
{
    UpdateBitrate();
}

// The unit is settled before the estimate is written. Going from fit in size to a preset,
// ShowBitrateOrSize puts back the task's bit rate and UpdateBitrate then replaces it; going from a
// preset to custom, neither touches the number, so the estimate stays as a starting value.
void TVOutputInfoForm::cbVQualityChange()
{
    edtBitrate->setEnabled(cbVQuality->currentIndex() >= vqCustom);
    ShowBitrateOrSize();
    UpdateBitrate();
}

// Switches the bit rate edit between kbps and kB. A number for the new unit comes from the task,
// not from the edit; without a task only the unit label changes.
void TVOutputInfoForm::ShowBitrateOrSize()
{
    const bool fit = cbVQuality->currentIndex() == vqFitSize;
    // The label's text doubles as the memory of what the edit holds, so it is read before it is
    // changed. If the meaning stays the same, the typed number is kept.
    const bool shown = lblBitrateUnit->text() == QLatin1String("kB");
    lblBitrateUnit->setText(fit ? QStringLiteral("kB") : QStringLiteral("kbps"));
    if (fit == shown || !FTask)
        return;
    // A size of the task's own; else 8000 kB, what chats commonly take.
    if (fit)
        SetValueSilently(edtBitrate, QString::number(FTask->TargetSize > 0 ? FTask->TargetSize / 1000 : 8000));
    else
        SetValueSilently(edtBitrate, QString::number(FTask->VideoBitrate / 1000));
}

// Turns the text into a factor: "150%" and "150" both give 1.5. An empty text or the first entry,
// in any letter case, gives 1, and a text that is not a whole number falls back to 100, which is 1
// too.
double TVOutputInfoForm::ReadSpeed() const
{
    QString text = cbSpeed->currentText();
    if (text.isEmpty() || text.compare(cbSpeed->itemText(0), Qt::CaseInsensitive) == 0)
        return 1;
    if (text.endsWith(QLatin1Char('%')))
        text.chop(1);
    return StrToIntDef(text, 100) / 100.0;
}

// The reverse of ReadSpeed: 1.5 is shown as "150%". Both 1 and 0 select the first entry, "Keep
// Original".
void TVOutputInfoForm::ShowSpeed(double Speed)
{
    if (SameFloatValue(Speed, 1) || SameFloatValue(Speed, 0)) {
        SetValueSilently(cbSpeed, 0);
        return;
    }
    // Rounded rather than cut off, since 0.29 * 100 comes out just below 29 in binary floating
    // point.
    SetValueSilently(cbSpeed, QString::number(RoundHalfEven(Speed * 100)) + QLatin1Char('%'));
}

// Reading the text and showing it again normalises what was typed: "150" becomes "150%", and "abc"
// goes back to "Keep Original".
void TVOutputInfoForm::cbSpeedExit()
{
    ShowSpeed(ReadSpeed());
}

void TVOutputInfoForm::rbBKAudoClick()
{
    ceBK->setEnabled(rbBKCustom->isChecked());
}

void TVOutputInfoForm::cbxMusicClick()
{
    EnableChildren(rbMusic, cbxMusic->isChecked());
}

void TVOutputInfoForm::cbLogoClick()
{
    EnableChildren(rbLogo, cbLogo->isChecked());
}

void TVOutputInfoForm::edtMusicButtonClick()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), edtMusic->text(),
                                                      QStringLiteral("Audio File(*.mp3;*.wav;*.wma) (*.mp3 *.wav *.wma)"));
    if (!file.isEmpty())
        edtMusic->setText(file);
}

void TVOutputInfoForm::edtLogoButtonClick()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), edtLogo->text(),
        QStringLiteral("Image files (*.bmp *.dib *.jpg *.jpeg *.jpe *.jfif *.tif *.tiff *.png *.gif);;All(*.*) (*)"));
    if (!file.isEmpty())
        edtLogo->setText(file);
}

// Shows the control that belongs to the checked button; with rbNoLoop both are hidden. Hidden
// controls keep their values, and SaveToTask still stores them.
void TVOutputInfoForm::rbNoLoopClick()
{
    edtDuration->setVisible(rbLoopOutput->isChecked());
    cbLoopTimes->setVisible(rbLoopTimes->isChecked());
}

bool TVOutputInfoForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Leaving the speed list shows what its text stands for; opening its
    // drop-down list is not leaving it.
    if (Watched == cbSpeed && Event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(Event)->reason() != Qt::PopupFocusReason)
        cbSpeedExit();
    return TBaseUIForm::eventFilter(Watched, Event);
}

void TVOutputInfoForm::AdjustLayoutForDpi()
{
    // The base class goes first, because the corrections below are relative to the layout it
    // leaves.
    TBaseUIForm::AdjustLayoutForDpi();
    // Each entry shifts the left edge and changes the width. Opposite amounts keep the right edge:
    // in design units cbFPS goes from 300, 88 wide, to 312, 76 wide, and still ends at 388.
    // edtAudioBitrate then ends at 90 + 46 = 136 and its kbps label moves from 158 to 142, so the
    // gap of 6 remains.
    const struct {
        QWidget* Control;
        int Left, Width;
    } corrections[] = {
        {cbFPS, 12, -12},          {rbBKAudo, 4, 0},         {rbBKCustom, 4, 8},      {ceBK, 12, -12},
        {cbxMusic, 0, 8},          {edtMusic, 8, -8},        {cbACoder, 8, -24},      {edtAudioBitrate, 8, -24},
        {lblAudioKbps, -16, 0},    {lblChannel, -12, 0},     {lblSampleRate, -12, 0}, {cbLogo, 0, 8},
        {edtLogoMarginX, 4, -4},   {edtLogoMarginY, 4, -4},  {rbLoopOutput, 0, 12},   {edtDuration, 12, 8},
        {rbLoopTimes, 0, 12},      {cbLoopTimes, 12, 0},
    };
    for (const auto& c : corrections)
        ShiftControl(c.Control, c.Left, c.Width);
}

// The form lives only for this call, so the pointers it keeps cannot outlast Proj and Task. True
// means OK was pressed and SaveToTask has already written both objects.
bool EditOutputSettings(TZelProj& Proj, TZelTask& Task)
{
    TVOutputInfoForm form;
    form.LoadFromTask(Proj, Task);
    return form.exec() == TBaseForm::mrOk;
}
