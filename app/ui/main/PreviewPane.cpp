// The preview pane: the picture panel, the player's strip under it and the
// GIF that plays in it.
#include "PreviewPane.h"

#include "Anchors.h"
#include "ColorEdit.h"
#include "MainFrm.h"
#include "Platform.h"
#include "QelButton.h"
#include "QelImage.h"
#include "SkinPalette.h"
#include "UIUtils.h"
#include "ZelProj.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImageReader>
#include <QLabel>

#include <algorithm>

namespace {

// The pane at the window's design size.
constexpr int PaneWidth = 333;
constexpr int PaneHeight = 281;

// The player's strip: its size and its distance from the pane's bottom.
constexpr int PlayerWidth = 217;
constexpr int PlayerHeight = 24;
constexpr int PlayerBottomGap = 36;

// WM_PREVIEW_END as a Qt event; it carries the play it ends.
const QEvent::Type PreviewEndEventType = static_cast<QEvent::Type>(QEvent::User + (WM_PREVIEW_END - WM_USER));

class TPreviewEndEvent : public QEvent {
public:
    explicit TPreviewEndEvent(uint64_t Serial) : QEvent(PreviewEndEventType), Serial(Serial) {}
    const uint64_t Serial;
};

} // namespace

// ---------------------------------------------------------- the controls ---

TPreviewPane::TPreviewPane(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("pnlRight"));
    resize(DesignPixels(PaneWidth), DesignPixels(PaneHeight));
    lblPreviewCaption = new QLabel(QStringLiteral("Preview"), this);
    lblPreviewCaption->setObjectName(QStringLiteral("lblPreviewCaption"));
    lblPreviewCaption->move(0, DesignPixels(8));
    SetStripFont(lblPreviewCaption);
    SetLightText(lblPreviewCaption);

    pnlPreview = new QWidget(this);
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    SetDesignGeometry(pnlPreview, 0, 24, PaneWidth, 209);
    pnlPreview->setAutoFillBackground(true);
    QPalette pal = pnlPreview->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pnlPreview->setPalette(pal);
    SetAnchors(pnlPreview, akAll);

    imgPreview = new TImage(pnlPreview);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->SetStretch(true);
    imgPreview->hide();

    CreatePlayerButtons();

    // The picture is fitted and the player centred whenever the pane
    // (resizeEvent) or the picture panel changes size.
    pnlPreview->installEventFilter(this);

    FGif = std::make_unique<TGIFImage>();
    FGif->SetAnimate(false);
    FGif->OnAfterPaint = [this] { GifFramePainted(); };
    FGif->OnLoop = [this] { GifLoopEnded(); };
}

TPreviewPane::~TPreviewPane()
{
    // The GIF's notifications are unbound before it goes.
    FGif->OnAfterPaint = nullptr;
    FGif->OnLoop = nullptr;
    FGif->StopPainting();
    FGif.reset();
}

void TPreviewPane::CreatePlayerButtons()
{
    pnlPlayerCtrl = new QWidget(this);
    pnlPlayerCtrl->setObjectName(QStringLiteral("pnlPlayerCtrl"));
    SetDesignGeometry(pnlPlayerCtrl, (PaneWidth - PlayerWidth) / 2, PaneHeight - PlayerBottomGap, PlayerWidth,
                      PlayerHeight);

    struct ButtonDef {
        const char* Name;
        const char* Hint;
        int Left;
        TqelButton** Button;
        void (TPreviewPane::*Handler)();
    };
    const ButtonDef buttons[] = {
        {"btnPlay", "Play", 8, &btnPlay, &TPreviewPane::btnPlayClick},
        {"btnPause", "Pause", 48, &btnPause, &TPreviewPane::btnPauseClick},
        {"btnPriorFrame", "Prior frame", 136, &btnPriorFrame, &TPreviewPane::btnPriorFrameClick},
        {"btnNextFrame", "Next frame", 176, &btnNextFrame, &TPreviewPane::btnNextFrameClick},
    };
    for (const ButtonDef& b : buttons) {
        auto* button = new TqelButton(pnlPlayerCtrl);
        button->setObjectName(QLatin1String(b.Name));
        SetDesignGeometry(button, b.Left, 0, 35, PlayerHeight);
        button->setToolTip(QLatin1String(b.Hint));
        *b.Button = button;
        connect(button, &QAbstractButton::clicked, this, b.Handler);
    }

    lblFrame = new QLabel(pnlPlayerCtrl);
    lblFrame->setObjectName(QStringLiteral("lblFrame"));
    SetDesignGeometry(lblFrame, 88, 0, 41, PlayerHeight);
    lblFrame->setAlignment(Qt::AlignCenter);
    SetStripFont(lblFrame);
    lblFrame->setAutoFillBackground(true);
    QPalette pal = lblFrame->palette();
    pal.setColor(QPalette::Window, TSkinPalette::Color(TSkinPalette::MainBlueDark));
    pal.setColor(QPalette::WindowText, TSkinPalette::Color(TSkinPalette::MainText));
    lblFrame->setPalette(pal);
    lblFrame->setAccessibleName(QStringLiteral("Frame"));
}

QList<QWidget*> TPreviewPane::TabChain() const
{
    return {btnPlay, btnPause, btnPriorFrame, btnNextFrame};
}

void TPreviewPane::LayoutPlayer()
{
    // The frame label holds "N / N" for the previewed frame count (at least
    // as wide as designed); the two stepping buttons and the strip follow it.
    auto d = [](int Value) { return DesignPixels(Value); };
    const QString widest =
        QStringLiteral("%1 / %1").arg(QString(QString::number(std::max(FFrameCount, 1)).size(), QLatin1Char('0')));
    const int labelWidth = std::max(d(41), lblFrame->fontMetrics().horizontalAdvance(widest) + d(8));
    lblFrame->setGeometry(d(88), 0, labelWidth, lblFrame->height());
    btnPriorFrame->move(lblFrame->geometry().right() + 1 + d(7), 0);
    btnNextFrame->move(btnPriorFrame->x() + d(40), 0);
    pnlPlayerCtrl->resize(btnNextFrame->geometry().right() + 1 + d(6), pnlPlayerCtrl->height());
    pnlPlayerCtrl->move((width() - pnlPlayerCtrl->width()) / 2, pnlPlayerCtrl->y());
}

// ---------------------------------------------------- loading and clearing ---

void TPreviewPane::LoadPreview(const TZelTask& Task)
{
    ++FPreviewSerial;
    FFrameIndex = -1;
    FFrameCount = Task.FrameCount;
    FImageWidth = Task.SourceWidth;
    FImageHeight = Task.SourceHeight;
    FGif->SetAnimate(false);
    FGif->StopPainting();

    const QString file = ArgumentText(Task.SourceFile);
    bool loaded = false;
    QString error;
    if (Task.InputKind == IMAGE_TYPE_GIF) {
        try {
            FGif->LoadFromFile(Task.SourceFile);
            loaded = true;
        } catch (const std::exception& e) {
            FGif->Clear();
            error = QString::fromStdString(e.what());
        }
    } else {
        // Read by the name's bytes (any encoding).
        QFile picture;
        if (OpenFileBytes(picture, Task.SourceFile)) {
            QImageReader reader(&picture);
            reader.setDecideFormatFromContent(true);
            const QImage image = reader.read();
            if (!image.isNull()) {
                imgPreview->SetPicture(image);
                loaded = true;
            }
        }
        if (!loaded)
            error = QStringLiteral("Cannot read the picture:\n") + file;
    }
    if (!loaded) {
        // The file went or changed since it was added: nothing to show.
        ClearPreview();
        emit Failed(error);
        return;
    }

    // The GIF's own background colour (black for a still picture); the
    // task's output background plays no part here.
    QPalette pal = pnlPreview->palette();
    pal.setColor(QPalette::Window, TColorEdit::ToQColor(Task.SourceBackgroundColor));
    pnlPreview->setPalette(pal);

    FPreviewGif = Task.InputKind == IMAGE_TYPE_GIF;
    if (FPreviewGif) {
        // The first frame comes from the event loop.
        imgPreview->SetPicture(QImage());
        StartPreviewPlay();
    }
    imgPreview->show();
    FitPreviewImage();
    LayoutPlayer();
    ShowFrameNumber();
    UpdatePlayerButtons();
}

void TPreviewPane::ClearPreview()
{
    ++FPreviewSerial;
    FGif->SetAnimate(false);
    FGif->StopPainting();
    FGif->Clear();
    FPreviewGif = false;
    imgPreview->SetPicture(QImage());
    imgPreview->hide();
    QPalette pal = pnlPreview->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pnlPreview->setPalette(pal);
    FFrameIndex = -1;
    FFrameCount = 0;
    FImageWidth = 0;
    FImageHeight = 0;
    LayoutPlayer();
    ShowFrameNumber();
    UpdatePlayerButtons();
}

// ------------------------------------------------------------ showing ---

void TPreviewPane::StartPreviewPlay()
{
    FGif->SetAnimate(true);
    FGif->PaintTo([this](const QImage& Frame) { imgPreview->SetPicture(Frame); });
}

void TPreviewPane::ShowPreviewFrame()
{
    // The frame count is that of frames with a picture; the file may hold
    // more (empty frames), never fewer.
    const int last = std::min(FFrameCount, FGif->Images.Count()) - 1;
    FFrameIndex = std::max(FFrameIndex, 0);
    FFrameIndex = std::min(FFrameIndex, last);
    if (FFrameIndex < 0)
        return;
    TBitmap* raw = nullptr;
    try {
        MakeSubImagePreviewBmp(FGif.get(), FFrameIndex, FGif->GetBackgroundColorEx(), raw);
    } catch (const std::exception& e) {
        delete raw;
        emit Failed(QString::fromStdString(e.what()));
        return;
    }
    // The picture's pixels are shared with the control and outlive the
    // bitmap freed here.
    const std::unique_ptr<TBitmap> bmp(raw);
    if (bmp)
        imgPreview->SetPicture(bmp->Image());
}

void TPreviewPane::ShowFrameNumber()
{
    if (FFrameCount == 1)
        lblFrame->setText(QStringLiteral("1 / 1"));
    else
        lblFrame->setText(QStringLiteral("%1 / %2").arg(FFrameIndex + 1).arg(FFrameCount));
}

void TPreviewPane::UpdatePlayerButtons()
{
    // The window loads the pane with its current task and clears it when
    // the list has none: a GIF here is the current task's.
    const bool gif = FPreviewGif;
    const bool playing = FGif->Animate();
    btnPlay->setEnabled(gif && !playing);
    btnPause->setEnabled(gif && playing);
    btnPriorFrame->setEnabled(gif && !playing);
    btnNextFrame->setEnabled(gif && !playing);
}

void TPreviewPane::FitPreviewImage()
{
    const QSize size = GetFillSize(FImageWidth, FImageHeight, pnlPreview->width() - DesignPixels(2),
                                   pnlPreview->height() - DesignPixels(4), false);
    imgPreview->setGeometry((pnlPreview->width() - size.width()) / 2, (pnlPreview->height() - size.height()) / 2,
                            size.width(), size.height());
}

void TPreviewPane::pnlRightResize()
{
    if (!imgPreview->Picture().isNull() || FPreviewGif)
        FitPreviewImage();
    pnlPlayerCtrl->move((width() - pnlPlayerCtrl->width()) / 2, height() - DesignPixels(PlayerBottomGap));
}

void TPreviewPane::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    pnlRightResize();
}

bool TPreviewPane::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == pnlPreview && Event->type() == QEvent::Resize)
        pnlRightResize();
    return QWidget::eventFilter(Watched, Event);
}

// --------------------------------------------- the GIF's notifications ---

void TPreviewPane::GifFramePainted()
{
    if (!FGif->Animate())
        return;
    FFrameIndex = std::min(FFrameIndex + 1, FFrameCount - 1);
    ShowFrameNumber();
}

void TPreviewPane::GifLoopEnded()
{
    FFrameIndex = -1;
    if (AppConfig && !AppConfig->PreviewLoop())
        QCoreApplication::postEvent(this, new TPreviewEndEvent(FPreviewSerial));
}

void TPreviewPane::PreviewEnd()
{
    FGif->SetAnimate(false);
    FFrameIndex = FFrameCount - 1;
    ShowPreviewFrame();
    ShowFrameNumber();
    UpdatePlayerButtons();
}

bool TPreviewPane::event(QEvent* Event)
{
    if (Event->type() == PreviewEndEventType) {
        // A notice of a play that a load, a clear or Play has since replaced
        // is dropped.
        if (static_cast<TPreviewEndEvent*>(Event)->Serial == FPreviewSerial && FPreviewGif)
            PreviewEnd();
        return true;
    }
    return QWidget::event(Event);
}

// ------------------------------------------------------------ the player ---

void TPreviewPane::btnPlayClick()
{
    if (!FPreviewGif)
        return;
    ++FPreviewSerial;
    FFrameIndex = -1;
    StartPreviewPlay();
    ShowFrameNumber();
    UpdatePlayerButtons();
}

void TPreviewPane::btnPauseClick()
{
    if (!FPreviewGif)
        return;
    FGif->SetAnimate(false);
    ShowPreviewFrame();
    ShowFrameNumber();
    UpdatePlayerButtons();
}

void TPreviewPane::btnNextFrameClick()
{
    const int next = std::min(FFrameIndex + 1, FFrameCount - 1);
    if (!FPreviewGif || next == FFrameIndex)
        return;
    FFrameIndex = next;
    ShowPreviewFrame();
    ShowFrameNumber();
}

void TPreviewPane::btnPriorFrameClick()
{
    const int prior = std::max(FFrameIndex - 1, 0);
    if (!FPreviewGif || prior == FFrameIndex)
        return;
    FFrameIndex = prior;
    ShowPreviewFrame();
    ShowFrameNumber();
}

void TPreviewPane::ShowFrame(int Index)
{
    if (!FPreviewGif)
        return;
    btnPauseClick();
    FFrameIndex = Index;
    ShowPreviewFrame();
    ShowFrameNumber();
}
