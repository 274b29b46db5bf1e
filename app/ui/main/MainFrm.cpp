// The main window's life cycle, frame, title bar, help menu and the
// command-line conversion.
#include "MainFrm.h"

#include "Anchors.h"
#include "ConvertMessages.h"
#include "DefaultSkin.h"
#include "InstallTrack.h"
#include "LogoOverlay.h"
#include "Movrel.h"
#include "Platform.h"
#include "PreviewPane.h"
#include "QelButton.h"
#include "QelImage.h"
#include "SkinPalette.h"
#include "TaskListView.h"
#include "TaskSettingsPanel.h"
#include "UIUtils.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include "AboutFrm.h"
#include "MessageFrm.h"
#include "OverwriteFrm.h"
#include "VOptionsFrm.h"
#include "VOutputInfoFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QCloseEvent>
#include <QFileInfo>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace {

// Height of the title zone of the top band: dragging and double-clicks
// count only there.
constexpr int CaptionZone = 28;

// Rounding of the window's shape.
constexpr int WindowRounding = 48;

} // namespace

TMainForm::TMainForm(QWidget* Parent) : TBaseForm(Parent)
{
    FHooks.MessageBox = [this](const QString& Text, int Buttons, int Kind) {
        return MsgBox(this, Text, Buttons, Kind);
    };
    FHooks.ChooseFiles = [this]() {
        return QFileDialog::getOpenFileNames(this, QString(), QString(), TaskFilesDialogFilter());
    };
    FHooks.SelectFolder = [this](const QString& Start) {
        return SelectPath(this, QStringLiteral("Select output directory"), Start);
    };
    FHooks.OpenFolder = [](const QString& Folder) { return OpenFolder(Folder); };
    FHooks.ShowInFileManager = [](const QString& File) { return ShowInFileManager(File); };
    FHooks.OpenUrl = [](const QString& Address) { return OpenUrl(Address); };
    FHooks.EditOutputSettings = [](TZelProj* Proj, TZelTask* Task) { return EditOutputSettings(*Proj, *Task); };
    FHooks.EditDefaultOptions = [] { return EditDefaultOptions(); };
    FHooks.ShowAbout = [] { ShowAbout(); };
    FHooks.ConfirmOverwrite = [](const QString& FileName) { return ConfirmOverwrite(ArgumentBytes(FileName)); };
    FHooks.CloseMessageBox = [] {
        if (auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget()))
            box->reject();
    };

    setWindowTitle(QString::fromStdString(AppTitle()));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, TSkinPalette::Color(TSkinPalette::MainBlue));
    setPalette(pal);
    // Design pixels: at another resolution the window is laid out larger by
    // the same factor its fonts grow by (DesignScale).
    resize(DesignPixels(880), DesignPixels(480));
    setMinimumSize(DesignPixels(824), DesignPixels(400));

    CreateFrame();
    CreateTaskPane();
    CreatePreviewPane();
    CreateSettingsPanel();
    CreateConvertControls();
    CreateHelpMenu();

    // The built-in pictures of every image and image button, by object name.
    for (TImage* image : findChildren<TImage*>())
        if (!image->objectName().isEmpty() && image != logoAM)
            SetDefaultImage(image, QStringLiteral("TMainForm.") + image->objectName());
    for (TqelButton* button : findChildren<TqelButton*>())
        if (!button->objectName().isEmpty())
            SetDefaultButtonBitmaps(button, QStringLiteral("TMainForm.") + button->objectName());

    // TBaseForm's creation sequence: layout at other resolutions, font,
    // language, skin.
    TBaseForm::FormCreate();

    lblTitle->setText(QString::fromStdString(App ? App->AppTitle() : AppTitle()));
    lblTitle->adjustSize();
    btnRestore->move(btnMax->pos());
    btnRestore->hide();
    btnCancel->move(btnCancel->x(), btnConvert->y());
    DoubleBufferImageParents();
    SetRoundShape(DesignPixels(WindowRounding));

    FProj = std::make_unique<TZelProj>();
    if (App) {
        FProj->ProgramDir = App->AppPath;
        FProj->TempDir = App->TempPath;
    }

    ShowTaskSettings(nullptr);
    ClearPreview();
    FPanel->SetupVideoPanel(GetCurrTask());
    lvTask->SetDropsEnabled(true);
    // Files named by "pelova --add", here or in a later copy, come in as a
    // drop does: pictures only, each file once; during a conversion
    // unticked (AddSentFiles).
    if (App)
        App->SetAddFilesHandler([this](const std::vector<std::string>& Files) {
            QStringList files;
            for (const std::string& f : Files)
                files << ArgumentText(f);
            AddSentFiles(files);
        });

    // The keyboard: the image buttons show their focus in white on the dark
    // window; Tab runs from the toolbar through the list, the preview
    // player, the settings and the conversion button to the help button.
    for (TqelButton* button : findChildren<TqelButton*>())
        button->SetFocusColor(Qt::white);
    const QList<QWidget*> order =
        QList<QWidget*>{btnAdd, btnRemove, btnRemoveAll, btnUp, btnDown, btnOption, lvTask, cbxCheck} +
        FPreview->TabChain() + FPanel->TabChain() + QList<QWidget*>{btnConvert, btnCancel, btnHelp};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    lvTask->setFocus(Qt::OtherFocusReason);
    lvTask->setAccessibleName(QStringLiteral("Tasks"));
    ProgressBar1->setAccessibleName(QStringLiteral("Batch progress"));
    NameControlsByLabels(this);

    // Centred on the screen's work area.
    const QRect area = DesktopWorkArea();
    if (area.isValid())
        move(area.center() - rect().center());
}

TMainForm::~TMainForm()
{
    // No more drops; an overwrite question of a worker still running is
    // answered with a cancel.
    lvTask->SetDropsEnabled(false);
    if (App)
        App->SetAddFilesHandler(nullptr);
    FClosing = true;
    // The configuration is saved first; then the partner-status thread is
    // freed, which waits for it (a status arriving now is stored next run).
    if (AppConfig)
        AppConfig->Save(true);
    FTrackThread.reset();
    // The project waits for a running worker, which holds the logo overlay.
    FProj.reset();
    FLogoImage.reset();
}

// ------------------------------------------------------------ the frame ---

void TMainForm::CreateFrame()
{
    auto image = [this](const char* Name, int X, int Y, int W, int H, int Anchors, bool Stretch) {
        auto* control = new TImage(this);
        control->setObjectName(QLatin1String(Name));
        SetDesignGeometry(control, X, Y, W, H);
        control->SetStretch(Stretch);
        SetAnchors(control, Anchors);
        return control;
    };
    // Strips first, corners over them.
    imgTop = image("imgTop", 0, 0, 880, 72, akLeft | akTop | akRight, true);
    imgLeft = image("imgLeft", 0, 0, 14, 480, akLeft | akTop | akBottom, true);
    imgRight = image("imgRight", 870, 0, 10, 480, akTop | akRight | akBottom, true);
    imgBottom = image("imgBottom", 0, 359, 880, 121, akLeft | akRight | akBottom, true);
    imgLeftTop = image("imgLeftTop", 0, 0, 25, 78, akLeft | akTop, false);
    imgRightTop = image("imgRightTop", 855, 0, 25, 77, akTop | akRight, false);
    imgLeftBottom = image("imgLeftBottom", 0, 324, 25, 156, akLeft | akBottom, false);
    imgRightBottom = image("imgRightBottom", 531, 359, 349, 121, akRight | akBottom, false);
    for (TImage* corner : {imgLeftTop, imgRightTop, imgLeftBottom, imgRightBottom})
        corner->SetAutoSize(true);
    connect(imgTop, &TImage::MouseMove, this, [this](QMouseEvent* e) { imgTopMouseMove(imgTop, e); });
    connect(imgTop, &TImage::DblClick, this, [this](QMouseEvent* e) { imgTopDblClick(imgTop, e); });

    logoAM = new TImage(this);
    logoAM->setObjectName(QStringLiteral("logoAM"));
    SetDesignGeometry(logoAM, 16, 9, 16, 16);
    logoAM->SetStretch(true);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->move(DesignPixels(41), DesignPixels(9));
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setBold(true);
    titleFont.setPointSize(9); // 12 pixels at 96 dpi
    lblTitle->setFont(titleFont);
    lblTitle->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    lblTitle->installEventFilter(this);

    auto windowButton = [this](const char* Name, int X, void (TMainForm::*Handler)()) {
        auto* button = new TqelButton(this);
        button->setObjectName(QLatin1String(Name));
        SetDesignGeometry(button, X, 8, 17, 17);
        button->setFocusPolicy(Qt::NoFocus);
        SetAnchors(button, akTop | akRight);
        connect(button, &QAbstractButton::clicked, this, Handler);
        return button;
    };
    btnMin = windowButton("btnMin", 807, &TMainForm::btnMinClick);
    btnMax = windowButton("btnMax", 827, &TMainForm::btnMaxClick);
    btnRestore = windowButton("btnRestore", 827, &TMainForm::btnRestoreClick);
    btnCloseMe = windowButton("btnCloseMe", 847, &TMainForm::btnCloseMeClick);
    btnMin->setToolTip(QStringLiteral("Minimize"));
    btnMax->setToolTip(QStringLiteral("Maximize"));
    btnRestore->setToolTip(QStringLiteral("Restore"));
    btnCloseMe->setToolTip(QStringLiteral("Close"));

    btnHelp = new TqelButton(this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    SetDesignGeometry(btnHelp, 807, 37, 55, 23);
    btnHelp->setText(QStringLiteral("Help"));
    btnHelp->SetTextOffset(7);
    btnHelp->SetTextColor(QColor(255, 255, 255), QColor(160, 170, 190));
    SetAnchors(btnHelp, akTop | akRight);
    connect(btnHelp, &QAbstractButton::clicked, this, &TMainForm::btnHelpClick);

    // The client area: task pane, splitter and preview pane.
    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    SetDesignGeometry(pnlClient, 14, 74, 856, 281);
    SetAnchors(pnlClient, akAll);
    Splitter1 = new QSplitter(Qt::Horizontal, pnlClient);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(DesignPixels(8));
    Splitter1->setChildrenCollapsible(false);
    SetDesignGeometry(Splitter1, 0, 0, 856, 281);
    SetAnchors(Splitter1, akAll);
}

void TMainForm::CreateHelpMenu()
{
    pmHelp = new QMenu(this);
    pmHelp->setObjectName(QStringLiteral("pmHelp"));
    // An office-like look: a light gradient strip behind the entries' icons.
    pmHelp->setStyleSheet(QStringLiteral(
        "QMenu { background: rgb(249, 248, 247); border: 1px solid rgb(16, 49, 104); padding: 2px; }"
        "QMenu::item { padding: 4px 24px 4px 26px; color: rgb(0, 0, 0); }"
        "QMenu::item:selected { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgb(255, 244, 204), stop:1 rgb(255, 214, 154)); border: 1px solid rgb(220, 170, 90); }"
        "QMenu::separator { height: 1px; background: rgb(197, 197, 197); margin: 3px 4px 3px 26px; }"));
    auto entry = [this](const char* Name, const char* Text, void (TMainForm::*Handler)()) {
        QAction* action = pmHelp->addAction(QLatin1String(Text));
        action->setObjectName(QLatin1String(Name));
        connect(action, &QAction::triggered, this, Handler);
        return action;
    };
    entry("pmiHelp", "Help Content", &TMainForm::pmiHelpClick);
    entry("pmiSupport", "Support Center", &TMainForm::pmiSupportClick);
    pmHelp->addSeparator();
    entry("pmiLocateLog", "Locate log file", &TMainForm::acLocateLogExecute);
    entry("pmiOptions", "Options...", &TMainForm::acOptionExecute);
    entry("About1", "About...", &TMainForm::About1Click);
    connect(pmHelp, &QMenu::aboutToShow, this, &TMainForm::pmHelpPopup);
}

void TMainForm::LoadSkin()
{
    // The window icon is the one file of the skin folder the main window
    // takes; without it the built-in icon stands.
    const QString file = QString::fromStdString((App ? App->SkinPath() : std::string()) + "TBaseUIForm.imgIco.bmp");
    if (App && logoAM->LoadFromFile(file))
        return;
    SetDefaultImage(logoAM, QStringLiteral("TMainForm.logoAM"));
}

void TMainForm::AdjustLayoutForDpi()
{
    // The window is built in design pixels scaled for the resolution, its
    // frame pictures drawn at the same scale: the design's formulas, scaled
    // alike, put every control in its place again.
    auto d = [](int Value) { return DesignPixels(Value); };
    const int cw = width(), ch = height();
    LayoutFrameImages(imgLeft, imgRight, imgTop, imgBottom, imgLeftTop, imgRightTop, imgLeftBottom, imgRightBottom);
    logoAM->move(d(16), d(9));
    lblTitle->move(lblTitle->x(), d(9));
    for (TqelButton* b : {btnMin, btnMax, btnCloseMe, btnRestore})
        b->move(b->x(), d(8));
    for (TqelButton* b : {btnAdd, btnRemove, btnRemoveAll, btnUp, btnDown, btnOption})
        b->move(b->x(), d(31));
    imgToolSeparator->move(imgToolSeparator->x(), d(28));
    btnHelp->move(btnHelp->x(), d(37));
    pnlClient->setGeometry(d(14), d(74), cw - d(24), ch - d(199));
    LayoutTaskPane();
    // The settings panel keeps its height in design pixels at the window's
    // bottom edge; its controls keep their distances to that edge.
    FPanel->move(FPanel->x(), ch - FPanel->height());
    FPanel->AdjustLayoutForDpi();
    btnConvert->move(cw - d(180), ch - d(80));
    btnCancel->move(cw - d(180), ch - d(80));
    for (QWidget* w : findChildren<QWidget*>())
        ResetAnchors(w);
}

QColor TMainForm::FocusRingColor() const
{
    return Qt::white;  // on the dark window
}

bool TMainForm::GetResizeMargins(TResizeMargins& Margins)
{
    if (isMaximized())
        return false;
    const int edge = DesignPixels(8), top = DesignPixels(4), corner = DesignPixels(16);
    Margins = {edge, edge, top, edge, corner, corner, corner, corner, corner, corner, corner, corner};
    return true;
}

// ----------------------------------------------------------- life cycle ---

void TMainForm::showEvent(QShowEvent* Event)
{
    TBaseForm::showEvent(Event);
    if (!FTrackThread && AppConfig && AppConfig->PartnerCheckNeeded()) {
        FTrackThread = std::make_unique<TInstallTrackThread>(AppConfig);
        FTrackThread->Resume();
    }
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    // Not the dialog's own handling: that would call reject() again.
    if (FormCloseQuery())
        Event->accept();
    else
        Event->ignore();
}

void TMainForm::reject()
{
    // Escape and the dialog's other ways out close the window the normal
    // way, through the question a running conversion asks.
    close();
}

void TMainForm::resizeEvent(QResizeEvent* Event)
{
    TBaseForm::resizeEvent(Event);
    FormResize();
}

void TMainForm::FormResize()
{
    SetRoundShape(DesignPixels(WindowRounding));
}

void TMainForm::changeEvent(QEvent* Event)
{
    TBaseForm::changeEvent(Event);
    // A maximised window takes the work area: the window manager keeps it
    // off the panels and docks (a geometry set here would end the
    // maximised state).
    if (Event->type() == QEvent::WindowStateChange)
        UpdateMaxRestoreButtons();
}

bool TMainForm::FormCloseQuery()
{
    if (FCancelAsking)
        return false;  // the question is open already
    if (FConverting)
        btnCancelClick();
    return !FConverting;
}

void TMainForm::InstanceNotice(uint32_t Msg)
{
    if (Msg != WM_INSTANCE_NOTICE)
        return;
    MsgOut("Another copy was started");
    if (isMinimized())
        showNormal();
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return; // nothing to bring forward
    raise();
    activateWindow();
}

int TMainForm::Ask(const QString& Text, int Buttons, int Kind)
{
    return FHooks.MessageBox ? FHooks.MessageBox(Text, Buttons, Kind) : 1;
}

// --------------------------------------------------------- preview pane ---

void TMainForm::CreatePreviewPane()
{
    FPreview = new TPreviewPane(Splitter1);
    Splitter1->addWidget(FPreview);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({DesignPixels(515), DesignPixels(333)});
    // Its design size until the splitter lays it out when shown.
    FPreview->resize(DesignPixels(333), DesignPixels(281));
    connect(FPreview, &TPreviewPane::Failed, this, [this](const QString& Text) { Ask(Text, mbOK, mkError); });
}

void TMainForm::LoadPreview(TZelTask* Task)
{
    if (Task)
        FPreview->LoadPreview(*Task);
    else
        FPreview->ClearPreview();
}

void TMainForm::ClearPreview()
{
    FPreview->ClearPreview();
}

// ------------------------------------------------------------ title bar ---

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == lblTitle) {
        if (Event->type() == QEvent::MouseMove)
            imgTopMouseMove(nullptr, static_cast<QMouseEvent*>(Event));
        else if (Event->type() == QEvent::MouseButtonDblClick)
            imgTopDblClick(nullptr, static_cast<QMouseEvent*>(Event));
    } else if (Watched == pnlLeft && Event->type() == QEvent::Resize) {
        LayoutTaskPane();
    } else if (Watched == lvTask && Event->type() == QEvent::KeyPress) {
        // The window's keys, seen before the list's own (which still get them).
        auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            lvTask->selectAll();
            return true;
        }
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && btnRemove->isEnabled()) {
            btnRemove->click();
            return true;
        }
    }
    return TBaseForm::eventFilter(Watched, Event);
}

void TMainForm::keyPressEvent(QKeyEvent* Event)
{
    // Escape does not close the main window.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        Event->accept();
        return;
    }
    TBaseForm::keyPressEvent(Event);
}

void TMainForm::imgTopMouseMove(TImage* Sender, QMouseEvent* Event)
{
    // The drag starts with the left button down in the title zone.
    Q_UNUSED(Sender);
    if (isMaximized() || !(Event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = mapFromGlobal(Event->globalPosition().toPoint());
    if (at.y() <= DesignPixels(CaptionZone))
        StartMoveByCaption();
}

void TMainForm::imgTopDblClick(TImage* Sender, QMouseEvent* Event)
{
    Q_UNUSED(Sender);
    const QPoint at = mapFromGlobal(Event->globalPosition().toPoint());
    if (at.y() > DesignPixels(CaptionZone))
        return;
    if (isMaximized())
        btnRestoreClick();
    else
        btnMaxClick();
}

void TMainForm::UpdateMaxRestoreButtons()
{
    btnMax->setVisible(!isMaximized());
    btnRestore->setVisible(isMaximized());
    (isMaximized() ? btnRestore : btnMax)->raise();
}

void TMainForm::btnMinClick()
{
    showMinimized();
}

void TMainForm::btnMaxClick()
{
    showMaximized();
    UpdateMaxRestoreButtons();
}

void TMainForm::btnRestoreClick()
{
    showNormal();
    UpdateMaxRestoreButtons();
}

void TMainForm::btnCloseMeClick()
{
    close();
}

// ------------------------------------------------------------ help menu ---

void TMainForm::btnHelpClick()
{
    pmHelp->popup(btnHelp->mapToGlobal(QPoint(0, btnHelp->height() - DesignPixels(4))));
}

void TMainForm::pmHelpPopup()
{
    if (QAction* help = pmHelp->findChild<QAction*>(QStringLiteral("pmiHelp")))
        help->setVisible(true);
}

QString TMainForm::UserGuideFile()
{
    return App ? QString::fromStdString(App->AppPath) + QStringLiteral("docs/user-guide.html") : QString();
}

void TMainForm::pmiHelpClick()
{
    // The user guide installed with the program; the help page on the web
    // only where it is missing.
    if (!App || !FHooks.OpenUrl)
        return;
    const QString guide = UserGuideFile();
    if (QFileInfo(guide).isFile())
        FHooks.OpenUrl(QUrl::fromLocalFile(guide).toString());
    else
        FHooks.OpenUrl(QString::fromStdString(App->HelpPageAddress()));
}

void TMainForm::pmiSupportClick()
{
    if (App && FHooks.OpenUrl)
        FHooks.OpenUrl(QString::fromStdString(App->SupportPageAddress()));
}

void TMainForm::acLocateLogExecute()
{
    if (FHooks.OpenFolder)
        FHooks.OpenFolder(QString::fromStdString(LogPath()));
}

void TMainForm::About1Click()
{
    if (FHooks.ShowAbout)
        FHooks.ShowAbout();
}

// ------------------------------------------------- command-line conversion ---

bool TMainForm::ConvertCommandLineFile()
{
    TZelTask* task = FProj->AddFile(App->CmdInputFile); // raises for a file it cannot take
    task->Checked = true;
    if (App->CmdExactTiming)
        task->ExactTiming = true;
    else if (App->CmdFrameTiming)
        task->ExactTiming = false;
    const bool imageMode = !App->CmdImageFormat.empty();
    const std::string& output = App->CmdOutputPath;
    if (!output.empty()) {
        if (imageMode) {
            FProj->OutputDir = IncludeTrailingPathDelimiter(output);
        } else {
            task->OutputName = PureFileName(output);
            FProj->OutputDir = ExtractFilePath(output);
        }
        FProj->UseInputDir = false;
        if (!imageMode) {
            const TVideoFormat format = ExtToVideoFormat(ExtractFileExt(output));
            if (!IsOfferedVideoFormat(format)) {
                const std::string text = "The output file names no video format this program writes:\n" + output
                                         + "\nThe extension picks the format; use one of " + OfferedVideoExtensions();
                MsgOut(text);
                MsgBox(text, MB_BUTTONS_OK, MB_KIND_ERROR);
                return false;
            }
            SetVideoFormat(task, format, task->VideoQuality, true);
            UpdateVideoBitrate(task);
        }
    }
    if (imageMode) {
        std::string word = App->CmdImageFormat;
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
        task->ImageFormat = word == "PNG" ? itPNG : word == "JPEG" ? itJPEG : itBMP;
        // A quality outside 1-100 is brought into it rather than cut to its
        // low byte (300 would otherwise become 44); none given keeps the default.
        if (App->CmdImageQuality > 0)
            task->ImageQuality = static_cast<uint8_t>(std::min(App->CmdImageQuality, 100));
    }
    FCommandOutput = imageMode ? FProj->OutputFolder(task) : FProj->OutputFileName(task);
    if (!imageMode && SameFile(task->SourceFile, FCommandOutput)) {
        const std::string text = "The output file is the input file:\n" + FCommandOutput;
        MsgOut(text);
        MsgBox(text, MB_BUTTONS_OK, MB_KIND_ERROR);
        return false;
    }
    // A logo that cannot be read stops the conversion before it starts.
    std::string logoError;
    FLogoImage = TLogoOverlay::FromProject(*FProj, &logoError);
    if (!logoError.empty()) {
        MsgOut(logoError);
        MsgBox(logoError, MB_BUTTONS_OK, MB_KIND_ERROR);
        return false;
    }
    FCommandLineRun = true;
    MsgOut("Command-line conversion: " + App->CmdInputFile);
    FProj->StartConvert(FMessages->Handle(), imageMode, MakeOverlayProc(FLogoImage), nullptr);
    return true;
}
