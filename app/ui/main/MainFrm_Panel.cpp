// The settings of the current task under the list: output folder, title,
// video format, image-sequence format and quality, and the Options button.
#include "MainFrm.h"

#include "Anchors.h"
#include "ButtonEdit.h"
#include "Platform.h"
#include "QelButton.h"
#include "TaskListView.h"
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

namespace {

// Height of an item of the format list.
constexpr int FormatItemHeight = 18;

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

// One item of the format list (also the closed combo's edit part): its icon
// at the left, the text 24 pixels in.
void DrawFormatItem(QPainter& Painter, QRect R, int Format, const QString& Text, bool EditPart, bool Selected,
                    bool Enabled, const QPalette& Palette)
{
    QColor text = Palette.color(QPalette::Text);
    if (EditPart) {
        Painter.fillRect(R, Qt::white);
    } else if (Selected) {
        const QColor blue(210, 223, 244);
        Painter.fillRect(R, blue);
        Painter.setPen(blue);
        Painter.drawRect(R.adjusted(0, 0, -1, -1));
    } else {
        Painter.fillRect(R, Palette.color(QPalette::Base));
    }
    // The icon file is read each time: a format's icon may be replaced
    // while the program runs. A missing or broken file draws nothing.
    const QString file = FormatIconFile(Format);
    if (!file.isEmpty()) {
        const QImage icon(file);
        if (!icon.isNull())
            Painter.drawImage(QPoint(R.left() + 3, R.top() + 1), icon);
    }
    R.setLeft(R.left() + 24);
    if (!Enabled)
        text = QColor(128, 128, 128);
    Painter.setPen(text);
    Painter.drawText(R, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, Text);
}

int ItemFormat(int Index)
{
    const auto& formats = OfferedVideoFormats();
    return Index >= 0 && Index < static_cast<int>(formats.size()) ? formats[static_cast<size_t>(Index)].Format
                                                                  : -1;
}

// The drop-down items of the format combo.
class TFormatItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        Painter->save();
        DrawFormatItem(*Painter, Option.rect, ItemFormat(Index.row()), Index.data().toString(), false,
                       Option.state & QStyle::State_Selected, Option.state & QStyle::State_Enabled,
                       Option.palette);
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        size.setHeight(FormatItemHeight);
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
    label->setGeometry(Left, Top, Width, 16);
    label->setAlignment(Alignment | Qt::AlignVCenter);
    return label;
}

TqelButton* PanelButton(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top, int Width)
{
    auto* button = new TqelButton(Parent);
    button->setObjectName(QLatin1String(Name));
    button->setText(Text);
    button->setGeometry(Left, Top, Width, 23);
    button->SetStretchPicture(true);
    button->SetTextColor(QColor(255, 255, 255), QColor(150, 162, 184));
    return button;
}

} // namespace

void TMainForm::CreateSettingsPanel()
{
    const Qt::Alignment right = Qt::AlignRight, left = Qt::AlignLeft;
    // Row 1: the output folder.
    lblOutput = PanelLabel(this, "lblOutput", QStringLiteral("Output"), 15, 379, 53, right);
    edtOutput = new TButtonEdit(this);
    edtOutput->setObjectName(QStringLiteral("edtOutput"));
    edtOutput->setGeometry(73, 377, 265, 21);
    btnTarget = PanelButton(this, "btnTarget", QStringLiteral("Find target"), 345, 376, 71);
    // Row 2: the title.
    lblSWFTitle = PanelLabel(this, "lblSWFTitle", QStringLiteral("Title"), 15, 410, 52, right);
    edtTitle = new QLineEdit(this);
    edtTitle->setObjectName(QStringLiteral("edtTitle"));
    edtTitle->setGeometry(72, 406, 89, 21);
    lblExt = PanelLabel(this, "lblExt", QString(), 166, 410, 66, left);
    cbxUseInput = new QCheckBox(QStringLiteral("Use input path"), this);
    cbxUseInput->setObjectName(QStringLiteral("cbxUseInput"));
    cbxUseInput->setGeometry(238, 408, 104, 21);
    btnTaskInfo = PanelButton(this, "btnTaskInfo", QStringLiteral("More info..."), 345, 407, 71);
    // Row 3: formats.
    lblSWFSize = PanelLabel(this, "lblSWFSize", QStringLiteral("Format"), 15, 444, 52, right);
    cbVF = new TFormatCombo(this);
    cbVF->setObjectName(QStringLiteral("cbVF"));
    cbVF->setGeometry(72, 441, 234, 22);
    cbVF->setItemDelegate(new TFormatItemDelegate(cbVF));
    cbVF->setMaxVisibleItems(12);
    cbVF->hide();
    lblImageFormat = PanelLabel(this, "lblImageFormat", QStringLiteral("Image"), 305, 444, 38, right);
    cbFormat = new QComboBox(this);
    cbFormat->setObjectName(QStringLiteral("cbFormat"));
    cbFormat->addItems({QStringLiteral("Bitmap"), QStringLiteral("JPEG"), QStringLiteral("PNG")});
    cbFormat->setGeometry(347, 442, 61, 22);
    lblQuality = PanelLabel(this, "lblQuality", QStringLiteral("Quality"), 416, 444, 36, left);
    cbQuality = new QComboBox(this);
    cbQuality->setObjectName(QStringLiteral("cbQuality"));
    cbQuality->setEditable(true);
    cbQuality->addItems({QStringLiteral("100"), QStringLiteral("90"), QStringLiteral("85"), QStringLiteral("80"),
                         QStringLiteral("70"), QStringLiteral("60")});
    cbQuality->setGeometry(452, 442, 47, 22);
    // Right: extraction.
    cbxBatch = new QCheckBox(QStringLiteral("Batch extract"), this);
    cbxBatch->setObjectName(QStringLiteral("cbxBatch"));
    cbxBatch->setGeometry(511, 418, 105, 21);
    btnExtract = PanelButton(this, "btnExtract", QStringLiteral("Extract image serial"), 511, 441, 105);

    // Light text on the dark window.
    for (QWidget* w : std::initializer_list<QWidget*>{lblOutput, lblSWFTitle, lblExt, lblSWFSize, lblImageFormat,
                                                      lblQuality, cbxUseInput, cbxBatch})
        SetLightText(w);
    for (QWidget* w : std::initializer_list<QWidget*>{lblOutput, edtOutput, btnTarget, lblSWFTitle, edtTitle, lblExt,
                                                      cbxUseInput, btnTaskInfo, lblSWFSize, cbVF, lblImageFormat,
                                                      cbFormat, lblQuality, cbQuality, cbxBatch, btnExtract})
        SetAnchors(w, akLeft | akBottom);

    connect(edtOutput, &QLineEdit::textChanged, this, &TMainForm::edtOutputChange);
    connect(edtOutput, &TButtonEdit::ButtonClick, this, &TMainForm::edtOutputButtonClick);
    connect(btnTarget, &QAbstractButton::clicked, this, &TMainForm::btnTargetClick);
    connect(edtTitle, &QLineEdit::textChanged, this, &TMainForm::edtTitleChange);
    connect(cbxUseInput, &QCheckBox::clicked, this, &TMainForm::cbxUseInputClick);
    connect(btnTaskInfo, &QAbstractButton::clicked, this, &TMainForm::btnTaskInfoClick);
    connect(cbVF, &QComboBox::currentIndexChanged, this, &TMainForm::cbVFChange);
    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] { acSaveCurrTaskExecute(cbFormat); });
    connect(cbQuality, &QComboBox::currentTextChanged, this, [this] { acSaveCurrTaskExecute(cbQuality); });
}

void TMainForm::SetupVideoPanel()
{
    lblSWFSize->setText(QStringLiteral("Format"));
    lblImageFormat->setText(QStringLiteral("Image"));
    cbVF->show();
    cbVF->move(edtTitle->x(), cbFormat->y() - 1);
    ResetAnchors(cbVF);
    FillVideoFormatCombo(cbVF);
    // The selection filling made is the panel's starting value.
    if (TZelTask* task = GetCurrTask())
        SelectVideoFormat(cbVF, task->VideoFormat);
}

// -------------------------------------------------------------- refresh ---

void TMainForm::ShowTaskSettings(TZelTask* Task)
{
    if (Task) {
        SetValueSilently(edtOutput, QString::fromStdString(FProj->OutputFolder(Task)));
        SetValueSilently(edtTitle, QString::fromStdString(Task->OutputName));
        SetValueSilently(cbFormat, static_cast<int>(Task->ImageFormat));
        SetValueSilently(cbQuality, QString::number(Task->ImageQuality));
        lblExt->setText(QString::fromStdString(VideoFormatExt(Task->VideoFormat)));
        SelectVideoFormat(cbVF, Task->VideoFormat);
    } else {
        SetValueSilently(edtOutput, FProj->UseInputDir ? QString() : QString::fromStdString(FProj->OutputDir));
        SetValueSilently(edtTitle, QString());
        const int format = AppConfig ? AppConfig->DefImageFormat() : itPNG;
        const int quality = AppConfig ? AppConfig->DefImageQuality() : 100;
        SetValueSilently(cbFormat, format);
        SetValueSilently(cbQuality, QString::number(quality));
        lblExt->clear();
    }
    SetValueSilently(cbxUseInput, FProj->UseInputDir);
    EnableTaskControls(Task && !FConverting);
}

void TMainForm::EnableTaskControls(bool On)
{
    for (QWidget* w : std::initializer_list<QWidget*>{edtOutput, edtTitle, cbxUseInput, btnExtract, cbxBatch,
                                                      btnTaskInfo, cbVF, cbFormat, cbQuality, lblOutput, lblSWFTitle,
                                                      lblExt, lblSWFSize, lblImageFormat, lblQuality})
        w->setEnabled(On);
    // "Find target" stays usable.
}

void TMainForm::RefreshFormatColumn()
{
    ++FListChangeLock;
    for (int i = 0; i < lvTask->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvTask->topLevelItem(i);
        if (TZelTask* task = ItemTask(item))
            item->setText(tcOutputFormat, TaskColumnText(task, tcOutputFormat));
    }
    --FListChangeLock;
}

QList<TZelTask*> TMainForm::EditedTasks() const
{
    QList<TZelTask*> tasks;
    QTreeWidgetItem* current = lvTask->currentItem();
    for (int i = 0; i < lvTask->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvTask->topLevelItem(i);
        if (item->isSelected() || item == current)
            if (TZelTask* task = ItemTask(item))
                tasks << task;
    }
    return tasks;
}

// ---------------------------------------------------------------- edits ---

void TMainForm::cbVFChange()
{
    const int format = GetSelectedVideoFormat(cbVF);
    if (!IsVideoFormat(format))
        return;
    for (TZelTask* task : EditedTasks()) {
        SetVideoFormat(task, static_cast<TVideoFormat>(format), task->VideoQuality, true);
        UpdateVideoBitrate(task);
        if (QTreeWidgetItem* item = FindTaskItem(task)) {
            ++FListChangeLock;
            item->setText(tcOutputFormat, TaskColumnText(task, tcOutputFormat));
            --FListChangeLock;
        }
    }
    if (TZelTask* task = GetCurrTask())
        lblExt->setText(QString::fromStdString(VideoFormatExt(task->VideoFormat)));
}

void TMainForm::acSaveCurrTaskExecute(QObject* Sender)
{
    for (TZelTask* task : EditedTasks())
        StoreControlValue(task, Sender);
}

void TMainForm::StoreControlValue(TZelTask* Task, QObject* Control)
{
    if (!Task)
        return;
    if (!Control || Control == cbFormat)
        if (cbFormat->currentIndex() >= 0)
            Task->ImageFormat = static_cast<uint8_t>(cbFormat->currentIndex());
    if (!Control || Control == cbQuality) {
        // Not a number: 100. A JPEG quality lies between 1 and 100.
        const int quality = StrToIntDef(cbQuality->currentText(), 100);
        Task->ImageQuality = static_cast<uint8_t>(std::clamp(quality, 1, 100));
    }
    if (!Control)
        Task->OutputName = edtTitle->text().toStdString();
}

void TMainForm::edtTitleChange()
{
    if (TZelTask* task = GetCurrTask())
        task->OutputName = edtTitle->text().toStdString();
}

void TMainForm::edtOutputChange()
{
    FProj->UseInputDir = false;
    FProj->OutputDir = AddDirChar(edtOutput->text()).toStdString();
    SetValueSilently(cbxUseInput, false);
}

void TMainForm::edtOutputButtonClick()
{
    const QString folder = FHooks.SelectFolder ? FHooks.SelectFolder(edtOutput->text()) : QString();
    if (folder.isEmpty())
        return;
    FProj->OutputDir = AddDirChar(folder).toStdString();
    FProj->UseInputDir = false;
    SetValueSilently(edtOutput, folder);
    SetValueSilently(cbxUseInput, false);
}

void TMainForm::cbxUseInputClick()
{
    FProj->UseInputDir = cbxUseInput->isChecked();
    SetValueSilently(edtOutput, QString::fromStdString(FProj->OutputFolder(GetCurrTask())));
}

void TMainForm::btnTargetClick()
{
    const TZelTask* task = GetCurrTask();
    const QString ext = task ? QString::fromStdString(VideoFormatExt(task->VideoFormat)) : QString();
    const QString folder = edtOutput->text();
    const QString path = AddDirChar(folder) + edtTitle->text() + ext;
    if (!folder.isEmpty() && QFileInfo(path).isFile()) {
        if (FHooks.ShowInFileManager)
            FHooks.ShowInFileManager(path);
    } else if (!folder.isEmpty() && FHooks.OpenFolder) {
        FHooks.OpenFolder(folder);
    }
}

void TMainForm::btnTaskInfoClick()
{
    TZelTask* task = GetCurrTask();
    if (!task || !FHooks.EditOutputSettings)
        return;
    if (FHooks.EditOutputSettings(FProj.get(), task)) {
        ShowTaskSettings(GetCurrTask());
        RefreshFormatColumn();
    }
}

void TMainForm::acOptionExecute()
{
    if (!AppConfig || !FHooks.EditDefaultOptions)
        return;
    const std::string suffix = AppConfig->DefOutputSuffix();
    AppConfig->Modified = false;
    if (!FHooks.EditDefaultOptions() || !AppConfig->Modified || FProj->Tasks.Count() == 0 || FConverting)
        return;
    if (Ask(QStringLiteral("Apply default setting to current output setting?"), mbYesNo, mkInfo) != idYes)
        return;
    FProj->ApplyDefaults(AppConfig->DefOutputSuffix() != suffix);
    ShowTaskSettings(GetCurrTask());
    RefreshFormatColumn();
}
