/*
 * Hands out a GIF's decoded frames one at a time while helper threads decode the next few. Frame
 * moves a window forward and waits for its entry in FReady; Work takes the next index inside that
 * window, decodes it unlocked and files the result. FLock guards the window, the results and the
 * spare buffers, and FCond signals changes in both directions.
 */
#include "GIFFrameStream.h"

#include <algorithm>
#include <system_error>

TGIFFrameStream::TGIFFrameStream(const TGIFImage* Gif, int Threads, int Ahead)
    : FGif(Gif), FThreadCount(std::max(Threads, 0)), FAhead(std::max(Ahead, 1))
{
}

TGIFFrameStream::~TGIFFrameStream()
{
    Stop();
}

void TGIFFrameStream::Stop()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FStopping = true;
    }
    FCond.notify_all();
    for (std::thread& t : FThreads)
        t.join();
    FThreads.clear();
    FStopping = false;
    FStarted = false;
}

void TGIFFrameStream::Recycle(TGIFFramePixels& P)
{
    // Callers on a running stream hold FLock. The pool is capped, e.g. 8 buffers for 4 ahead and 2
    // threads; a surplus buffer is freed below.
    if (P.Indices.capacity() > 0 && FFree.size() < static_cast<size_t>(FAhead + FThreadCount + 2))
        FFree.push_back(std::move(P.Indices));
    P.Indices = std::vector<uint8_t>();
}

// Decodes frames in file order from FNext on, at most FAhead beyond the last
// one handed out; a result of an earlier generation (before a restart) is dropped.
void TGIFFrameStream::Work()
{
    std::unique_lock<std::mutex> lk(FLock);
    const int count = FGif->Images.Count();
    for (;;) {
        // With FWanted 5 and FAhead 3, frames 5 to 7 may be taken; frame 8 waits until the window
        // moves.
        FCond.wait(lk, [&] { return FStopping || (FNext < count && FNext < FWanted + FAhead); });
        if (FStopping)
            return;
        const int index = FNext++;
        const unsigned generation = FGeneration;
        TEntry entry;
        if (!FFree.empty()) {
            entry.Pixels.Indices = std::move(FFree.back());
            FFree.pop_back();
        }
        lk.unlock();
        try {
            FGif->DecodeFrame(index, entry.Pixels);
        } catch (...) {
            // An exception leaving a thread would end the program, so it travels with the entry
            // and Frame rethrows it to the caller.
            entry.Error = std::current_exception();
        }
        lk.lock();
        if (generation == FGeneration && index >= FWanted)
            FReady[index] = std::move(entry);
        else
            Recycle(entry.Pixels);
        FCond.notify_all();
    }
}

void TGIFFrameStream::Start(int Index)
{
    // Must come before taking FLock: the threads being joined need that lock to see FStopping.
    Stop();
    std::lock_guard<std::mutex> g(FLock);
    for (auto& [i, e] : FReady)
        Recycle(e.Pixels);
    FReady.clear();
    ++FGeneration;
    FNext = FWanted = Index;
    FStarted = true;
    for (int t = 0; t < FThreadCount; ++t) {
        try {
            FThreads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;   // fewer helpers; with none, Frame decodes itself
        }
    }
}

const TGIFFramePixels& TGIFFrameStream::Frame(int Index)
{
    // Asking for the same frame again also restarts, as its entry has already left FReady.
    if (!FStarted || Index <= FLast)
        Start(Index);
    std::unique_lock<std::mutex> lk(FLock);
    Recycle(FCurrent);
    // Frames passed over are not wanted any more.
    while (!FReady.empty() && FReady.begin()->first < Index) {
        Recycle(FReady.begin()->second.Pixels);
        FReady.erase(FReady.begin());
    }
    FWanted = std::max(FWanted, Index);
    // After a jump from frame 3 to 10, threads skip the untaken frames between.
    if (FNext < Index)
        FNext = Index;
    FCond.notify_all();
    TEntry entry;
    if (FThreads.empty()) {
        lk.unlock();
        FGif->DecodeFrame(Index, entry.Pixels);
        lk.lock();
    } else {
        FCond.wait(lk, [&] { return FReady.count(Index) > 0; });
        entry = std::move(FReady[Index]);
        FReady.erase(Index);
    }
    // Position moves on before any rethrow, so the frame after a damaged one can still be asked
    // for without a restart.
    FLast = Index;
    FWanted = Index + 1;
    FCond.notify_all();
    if (entry.Error)
        std::rethrow_exception(entry.Error);
    FCurrent = std::move(entry.Pixels);
    return FCurrent;
}
