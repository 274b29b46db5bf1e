/*
 * Edits the program-wide defaults in a modal dialog: EditDefaultOptions builds the form, copies
 * AppConfig into the controls and runs it, and the OK handler copies the controls back and saves.
 * When AppConfig is null, both load and save do nothing. Loading sets values silently, so state
 * that normally follows a click or an index change, such as the enabled folder edit and the
 * visible bit rate row, is set there by hand. For quality and image format the combo box index is
 * itself the stored value, so the order of the list entries matters.
 */
#include "VOptionsFrm.h"

#include "Anchors.h"
#include "ButtonEdit.h"
#include "DesignControls.h"
#include "Platform.h"
#include "QelButton.h"
#include "QelEdit.h"
#include "UIUtils.h"
#include "ZelProj.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>
#include <limits>

namespace {
constexpr int LabelLeft = 16;
constexpr int FieldLeft = 130;
constexpr int RowPitch = 28;
// Top of a row inside the group box: Row(0) is 22 and Row(5) is 22 + 5 * 28 = 162.
int Row(int Index)
{
    return 22 + Index * RowPitch;
}
} // namespace

TVOptionsForm::TVOptionsForm(QWidget* Parent) : TBaseUIForm(Parent)
{
    SetCaption(QStringLiteral("Options"));
    // One row more than the base design holds the exact-timing default.
    SetDesignClientSize(461, 331 + RowPitch);

    gbDefault = NewGroupBox(this, QStringLiteral("gbDefault"), QStringLiteral("Default output setting"), 27, 45, 407,
                            222 + RowPitch);
    QWidget* g = gbDefault;
    NewRowLabel(g, QStringLiteral("Video format"), LabelLeft, Row(0), 110);
    cbVF = NewCombo(g, QStringLiteral("cbVF"), FieldLeft, Row(0), 260);
    NewRowLabel(g, QStringLiteral("Video quality"), LabelLeft, Row(1), 110);
    cbVQuality = NewCombo(g, QStringLiteral("cbVQuality"), FieldLeft, Row(1), 120,
                          VideoQualityItems());
    lblBitrate = NewRowLabel(g, QStringLiteral("Video bitrate"), LabelLeft, Row(2), 110, QStringLiteral("lblBitrate"));
    edtBitrate = NewNumberEdit(g, QStringLiteral("edtBitrate"), FieldLeft, Row(2), 80);
    lblKbps = NewRowLabel(g, QStringLiteral("kbps"), FieldLeft + 86, Row(2), 40, QStringLiteral("lblKbps"));
    // The helper gets Row(3) and the pitch for two controls, format and quality, so rows 3 and 4
    // are taken and the next label starts at Row(5).
    const TImageSequenceRows image = NewImageSequenceRows(g, LabelLeft, 110, FieldLeft, 120, Row(3), RowPitch);
    cbFormat = image.Format;
    cbQuality = image.Quality;
    NewRowLabel(g, QStringLiteral("Output directory"), LabelLeft, Row(5), 110);
    rbInput = NewRadioButton(g, QStringLiteral("rbInput"), QStringLiteral("Same as input .gif file"), FieldLeft, Row(5) + 1, 146);
    rbCustom = NewRadioButton(g, QStringLiteral("rbCustom"), QStringLiteral("Specified directory"), FieldLeft + 148, Row(5) + 1, 124);
    // This starting choice matters: LoadFromConfig checks rbInput when it is wanted and otherwise
    // relies on rbCustom being checked already.
    rbCustom->setChecked(true);
    edtOutput = NewButtonEdit(g, QStringLiteral("edtOutput"), FieldLeft, Row(6), 260);
    edtOutput->setAccessibleName(QStringLiteral("Specified directory"));
    cbxExactTiming = NewCheckBox(g, QStringLiteral("cbxExactTiming"), QStringLiteral("Keep the GIF's exact timing"),
                                 FieldLeft, Row(7) + 1, 260);
    SetAnchors(gbDefault, akAll);

    cbxLoop = NewCheckBox(this, QStringLiteral("cbxLoop"), QStringLiteral("Preview loop"), 27, 286 + RowPitch, 150);
    SetAnchors(cbxLoop, akLeft | akBottom);
    btnOkMe->move(DesignPixels(273), DesignPixels(284 + RowPitch));
    btnCancelMe->move(DesignPixels(361), DesignPixels(284 + RowPitch));
    ResetAnchors(btnOkMe);
    ResetAnchors(btnCancelMe);

    // clicked reports user clicks, not setChecked, so both buttons can share one handler that
    // reads the resulting state.
    connect(rbInput, &QRadioButton::clicked, this, &TVOptionsForm::rbInputClick);
    connect(rbCustom, &QRadioButton::clicked, this, &TVOptionsForm::rbInputClick);
    connect(edtOutput, &TButtonEdit::ButtonClick, this, &TVOptionsForm::edtOutputButtonClick);
    connect(edtOutput, &TButtonEdit::DblClick, this, &TVOptionsForm::edtOutputButtonClick);
    connect(cbVQuality, &QComboBox::currentIndexChanged, this, &TVOptionsForm::cbVQualityChange);

    FormCreate();
    FillVideoFormatCombo(cbVF);
}

void TVOptionsForm::LoadFromConfig()
{
    if (!AppConfig)
        return;
    const TZelConfig& c = *AppConfig;
    SelectVideoFormat(cbVF, c.DefVideoFormat());
    SetValueSilently(cbVQuality, static_cast<int>(c.DefVideoQuality()));
    // The quality was set silently, so the bit rate row is shown or hidden here by hand.
    cbVQualityChange();
    // The configuration holds bit/s and the edit shows whole kbps: 1500000 appears as 1500.
    SetValueSilently(edtBitrate, QString::number(c.DefVideoBitrate() / 1000));
    SetValueSilently(cbFormat, static_cast<int>(c.DefImageFormat()));
    SetValueSilently(cbQuality, QString::number(c.DefImageQuality()));
    if (c.DefUseInputDir())
        SetValueSilently(rbInput, true);
    SetValueSilently(edtOutput, QString::fromStdString(c.DefOutputDir()));
    edtOutput->setEnabled(!c.DefUseInputDir());
    SetValueSilently(cbxExactTiming, c.DefExactTiming());
    SetValueSilently(cbxLoop, c.PreviewLoop());
}

void TVOptionsForm::SaveToConfig()
{
    if (!AppConfig)
        return;
    TZelConfig& c = *AppConfig;
    c.SetDefVideoFormat(static_cast<TVideoFormat>(GetSelectedVideoFormat(cbVF)));
    // Set before the bit rate, because the next statement reads the quality back from the
    // configuration. A list without a selection has index -1, which is stored as 0.
    c.SetDefVideoQuality(static_cast<uint8_t>(std::max(0, cbVQuality->currentIndex())));
    // A typed rate is kept for the custom quality; the others store 0. The product is taken in 64
    // bits and then clamped, so 3000000 kbps becomes 2147483647 instead of overflowing.
    const int64_t bitrate = c.DefVideoQuality() == vqCustom ? int64_t(StrToIntDef(edtBitrate->text(), 0)) * 1000 : 0;
    c.SetDefVideoBitrate(static_cast<int32_t>(std::clamp<int64_t>(bitrate, std::numeric_limits<int32_t>::min(),
                                                                  std::numeric_limits<int32_t>::max())));
    c.SetDefImageFormat(static_cast<uint8_t>(std::max(0, cbFormat->currentIndex())));
    c.SetDefImageQuality(static_cast<uint8_t>(StrToIntDef(cbQuality->currentText(), 100) & 0xFF));
    c.SetDefUseInputDir(rbInput->isChecked());
    c.SetDefOutputDir(AddDirChar(edtOutput->text()).toStdString());
    c.SetDefExactTiming(cbxExactTiming->isChecked());
    // Written past the setter: the preview loop alone does not count as a
    // change of the defaults.
    c.SetPreviewLoop(cbxLoop->isChecked());
    c.Save(true);
}

void TVOptionsForm::btnOkMeClick()
{
    // "Specified directory" needs a folder: without one every new task
    // would fail only at Convert. The dialog stays open on the folder edit.
    if (rbCustom->isChecked() && edtOutput->text().trimmed().isEmpty()) {
        MsgBox(this, QStringLiteral("Please choose an output folder."), mbOK, mkWarning);
        edtOutput->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Saving comes before done, so the caller of exec finds the new defaults in place when it gets
    // mrOk.
    SaveToConfig();
    done(mrOk);
}

void TVOptionsForm::rbInputClick()
{
    edtOutput->setEnabled(rbCustom->isChecked());
}

void TVOptionsForm::edtOutputButtonClick()
{
    // An empty result leaves the folder in the edit as it was.
    const QString folder = SelectPath(this, QStringLiteral("Select output directory"), edtOutput->text());
    if (!folder.isEmpty())
        edtOutput->setText(folder);
}

// Shows the bit rate row for the custom entry alone. Index 3 has to agree with vqCustom, which
// SaveToConfig tests before it keeps the typed rate.
void TVOptionsForm::cbVQualityChange()
{
    const bool custom = cbVQuality->currentIndex() == 3;
    lblBitrate->setVisible(custom);
    edtBitrate->setVisible(custom);
    lblKbps->setVisible(custom);
}

bool EditDefaultOptions()
{
    TVOptionsForm form;
    form.LoadFromConfig();
    return form.exec() == TBaseForm::mrOk;
}
