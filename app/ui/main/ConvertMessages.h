// The receiver of the engine's four messages: it owns the window handle the
// worker posts to and turns each message into a typed signal on the UI
// thread. The error text is copied the moment its message arrives.
#pragma once

#include "Movrel.h"

#include <QObject>
#include <QString>

class TConvertMessages : public QObject {
    Q_OBJECT
public:
    explicit TConvertMessages(QObject* Parent = nullptr);
    ~TConvertMessages() override;

    // The handle a conversion names in its batch record.
    HWND Handle() const { return FHandle; }

    // Decodes one message (also what the handle's receiver calls).
    void Dispatch(uint32_t Msg, WPARAM WParam, LPARAM LParam);

signals:
    // WM_CONVERT_PROGRESS: task Index of Count is at Percent.
    void Progress(int Index, int Count, int Percent);
    // WM_CONVERT_TASKDONE: task Index of Count was written.
    void TaskDone(int Index, int Count);
    // WM_CONVERT_ERROR: task Index failed with Text; Cancelled: the user
    // stopped it (IsUserCancel), which nobody shows.
    void Error(int Index, const QString& Text, bool Cancelled);
    // WM_CONVERT_FINISHED: Converted tasks were written, the first of them
    // with index First (-1 when none).
    void Finished(int Converted, int First);

private:
    HWND FHandle = 0;
};
