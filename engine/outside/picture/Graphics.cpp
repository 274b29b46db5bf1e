#include "Graphics.h"

#include "Qelfunction.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Pixel memory of larger bitmaps comes from 2 MB aligned chunks that the
// kernel may back with huge pages. A conversion allocates a bitmap for every
// GIF frame; with 4 KB pages the first touch of each page costs more than
// drawing the frame, especially under virtualisation. Bitmaps are cut from
// the current chunk one after the other; a chunk is returned to the system
// when its last bitmap is freed (or reused when it is still the current one).
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kChunkSize = 8 * kHugePage;
constexpr size_t kMinPooled = 64 * 1024;   // smaller bitmaps use Qt's own memory

struct TPixelChunk {
    uint8_t* Base = nullptr;
    size_t Size = 0;
    size_t Used = 0;
    int Live = 0;
};

std::mutex GChunkLock;
TPixelChunk* GCurrentChunk = nullptr;

uint8_t* MapAligned(size_t Size)
{
    const size_t length = Size + kHugePage;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1);
    const size_t head = aligned - start;
    const size_t tail = length - head - Size;
    if (head)
        munmap(p, head);
    if (tail)
        munmap(reinterpret_cast<void*>(aligned + Size), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), Size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<uint8_t*>(aligned);
}

void ReleaseChunk(TPixelChunk* Chunk)
{
    munmap(Chunk->Base, Chunk->Size);
    delete Chunk;
}

// Memory for Bytes bytes; *Chunk receives the chunk to hand back to FreePixels.
uint8_t* AllocPixels(size_t Bytes, TPixelChunk** Chunk)
{
    Bytes = (Bytes + 63) & ~size_t(63);
    std::lock_guard<std::mutex> lock(GChunkLock);
    if (Bytes > kChunkSize / 2) {
        auto* own = new TPixelChunk;
        own->Size = (Bytes + kHugePage - 1) & ~(kHugePage - 1);
        own->Base = MapAligned(own->Size);
        if (!own->Base) {
            delete own;
            return nullptr;
        }
        own->Used = Bytes;
        own->Live = 1;
        *Chunk = own;
        return own->Base;
    }
    if (!GCurrentChunk || GCurrentChunk->Used + Bytes > GCurrentChunk->Size) {
        if (GCurrentChunk && GCurrentChunk->Live == 0)
            ReleaseChunk(GCurrentChunk);
        GCurrentChunk = nullptr;
        auto* fresh = new TPixelChunk;
        fresh->Size = kChunkSize;
        fresh->Base = MapAligned(kChunkSize);
        if (!fresh->Base) {
            delete fresh;
            return nullptr;
        }
        GCurrentChunk = fresh;
    }
    uint8_t* p = GCurrentChunk->Base + GCurrentChunk->Used;
    GCurrentChunk->Used += Bytes;
    ++GCurrentChunk->Live;
    *Chunk = GCurrentChunk;
    return p;
}

void FreePixels(void* Info)
{
    auto* chunk = static_cast<TPixelChunk*>(Info);
    std::lock_guard<std::mutex> lock(GChunkLock);
    if (--chunk->Live > 0)
        return;
    if (chunk == GCurrentChunk)
        chunk->Used = 0;   // empty again: the next bitmaps start at its beginning
    else
        ReleaseChunk(chunk);
}

// A QImage of the size and format on pooled memory (null when out of memory).
QImage PooledImage(int Width, int Height, QImage::Format Format)
{
    const int depth = Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32_Premultiplied ? 4 : 1;
    const qsizetype bytesPerLine = (qsizetype(Width) * depth + 3) & ~qsizetype(3);
    const size_t bytes = size_t(bytesPerLine) * size_t(Height);
    if (bytes < kMinPooled || bytes / size_t(Height) != size_t(bytesPerLine))
        return QImage(Width, Height, Format);
    TPixelChunk* chunk = nullptr;
    uint8_t* data = AllocPixels(bytes, &chunk);
    if (!data)
        return QImage(Width, Height, Format);
    QImage img(data, Width, Height, bytesPerLine, Format, FreePixels, chunk);
    if (img.isNull())
        FreePixels(chunk);
    return img;
}

} // namespace

QImage::Format TBitmap::QtFormat(TPixelFormat Format)
{
    switch (Format) {
    case pf1bit: return QImage::Format_Grayscale8;
    case pf8bit: return QImage::Format_Indexed8;
    case pf24bit: return QImage::Format_RGB32;
    case pf32bit: return QImage::Format_ARGB32_Premultiplied;
    }
    return QImage::Format_RGB32;
}

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format, bool Initialize)
{
    Allocate(Width, Height, Format, Initialize);
}

void TBitmap::Allocate(int Width, int Height, TPixelFormat Format, bool Initialize)
{
    FFormat = Format;
    if (Width <= 0 || Height <= 0) {
        FImage = QImage();
        return;
    }
    QImage img = PooledImage(Width, Height, QtFormat(Format));
    if (img.isNull()) {
        char text[96];
        std::snprintf(text, sizeof text, "Out of memory for a %dx%d bitmap", Width, Height);
        RaiseError(text);
    }
    if (Format == pf8bit)
        img.setColorTable(QList<QRgb>(256, qRgb(0, 0, 0)));
    if (!Initialize) {
        FImage = std::move(img);
        return;
    }
    switch (Format) {
    case pf1bit: img.fill(0); break;
    case pf8bit: img.fill(0); break;
    case pf24bit: img.fill(qRgb(0, 0, 0)); break;
    case pf32bit: img.fill(Qt::transparent); break;
    }
    FImage = std::move(img);
}

void TBitmap::SetSize(int Width, int Height)
{
    if (Width == this->Width() && Height == this->Height() && !FImage.isNull())
        return;
    Allocate(Width, Height, FFormat);
}

void TBitmap::SetPixelFormat(TPixelFormat Format)
{
    if (Format == FFormat)
        return;
    if (FImage.isNull()) {
        FFormat = Format;
        return;
    }
    if (Format == pf1bit || FFormat == pf1bit) {
        // A mask has no colour meaning; start over.
        Allocate(Width(), Height(), Format);
        return;
    }
    QImage img = Format == pf8bit ? FImage.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                                  : FImage.convertToFormat(QtFormat(Format));
    if (img.isNull())
        RaiseError("Out of memory converting a bitmap");
    FImage = std::move(img);
    FFormat = Format;
}

bool TBitmap::Assign(QImage Image, TPixelFormat Format)
{
    if (!Image.isNull() && Image.format() != QtFormat(Format))
        return false;
    FImage = std::move(Image);
    FFormat = Format;
    return true;
}

TColor TBitmap::Pixel(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= Width() || Y >= Height())
        return 0;
    if (FFormat == pf1bit)
        return FImage.constScanLine(Y)[X];
    return RgbToColor(FImage.pixel(X, Y));
}
