// What the windows ask of the desktop and the operating system: folders,
// files and web addresses opened by the desktop, the language, the screen's
// work area, the message box, the window shape. No window calls a platform
// interface directly.
#pragma once

#include "Movrel.h"
#include "MsgBox.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// Opens the folder in the file manager.
bool OpenFolder(const QString& Dir);
// Shows the file selected in the file manager where the desktop offers it
// (org.freedesktop.FileManager1 over D-Bus), else opens its folder.
bool ShowInFileManager(const QString& File);
bool OpenUrl(const QString& Url);

// The system language as a Windows language identifier (1033, 2052, 1041...).
int SystemLanguageId();

// The primary screen without the panels and docks the desktop reserves.
QRect DesktopWorkArea();
// Whether the taskbar hides itself. Desktops on X11 and Wayland give no
// common answer; a hiding panel reserves no space, so the work area already
// is the whole screen on that side: always false here.
bool IsTaskbarAutoHideOn();
// The screen edge where the work area is cut by a panel: 0 left, 1 top,
// 2 right, 3 bottom (3 also when no panel reserves space).
int GetTaskbarAnchor();

// Makes the window's idea of its place on the screen the X server's: a
// window manager that places a new window may leave Qt with a stale place
// (the corner of the screen), and every drop-down list and menu would then
// open shifted by the window's true place. Nothing where there is no X
// server or the place is right.
// Returns how far the window's place moved (0, 0 when it was right).
QPoint SyncWindowPosition(QWidget* Window);
// From now on every drop-down list and menu the program opens first makes
// the place of the window it opens from the X server's (SyncWindowPosition)
// and opens where its control really is.
void KeepPopupsAtTheirControls();

// The mouse pointer in the control's coordinates.
QPoint GetCursorOppPos(const QWidget* Control);

// The full paths of the regular files in Dir matching one of the masks
// ("*.jpg;*.bmp", extensions in any case), sorted by name.
QStringList SearchFile3(const QString& Dir, const QString& Masks);

// The folder chooser: the chosen folder, or "" when cancelled.
QString SelectPath(QWidget* Parent, const QString& Title, const QString& Start);

// The program's message box (MsgBox.h) with the window's
// answer codes: returns 1 (OK), 6 (Yes) or 7 (No). An empty title is the
// application's title. Without a display the title and the text go to
// standard error and the default button's answer is returned.
constexpr int mbOK = MB_BUTTONS_OK, mbYesNo = MB_BUTTONS_YESNO;
constexpr int mkInfo = MB_KIND_INFO, mkQuestion = MB_KIND_QUESTION, mkError = MB_KIND_ERROR, mkWarning = MB_KIND_WARNING;
constexpr int idOK = 1, idYes = 6, idNo = 7;
int MsgBox(QWidget* Parent, const QString& Text, int Buttons, int Kind, int DefaultButton = 1,
           const QString& Title = {});

// Gives the window the shape of a rectangle of its full size with rounded
// corners (Rounding: the corner ellipse's diameter).
void MakeRoundRectForm(QWidget* Form, int Rounding);
