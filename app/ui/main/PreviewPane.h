// The preview pane of the main window, right of the splitter: the current
// task's GIF plays in the picture panel (once or in a loop, as the options
// say), pauses and steps frame by frame through the engine's composed
// frames, so a paused frame looks as the output will; a still picture is
// shown as it is. The window hands it the task to show (Load, Clear) and
// hears of what it cannot show (Failed).
#pragma once

#include "Movrel.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class TImage;
class TZelTask;
class TqelButton;

// Posted by the pane to itself when a preview loop has ended and the preview
// is not to loop.
constexpr uint32_t WM_PREVIEW_END = WM_USER + 5500; // 0x197C

class TPreviewPane : public QWidget {
    Q_OBJECT
public:
    // The pane as the splitter's right widget (object name "pnlRight"), at
    // its design size.
    explicit TPreviewPane(QWidget* Parent = nullptr);
    ~TPreviewPane() override;

    // Shows a task: its GIF plays from the first frame, a still picture is
    // shown as it is. A file that cannot be read any more leaves the pane
    // empty and is reported by Failed.
    void LoadPreview(const TZelTask& Task);
    // Shows nothing: "0 / 0", every button off.
    void ClearPreview();

    // Pauses the GIF on frame Index (0-based, brought into its frames), as
    // pausing and stepping there would. Nothing without a GIF.
    void ShowFrame(int Index);

    int FrameIndex() const { return FFrameIndex; }
    int FrameCount() const { return FFrameCount; }

    // The controls that take the keyboard, in their tab order.
    QList<QWidget*> TabChain() const;

signals:
    // A picture that cannot be shown: the text for an error box.
    void Failed(const QString& Text);

protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void CreatePlayerButtons();
    // The player's buttons: nothing while there is no GIF.
    void btnPlayClick();
    void btnPauseClick();
    void btnPriorFrameClick();
    void btnNextFrameClick();
    // Sizes the frame label for the frame count and places the player's
    // buttons around it.
    void LayoutPlayer();
    // Plays the GIF from its first frame into the picture panel.
    void StartPreviewPlay();
    void ShowPreviewFrame();
    void ShowFrameNumber();
    void UpdatePlayerButtons();
    void FitPreviewImage();
    void GifFramePainted();
    void GifLoopEnded();
    void PreviewEnd();
    void pnlRightResize();

    std::unique_ptr<TGIFImage> FGif; // plays the previewed GIF
    int FFrameIndex = -1;            // frame shown, -1 before the first of a play
    int FFrameCount = 0;             // the previewed task's frame count, 0 when empty
    int FImageWidth = 0;
    int FImageHeight = 0;
    bool FPreviewGif = false; // the preview holds a GIF (not a still, not empty)
    // Counts loads, plays and clears: an end-of-loop notice posted for an
    // earlier play is dropped when it arrives.
    uint64_t FPreviewSerial = 0;

    QLabel* lblPreviewCaption = nullptr;
    QWidget* pnlPreview = nullptr;
    TImage* imgPreview = nullptr;
    QWidget* pnlPlayerCtrl = nullptr;
    TqelButton* btnPlay = nullptr;
    TqelButton* btnPause = nullptr;
    QLabel* lblFrame = nullptr;
    TqelButton* btnPriorFrame = nullptr;
    TqelButton* btnNextFrame = nullptr;
};
