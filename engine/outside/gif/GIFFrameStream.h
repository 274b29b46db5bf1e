// TGIFFrameStream: the pixels of a loaded GIF's frames in file order,
// decoded a few frames ahead on helper threads (TGIFImage::DecodeFrame).
#pragma once

#include "GIFImage.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The pixels of a GIF's frames, decoded in file order a few frames ahead of
// the caller on helper threads, so that a conversion holds only those few.
class TGIFFrameStream {
public:
    // Threads decode at most Ahead frames beyond the last one asked for.
    TGIFFrameStream(const TGIFImage* Gif, int Threads, int Ahead);
    ~TGIFFrameStream();
    TGIFFrameStream(const TGIFFrameStream&) = delete;
    TGIFFrameStream& operator=(const TGIFFrameStream&) = delete;

    // The pixels of frame Index, valid until the next call. Asking for an
    // earlier frame than before (a replay) starts decoding again there.
    // Raises the reader's error when the frame's data is damaged.
    const TGIFFramePixels& Frame(int Index);

private:
    struct TEntry {
        TGIFFramePixels Pixels;
        std::exception_ptr Error;
    };
    void Start(int Index);
    void Stop();
    void Work();
    void Recycle(TGIFFramePixels& P);

    const TGIFImage* FGif;
    int FThreadCount;
    int FAhead;
    std::mutex FLock;
    std::condition_variable FCond;
    std::vector<std::thread> FThreads;
    std::map<int, TEntry> FReady;
    std::vector<std::vector<uint8_t>> FFree;   // buffers to decode into again
    int FNext = 0;       // next frame a thread takes
    int FWanted = 0;     // frames below this one are no longer wanted
    int FLast = -1;      // last frame handed out
    unsigned FGeneration = 0;
    bool FStopping = false;
    bool FStarted = false;
    TGIFFramePixels FCurrent;
};
