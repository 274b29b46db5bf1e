// A line edit with a browse button at its right end (file or folder names).
// From the keyboard F4 or Alt+Down presses the button.
#pragma once

#include <QLineEdit>

class QAction;

class TButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TButtonEdit(QWidget* Parent = nullptr);
    QAction* Button() const { return FButton; }

signals:
    void ButtonClick();
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    QAction* FButton;
};
