// Quit signals (SIGINT, SIGTERM, SIGHUP, ...) turned into one call on the
// event loop of the program's main thread, where the program can end in good
// order: cancel its worker, save its settings, close its log.
#pragma once

#include "MovrelExport.h"

#include <functional>
#include <initializer_list>

class QObject;

// Installs a handler for each of Signals that only writes the signal's number
// into a socket pair; a notifier on the other end, made on the calling thread
// as a child of Parent (may be null), runs OnQuit(number) from that thread's
// event loop, once for every signal that arrives, in their order. Deleting
// the returned notifier ends the calls
// (the handlers stay installed and their bytes go unread). Returns null, and
// installs no handler, when the socket pair cannot be made.
MOVREL_API QObject* HandleQuitSignals(std::initializer_list<int> Signals, std::function<void(int Signal)> OnQuit,
                                      QObject* Parent);
