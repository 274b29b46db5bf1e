// Runs a batch on the engine's worker thread the way the program does: the
// messages go to a receiver made with AllocateHWnd, the Qt event loop is
// pumped while the batch runs, and everything that arrived is returned.
#pragma once

#include "Movrel.h"

#include <functional>
#include <string>
#include <vector>

struct BatchMessage {
    uint32_t Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    std::string Text;   // WM_CONVERT_ERROR: the text WParam pointed at, read on arrival
};

struct BatchResult {
    std::vector<BatchMessage> Messages;
    bool TimedOut = false;

    int Count(uint32_t Msg) const;
    std::vector<BatchMessage> Of(uint32_t Msg) const;
    // Messages other than progress, in order: "done 0", "error 1 <text>", "finished 3 0".
    std::vector<std::string> Story() const;
};

// Fills the message numbers of Config the program uses, one task at a
// time. Handle is made by RunBatch unless NoWindow is set (then it stays 0).
TConfigFlagV DefaultConfig(const std::string& TempDir);

// OnMessage runs on the UI thread for every message as it arrives (it may
// cancel the thread, for instance).
BatchResult RunBatch(const std::vector<TConvertFlagV>& Tasks, TConfigFlagV Config, bool NoWindow = false,
                     const std::function<void(TConvertThreadV*, const BatchMessage&)>& OnMessage = {});

// A video task with the settings the program would fill for Format.
TConvertFlagV VideoTask(const std::string& Source, const std::string& Output, int Format, int FrameRate = 0);
