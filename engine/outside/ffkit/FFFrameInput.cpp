// The encoding kit's frame input: adapters found by number in a
// process-wide registry.
#include "FFKitInternal.h"

#include <map>

std::atomic<bool> FrameInputRegistered{false};

namespace {

std::mutex AdapterLock;
// Built on first use, so an adapter constructed during static initialization of another file still
// finds a map.
std::map<int, TFrameInputAdapter*>& Adapters()
{
    static std::map<int, TFrameInputAdapter*> m;
    return m;
}
int NextAdapterId = 1;

} // namespace

// The lock covers only the lookup, so the adapter has to outlive the caller's use of the pointer.
TFrameInputAdapter* FindAdapter(int Id)
{
    std::lock_guard<std::mutex> g(AdapterLock);
    auto it = Adapters().find(Id);
    return it == Adapters().end() ? nullptr : it->second;
}

// ------------------------------------------------------------- frame input ---
TFrameInputAdapter::TFrameInputAdapter()
{
    std::lock_guard<std::mutex> g(AdapterLock);
    // Ids count up from 1 and are not reused, so a stale Id finds nothing.
    FId = NextAdapterId++;
    Adapters()[FId] = this;
}

TFrameInputAdapter::~TFrameInputAdapter()
{
    std::lock_guard<std::mutex> g(AdapterLock);
    Adapters().erase(FId);
}

void register_frameinput() { FrameInputRegistered = true; }
