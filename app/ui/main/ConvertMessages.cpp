/*
 * Routes every message of one allocated handle into Dispatch, which unpacks the two parameters by
 * message code and emits the matching signal; other codes are ignored.
 */
#include "ConvertMessages.h"

TConvertMessages::TConvertMessages(QObject* Parent) : QObject(Parent)
{
    // The callback captures this, so the handle must not outlive the object; the destructor
    // releases it.
    FHandle = AllocateHWnd([this](uint32_t Msg, WPARAM WParam, LPARAM LParam) { Dispatch(Msg, WParam, LParam); });
}

TConvertMessages::~TConvertMessages()
{
    DeallocateHWnd(FHandle);
}

void TConvertMessages::Dispatch(uint32_t Msg, WPARAM WParam, LPARAM LParam)
{
    switch (Msg) {
    case WM_CONVERT_PROGRESS:
        // Two 16-bit halves: 0x00050002 means index 2 of count 5.
        emit Progress(static_cast<int>(WParam & 0xFFFF), static_cast<int>((WParam >> 16) & 0xFFFF),
                      static_cast<int>(LParam));
        break;
    case WM_CONVERT_TASKDONE:
        emit TaskDone(static_cast<int>(LParam), static_cast<int>(WParam));
        break;
    case WM_CONVERT_ERROR: {
        // Copied at once: the text belongs to the engine.
        const char* text = reinterpret_cast<const char*>(WParam);
        emit Error(static_cast<int>(LParam), text ? QString::fromUtf8(text) : QString(), IsUserCancel(WParam));
        break;
    }
    case WM_CONVERT_FINISHED:
        emit Finished(static_cast<int>(WParam), static_cast<int>(LParam));
        break;
    default:
        break;
    }
}
