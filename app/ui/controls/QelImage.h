// The image control: shows one picture, at its top-left corner or stretched
// to the control, and reports mouse moves, clicks and double-clicks.
#pragma once

#include <QImage>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* Parent = nullptr);

    void SetPicture(const QImage& Picture);
    const QImage& Picture() const { return FPicture; }
    // The picture's size in the window's pixels (a picture drawn for a
    // screen of another pixel ratio holds more or fewer pixels).
    QSize PictureSize() const;
    // False, and nothing changed, when the file is not a picture.
    bool LoadFromFile(const QString& FileName);

    void SetStretch(bool Stretch);
    bool Stretch() const { return FStretch; }
    // The control takes its picture's size (now and with every new picture).
    void SetAutoSize(bool AutoSize);
    bool AutoSize() const { return FAutoSize; }
    // Draws the picture centred instead of at the top-left corner.
    void SetCenter(bool Center);

    QSize sizeHint() const override;

signals:
    void MouseMove(QMouseEvent* Event);
    void DblClick(QMouseEvent* Event);
    void Click();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    void FitToPicture();

    QImage FPicture;
    bool FStretch = false;
    bool FAutoSize = false;
    bool FCenter = false;
    bool FPressed = false;
};
