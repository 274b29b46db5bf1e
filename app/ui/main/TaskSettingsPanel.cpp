// The current task's settings panel: its controls, the format list with the
// formats' icons, showing a task and reading the values back.
#include "TaskSettingsPanel.h"

#include "Anchors.h"
#include "ButtonEdit.h"
#include "DesignControls.h"
#include "MainFrm.h"
#include "Platform.h"
#include "QelButton.h"
#include "UIUtils.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>

namespace {

// The panel in the window's design: the bottom band (as high as the window's
// bottom picture) from the left edge to short of the conversion button.
constexpr int PanelTop = 359;
constexpr int PanelWidth = 640;
constexpr int PanelHeight = 121;

// Height of an item of the format list.
constexpr int FormatItemHeight = 18;

// Places a control of the panel at its design place in the window.
void SetWindowDesignGeometry(QWidget* Control, int Left, int Top, int Width, int Height)
{
    Control->setGeometry(DesignPixels(Left), DesignPixels(Top) - DesignPixels(PanelTop), DesignPixels(Width),
                         DesignPixels(Height));
}

// The icon file of a format code, as the format table names it; "" for a
// code without one.
QString FormatIconFile(int Format)
{
    const char* icon = VideoFormatRow(Format).Icon;
    if (!icon[0])
        return {};
    const std::string appPath = App ? App->AppPath : std::string();
    return QString::fromStdString(appPath) + QStringLiteral("resource/Video/") + QLatin1String(icon) +
        QStringLiteral(".png");
}

// The icon file for a screen of Scale device pixels per design pixel: the
// "@2x" file beside it above 1 where it exists.
QString FormatIconFile(int Format, double Scale)
{
    const QString file = FormatIconFile(Format);
    if (file.isEmpty() || Scale <= 1.0)
        return file;
    QString dense = file;
    dense.insert(dense.size() - 4, QStringLiteral("@2x"));
    return QFileInfo(dense).isFile() ? dense : file;
}

// One item of the format list (also the closed combo's edit part): its icon
// at the left, the text 24 pixels in.
void DrawFormatItem(QPainter& Painter, QRect R, int Format, const QString& Text, bool EditPart, bool Selected,
                    bool Enabled, const QPalette& Palette)
{
    QColor text = Palette.color(QPalette::Text);
    if (EditPart) {
        // White, greyed as the other fields while the box is switched off.
        Painter.fillRect(R, Enabled ? QColor(Qt::white) : Palette.color(QPalette::Disabled, QPalette::Base));
    } else if (Selected) {
        const QColor blue(210, 223, 244);
        Painter.fillRect(R, blue);
        Painter.setPen(blue);
        Painter.drawRect(R.adjusted(0, 0, -1, -1));
    } else {
        Painter.fillRect(R, Palette.color(QPalette::Base));
    }
    // The icon file is read each time: a format's icon may be replaced
    // while the program runs. A missing or broken file draws nothing. On a
    // dense screen the file drawn for it ("name@2x.png") is taken where it
    // exists; either is drawn at its own size in design pixels.
    const double scale = DesignScale();
    const QString file = FormatIconFile(Format, Painter.device()->devicePixelRatioF() * scale);
    if (!file.isEmpty()) {
        const QImage icon(file);
        if (!icon.isNull()) {
            const QSizeF size = icon.deviceIndependentSize() * scale;
            Painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            Painter.drawImage(QRectF(QPointF(R.left() + DesignPixels(3), R.top() + DesignPixels(1)), size), icon);
        }
    }
    R.setLeft(R.left() + DesignPixels(24));
    if (!Enabled)
        text = QColor(128, 128, 128);
    Painter.setPen(text);
    Painter.drawText(R, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, Text);
}

int ItemFormat(int Index)
{
    const auto& formats = OfferedVideoFormats();
    return Index >= 0 && Index < static_cast<int>(formats.size()) ? formats[static_cast<size_t>(Index)].Format : -1;
}

// The drop-down items of the format combo.
class TFormatItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        Painter->save();
        DrawFormatItem(*Painter, Option.rect, ItemFormat(Index.row()), Index.data().toString(), false,
                       Option.state & QStyle::State_Selected, Option.state & QStyle::State_Enabled, Option.palette);
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        size.setHeight(DesignPixels(FormatItemHeight));
        return size;
    }
};

// The format combo: the closed box shows the selected item with its icon.
class TFormatCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText.clear();
        option.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        if (currentIndex() >= 0)
            DrawFormatItem(painter, edit, ItemFormat(currentIndex()), currentText(), true, false, isEnabled(),
                           palette());
    }
};

QLabel* PanelLabel(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top, int Width,
                   Qt::Alignment Alignment)
{
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(QLatin1String(Name));
    SetWindowDesignGeometry(label, Left, Top, Width, 16);
    label->setAlignment(Alignment | Qt::AlignVCenter);
    return label;
}

TqelButton* PanelButton(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top, int Width)
{
    auto* button = new TqelButton(Parent);
    button->setObjectName(QLatin1String(Name));
    button->setText(Text);
    SetWindowDesignGeometry(button, Left, Top, Width, 23);
    button->SetStretchPicture(true);
    // As wide as designed, wider where the caption needs it.
    const int needed = button->fontMetrics().horizontalAdvance(Text) + DesignPixels(12);
    if (button->width() < needed)
        button->resize(needed, button->height());
    button->SetTextColor(QColor(255, 255, 255), QColor(150, 162, 184));
    return button;
}

} // namespace

TTaskSettingsPanel::TTaskSettingsPanel(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("pnlTaskSettings"));
    SetDesignGeometry(this, 0, PanelTop, PanelWidth, PanelHeight);

    const Qt::Alignment right = Qt::AlignRight, left = Qt::AlignLeft;
    // Row 1: the output folder.
    lblOutput = PanelLabel(this, "lblOutput", QStringLiteral("Output"), 15, 379, 53, right);
    edtOutput = new TButtonEdit(this);
    edtOutput->setObjectName(QStringLiteral("edtOutput"));
    SetWindowDesignGeometry(edtOutput, 73, 377, 265, 21);
    btnTarget = PanelButton(this, "btnTarget", QStringLiteral("Find target"), 345, 376, 71);
    // Row 2: the title.
    lblSWFTitle = PanelLabel(this, "lblSWFTitle", QStringLiteral("Title"), 15, 410, 52, right);
    edtTitle = new QLineEdit(this);
    edtTitle->setObjectName(QStringLiteral("edtTitle"));
    SetWindowDesignGeometry(edtTitle, 72, 406, 89, 21);
    lblExt = PanelLabel(this, "lblExt", QString(), 166, 410, 66, left);
    cbxUseInput = new QCheckBox(QStringLiteral("Use input path"), this);
    cbxUseInput->setObjectName(QStringLiteral("cbxUseInput"));
    SetWindowDesignGeometry(cbxUseInput, 238, 408, 104, 21);
    btnTaskInfo = PanelButton(this, "btnTaskInfo", QStringLiteral("More info..."), 345, 407, 71);
    // Row 3: formats.
    lblSWFSize = PanelLabel(this, "lblSWFSize", QStringLiteral("Format"), 15, 444, 52, right);
    cbVF = new TFormatCombo(this);
    cbVF->setObjectName(QStringLiteral("cbVF"));
    SetWindowDesignGeometry(cbVF, 72, 441, 234, 22);
    cbVF->setItemDelegate(new TFormatItemDelegate(cbVF));
    cbVF->setMaxVisibleItems(12);
    cbVF->hide();
    lblImageFormat = PanelLabel(this, "lblImageFormat", QStringLiteral("Image"), 305, 444, 38, right);
    cbFormat = new QComboBox(this);
    cbFormat->setObjectName(QStringLiteral("cbFormat"));
    cbFormat->addItems(ImageFormatItems());
    SetWindowDesignGeometry(cbFormat, 347, 442, 61, 22);
    lblQuality = PanelLabel(this, "lblQuality", QStringLiteral("Quality"), 416, 444, 36, left);
    cbQuality = new QComboBox(this);
    cbQuality->setObjectName(QStringLiteral("cbQuality"));
    cbQuality->setEditable(true);
    cbQuality->addItems(ImageQualityItems());
    SetWindowDesignGeometry(cbQuality, 452, 442, 47, 22);
    // Right: extraction.
    cbxBatch = new QCheckBox(QStringLiteral("Batch extract"), this);
    cbxBatch->setObjectName(QStringLiteral("cbxBatch"));
    SetWindowDesignGeometry(cbxBatch, 511, 418, 105, 21);
    btnExtract = PanelButton(this, "btnExtract", QStringLiteral("Extract image serial"), 511, 441, 105);

    // Light text on the dark window.
    for (QWidget* w : std::initializer_list<QWidget*>{lblOutput, lblSWFTitle, lblExt, lblSWFSize, lblImageFormat,
                                                      lblQuality, cbxUseInput, cbxBatch})
        SetLightText(w);
    for (QWidget* w : std::initializer_list<QWidget*>{lblOutput, edtOutput, btnTarget, lblSWFTitle, edtTitle, lblExt,
                                                      cbxUseInput, btnTaskInfo, lblSWFSize, cbVF, lblImageFormat,
                                                      cbFormat, lblQuality, cbQuality, cbxBatch, btnExtract})
        SetAnchors(w, akLeft | akBottom);

    FitToControls();

    connect(edtOutput, &QLineEdit::textChanged, this, &TTaskSettingsPanel::OutputFolderChanged);
    connect(edtOutput, &TButtonEdit::ButtonClick, this, &TTaskSettingsPanel::OutputFolderButtonClicked);
    connect(btnTarget, &QAbstractButton::clicked, this, &TTaskSettingsPanel::FindTargetClicked);
    connect(edtTitle, &QLineEdit::textChanged, this, &TTaskSettingsPanel::TitleChanged);
    connect(cbxUseInput, &QCheckBox::clicked, this, &TTaskSettingsPanel::UseInputPathClicked);
    connect(btnTaskInfo, &QAbstractButton::clicked, this, &TTaskSettingsPanel::TaskInfoClicked);
    connect(cbVF, &QComboBox::currentIndexChanged, this,
            [this] { emit VideoFormatChanged(GetSelectedVideoFormat(cbVF)); });
    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] { emit ImageSettingChanged(cbFormat); });
    connect(cbQuality, &QComboBox::currentTextChanged, this, [this] { emit ImageSettingChanged(cbQuality); });
}

void TTaskSettingsPanel::AdjustLayoutForDpi()
{
    // The design's distances to the window's bottom edge, scaled.
    auto d = [](int Value) { return DesignPixels(Value); };
    const int ph = height();
    lblOutput->move(lblOutput->x(), ph - d(101));
    edtOutput->move(edtOutput->x(), ph - d(103));
    btnTarget->move(btnTarget->x(), ph - d(104));
    lblSWFTitle->move(lblSWFTitle->x(), ph - d(70));
    lblExt->move(lblExt->x(), ph - d(70));
    edtTitle->move(edtTitle->x(), ph - d(74));
    cbxUseInput->move(cbxUseInput->x(), ph - d(68));
    btnTaskInfo->move(btnTaskInfo->x(), ph - d(73));
    for (QWidget* w : std::initializer_list<QWidget*>{lblSWFSize, lblImageFormat, lblQuality})
        w->move(w->x(), ph - d(36));
    for (QWidget* w : std::initializer_list<QWidget*>{cbVF, cbFormat, cbQuality})
        w->move(w->x(), ph - d(38));
    btnExtract->move(btnExtract->x(), ph - d(39));
    cbxBatch->move(cbxBatch->x(), btnExtract->y() - d(21));
    for (TqelButton* b : {btnTarget, btnTaskInfo, btnExtract})
        b->SetStretchPicture(true);
    FitToControls();
}

void TTaskSettingsPanel::FitToControls()
{
    // Wide enough for every control and the focus ring around it, also
    // where a caption made its button wider than designed.
    const int right = childrenRect().right() + 1 + DesignPixels(4);
    if (width() < right)
        resize(right, height());
}

void TTaskSettingsPanel::SetupVideoPanel(const TZelTask* Current)
{
    lblSWFSize->setText(QStringLiteral("Format"));
    lblImageFormat->setText(QStringLiteral("Image"));
    cbVF->show();
    cbVF->move(edtTitle->x(), cbFormat->y() - 1);
    ResetAnchors(cbVF);
    FillVideoFormatCombo(cbVF);
    // The selection filling made is the panel's starting value.
    if (Current)
        SelectVideoFormat(cbVF, Current->VideoFormat);
}

QList<QWidget*> TTaskSettingsPanel::TabChain() const
{
    return {edtOutput, btnTarget, edtTitle, cbxUseInput, btnTaskInfo, cbVF, cbFormat, cbQuality, cbxBatch, btnExtract};
}

// -------------------------------------------------------------- showing ---

void TTaskSettingsPanel::ShowTaskSettings(const TZelProj& Proj, const TZelTask* Task)
{
    if (Task) {
        SetValueSilently(edtOutput, ArgumentText(Proj.OutputFolder(Task)));
        SetValueSilently(edtTitle, ArgumentText(Task->OutputName));
        SetValueSilently(cbFormat, static_cast<int>(Task->ImageFormat));
        SetValueSilently(cbQuality, QString::number(Task->ImageQuality));
        ShowExtension(*Task);
        SelectVideoFormat(cbVF, Task->VideoFormat);
    } else {
        SetValueSilently(edtOutput, Proj.UseInputDir ? QString() : ArgumentText(Proj.OutputDir));
        SetValueSilently(edtTitle, QString());
        const int format = AppConfig ? AppConfig->DefImageFormat() : itPNG;
        const int quality = AppConfig ? AppConfig->DefImageQuality() : 100;
        SetValueSilently(cbFormat, format);
        SetValueSilently(cbQuality, QString::number(quality));
        lblExt->clear();
    }
    SetValueSilently(cbxUseInput, Proj.UseInputDir);
}

void TTaskSettingsPanel::EnableTaskControls(bool On)
{
    for (QWidget* w : std::initializer_list<QWidget*>{edtOutput, edtTitle, cbxUseInput, btnExtract, cbxBatch,
                                                      btnTaskInfo, cbVF, cbFormat, cbQuality, lblOutput, lblSWFTitle,
                                                      lblExt, lblSWFSize, lblImageFormat, lblQuality})
        w->setEnabled(On);
    // "Find target" stays usable.
}

void TTaskSettingsPanel::ShowExtension(const TZelTask& Task)
{
    lblExt->setText(QString::fromStdString(VideoFormatExt(Task.VideoFormat)));
}

void TTaskSettingsPanel::SetOutputFolder(const QString& Folder)
{
    SetValueSilently(edtOutput, Folder);
}

void TTaskSettingsPanel::SetUseInputPath(bool On)
{
    SetValueSilently(cbxUseInput, On);
}

// -------------------------------------------------------------- reading ---

void TTaskSettingsPanel::StoreControlValue(TZelTask& Task, const QObject* Control) const
{
    if (!Control || Control == cbFormat)
        if (cbFormat->currentIndex() >= 0)
            Task.ImageFormat = static_cast<uint8_t>(cbFormat->currentIndex());
    if (!Control || Control == cbQuality) {
        // Not a number: 100. A JPEG quality lies between 1 and 100.
        const int quality = StrToIntDef(cbQuality->currentText(), 100);
        Task.ImageQuality = static_cast<uint8_t>(std::clamp(quality, 1, 100));
    }
    if (!Control)
        Task.OutputName = ArgumentBytes(edtTitle->text());
}

QString TTaskSettingsPanel::OutputFolder() const
{
    return edtOutput->text();
}

QString TTaskSettingsPanel::Title() const
{
    return edtTitle->text();
}
