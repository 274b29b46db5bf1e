// The program's message box: a dialog of the skinned frame with the title in
// its caption, a picture of its kind, the text and OK or Yes and No. It
// grows with its text and its title, so neither is cut; Enter presses the
// default button, Escape answers No (OK in a box with OK alone).
#pragma once

#include "BaseUIFrm.h"

class TImage;

class TMessageForm : public TBaseUIForm {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget* Parent = nullptr);

    // Buttons 1 OK, 3 Yes and No; Kind 1 information, 2 question, 3 error,
    // 4 warning; DefaultButton counts the buttons from 1 (2: No). The text is
    // plain text.
    void SetMessage(const QString& Title, const QString& Text, int Buttons, int Kind, int DefaultButton = 1);
    // True for OK or Yes, false for No (also Escape and the close button in
    // a Yes / No box).
    bool Confirmed() const;

protected:
    // Yes and No keep their captions: a language's OK and Cancel would ask
    // another question.
    void ApplyLanguage() override {}

public:
    TImage* imgKind;
    QLabel* lblText;

private:
    bool FYesNo = false;
};

// Shows the box modally over Parent; true for OK or Yes.
bool ShowMessageForm(QWidget* Parent, const QString& Title, const QString& Text, int Buttons, int Kind,
                     int DefaultButton = 1);
// Makes every message box of the program (the function library's MsgBox)
// this box wherever there is a display.
void InstallMessageForm();
