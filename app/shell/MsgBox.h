// The program's message box: the text, the buttons, the kind of message and
// the default button. The engine shows none (its failures are texts in its
// messages); the shell, the language loader and the windows ask through this
// one (the windows through Platform.h, with their own answer codes).
#pragma once

#include <functional>
#include <string>

class QWidget;

// Buttons: 1 OK, 3 Yes and No. Kind: 1 information, 2 question, 3 error,
// 4 warning. DefaultButton counts the buttons from 1.
constexpr int MB_BUTTONS_OK = 1;
constexpr int MB_BUTTONS_YESNO = 3;
constexpr int MB_KIND_INFO = 1;
constexpr int MB_KIND_QUESTION = 2;
constexpr int MB_KIND_ERROR = 3;
constexpr int MB_KIND_WARNING = 4;

// The box is modal over Parent (none when null) and carries Title (empty:
// the application's display name); its text is plain text, Escape answers
// No. Returns 1 for OK/Yes, 0 for No. In a process without a display (or
// without a GUI application object) the text goes to standard error, after
// "Title: " when a title is given, and the default answer is returned.
int MsgBox(const std::string& Text, int Buttons = MB_BUTTONS_OK, int Kind = MB_KIND_INFO, int DefaultButton = 1,
           QWidget* Parent = nullptr, const std::string& Title = {});

// The windows' own box in place of the platform's: MsgBox hands it the text,
// the buttons, the kind, the default button, the parent and the title (the
// application's display name when none was given) whenever there is a
// display, and returns its answer (1 OK/Yes, 0 No). Null restores the
// platform's box.
using TMsgBoxPresenter = std::function<int(const std::string& Text, int Buttons, int Kind, int DefaultButton,
                                           QWidget* Parent, const std::string& Title)>;
void SetMsgBoxPresenter(TMsgBoxPresenter Presenter);
