#include "GIFImage.h"

#include "Qelfunction.h"

#include <gif_lib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

// Delay rules. Browsers and FFmpeg's GIF demuxer show a frame whose stored
// delay is 0 or 1 hundredths (or that has no graphic control extension) for
// 10 hundredths, and every other delay as stored. DelayEx reports exactly
// that, so a converted video lasts as long as the GIF plays in a browser.
// The clamp limits below then only guard the frame-count arithmetic: 2 is the
// smallest delay DelayEx can report and 65535 the largest a GIF can store, so
// neither changes any real delay.
int GIFDelayExp = 10;
int GIFMinimumDelay = 2;
int GIFMaximumDelay = 65535;

namespace {

// A logical screen beyond this many pixels is refused: the compositor keeps a
// canvas, a mask and a scaled copy of that size per task.
constexpr int64_t kMaxScreenPixels = int64_t(1) << 26;   // 8192 x 8192
// All decoded frames together (one byte per pixel, plus masks).
constexpr int64_t kMaxDecodedPixels = int64_t(1) << 30;

std::string GifErrorText(int Code)
{
    const char* text = GifErrorString(Code);
    return text ? text : "unknown error";
}

class TGifFile {
public:
    explicit TGifFile(GifFileType* Gif) : FGif(Gif) {}
    ~TGifFile()
    {
        if (FGif) {
            int ignored = 0;
            DGifCloseFile(FGif, &ignored);
        }
    }
    GifFileType* operator->() const { return FGif; }
    GifFileType* get() const { return FGif; }

private:
    GifFileType* FGif;
};

// 256 entries, so every index a frame may hold has a colour.
QList<QRgb> ColorTable(const ColorMapObject* Map)
{
    QList<QRgb> table(256, qRgb(0, 0, 0));
    if (Map && Map->Colors) {
        const int n = std::min(Map->ColorCount, 256);
        for (int i = 0; i < n; ++i)
            table[i] = qRgb(Map->Colors[i].Red, Map->Colors[i].Green, Map->Colors[i].Blue);
    } else {
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(i, i, i);
    }
    return table;
}

// giflib reading from a file held in memory.
struct TMemoryInput {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
};

int ReadMemory(GifFileType* Gif, GifByteType* Buffer, int Length)
{
    auto* in = static_cast<TMemoryInput*>(Gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(Length, 0)), in->Size - in->Pos);
    std::memcpy(Buffer, in->Data + in->Pos, n);
    in->Pos += n;
    return static_cast<int>(n);
}

// One frame whose pixels are decoded after the file was read through: the
// file's header (logical screen and global palette), the frame's image
// descriptor up to its last data block, and what to decode them into.
struct TPendingFrame {
    TBitmap* Bitmap = nullptr;                  // the frame's pixels, sized already; nullptr: none kept
    std::unique_ptr<TBitmap>* MaskSlot = nullptr;   // where the frame's mask goes
    int TransparentIndex = -1;                  // -1: no mask
    int Number = 0;             // 1-based, for the error text
    size_t DescStart = 0;       // offset of the image descriptor (0x2C)
    size_t DataEnd = 0;         // offset after the data's block terminator
    int FrameWidth = 0, FrameHeight = 0;
    bool Interlaced = false;
    std::string Error;          // giflib's text when decoding failed
};

// Decodes one frame on its own: a small GIF of the file's header, the
// frame's descriptor and data and a trailer goes through giflib, so frames
// can be decoded side by side. Fills the frame's bitmap (and mask).
void DecodePendingFrame(const std::vector<uint8_t>& File, size_t HeaderEnd, TPendingFrame& P)
{
    std::vector<uint8_t> mini;
    mini.reserve(HeaderEnd + (P.DataEnd - P.DescStart) + 1);
    mini.insert(mini.end(), File.begin(), File.begin() + static_cast<std::ptrdiff_t>(HeaderEnd));
    mini.insert(mini.end(), File.begin() + static_cast<std::ptrdiff_t>(P.DescStart),
                File.begin() + static_cast<std::ptrdiff_t>(P.DataEnd));
    mini.push_back(0x3B);
    TMemoryInput in{mini.data(), mini.size(), 0};
    int code = 0;
    TGifFile gif(DGifOpen(&in, ReadMemory, &code));
    if (!gif.get()) {
        P.Error = GifErrorText(code);
        return;
    }
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE
        || DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        P.Error = GifErrorText(gif->Error);
        return;
    }
    TBitmap* bitmap = P.Bitmap;
    const int fw = P.FrameWidth, fh = P.FrameHeight;
    const int vw = bitmap ? bitmap->Width() : 0;
    const int vh = bitmap ? bitmap->Height() : 0;
    std::vector<GifPixelType> line(static_cast<size_t>(fw));
    static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    const int passes = P.Interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = P.Interlaced ? starts[pass] : 0;
        const int step = P.Interlaced ? steps[pass] : 1;
        for (int y = start; y < fh; y += step) {
            if (DGifGetLine(gif.get(), line.data(), fw) == GIF_ERROR) {
                P.Error = GifErrorText(gif->Error);
                return;
            }
            if (y < vh && vw > 0)
                std::memcpy(bitmap->ScanLine(y), line.data(), static_cast<size_t>(vw));
        }
    }
    if (bitmap && P.TransparentIndex >= 0) {
        *P.MaskSlot = std::make_unique<TBitmap>(vw, vh, pf1bit, false);
        TBitmap* mask = P.MaskSlot->get();
        const int ti = P.TransparentIndex;
        for (int y = 0; y < vh; ++y) {
            const uint8_t* src = bitmap->ScanLine(y);
            uint8_t* m = mask->ScanLine(y);
            for (int x = 0; x < vw; ++x)
                m[x] = src[x] == ti ? 1 : 0;
        }
    }
}

// Decodes the frames on a few threads; returns the index in Frames of the
// first frame (in file order) that failed, -1 when all were decoded.
int DecodePendingFrames(const std::vector<uint8_t>& File, size_t HeaderEnd, std::vector<TPendingFrame>& Frames)
{
    const size_t n = Frames.size();
    const size_t threads = std::min<size_t>(n, std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < n; i = next++) {
            try {
                DecodePendingFrame(File, HeaderEnd, Frames[i]);
            } catch (const std::exception& e) {   // no memory for the mask
                Frames[i].Error = e.what();
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones started (and this one) do the rest
        }
    }
    work();
    for (std::thread& t : pool)
        t.join();
    for (size_t i = 0; i < n; ++i)
        if (!Frames[i].Error.empty())
            return static_cast<int>(i);
    return -1;
}

} // namespace

uint16_t TGIFSubImage::GetBounds(int Index) const
{
    switch (Index) {
    case 1: return static_cast<uint16_t>(FLeft);
    case 2: return static_cast<uint16_t>(FTop);
    case 3: return static_cast<uint16_t>(FWidth);
    case 4: return static_cast<uint16_t>(FHeight);
    default: return 0;
    }
}

TBitmap* TGIFSubImage::GetBitmap()
{
    return FBitmap.get();
}

TGIFImage::TGIFImage() = default;
TGIFImage::~TGIFImage() = default;

void TGIFImage::Clear()
{
    StopPainting();
    FFrames.clear();
    FWidth = FHeight = 0;
    FBackgroundColor = 0;
    FBackgroundIndex = 0;
    FLoopCount = -1;
}

void TGIFImage::LoadFromFile(const std::string& FileName)
{
    Clear();
    const std::string where = ":\n" + FileName;
    if (!FileExists(FileName))
        RaiseError("Cannot open the GIF file" + where);

    if (ImageType(FileName) != IMAGE_TYPE_GIF)
        RaiseError(GetFileSize(FileName) < 0 ? "Cannot read the GIF file" + where : "Not a GIF file" + where);

    // The whole file is read first; frames are then found one after the
    // other and their pixels decoded side by side at the end.
    std::vector<uint8_t> bytes;
    {
        std::FILE* f = std::fopen(FileName.c_str(), "rb");
        if (!f)
            RaiseError("Cannot open the GIF file" + where);
        const int64_t size = GetFileSize(FileName);
        if (size > 0)
            bytes.resize(static_cast<size_t>(size));
        const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        if (got != bytes.size())
            RaiseError("Cannot read the GIF file" + where);
    }
    TMemoryInput input{bytes.data(), bytes.size(), 0};
    int code = 0;
    TGifFile gif(DGifOpen(&input, ReadMemory, &code));
    if (!gif.get()) {
        if (code == D_GIF_ERR_NOT_GIF_FILE)
            RaiseError("Not a GIF file" + where);
        if (code == D_GIF_ERR_OPEN_FAILED)
            RaiseError("Cannot open the GIF file" + where);
        RaiseError("Cannot read the GIF file (" + GifErrorText(code) + ")" + where);
    }

    const int sw = gif->SWidth, sh = gif->SHeight;
    if (sw <= 0 || sh <= 0)
        RaiseError("The GIF file has no logical screen size" + where);
    if (int64_t(sw) * sh > kMaxScreenPixels)
        RaiseError("The GIF picture is too large (" + std::to_string(sw) + "x" + std::to_string(sh) + ")" + where);

    TColor background = 0;
    if (gif->SColorMap && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        background = TColor(c.Red) | (TColor(c.Green) << 8) | (TColor(c.Blue) << 16);
    }

    const size_t headerEnd = input.Pos;   // logical screen and global palette
    std::vector<TPendingFrame> pending;
    std::vector<std::unique_ptr<TGIFSubImage>> frames;
    int loopCount = -1;
    int64_t decoded = 0;
    // Graphic control of the next frame.
    bool haveGcb = false;
    GraphicsControlBlock gcb{};

    auto damaged = [&](const std::string& what) {
        RaiseError("The GIF file is damaged or cut off (" + what + ", frame " + std::to_string(frames.size() + 1)
                   + ": " + GifErrorText(gif->Error) + ")" + where);
    };
    // Passes over a frame's raster data blocks (decoded later, or empty).
    auto skipRaster = [&]() {
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR)
            damaged("image data");
        while (block) {
            if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR)
                damaged("image data");
        }
    };

    // A damaged frame found while decoding is reported before any damage
    // found later in the file, as reading the file in order would.
    auto decodeOrRaise = [&] {
        const int bad = DecodePendingFrames(bytes, headerEnd, pending);
        if (bad >= 0)
            RaiseError("The GIF file is damaged or cut off (image data, frame "
                       + std::to_string(pending[static_cast<size_t>(bad)].Number) + ": "
                       + pending[static_cast<size_t>(bad)].Error + ")" + where);
        pending.clear();
    };

    bool done = false;
    try {
    while (!done) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            // A file that ends right after a complete frame without its
            // trailer, or has junk there, still holds every frame: browsers
            // show them, so do we.
            if ((gif->Error == D_GIF_ERR_READ_FAILED || gif->Error == D_GIF_ERR_WRONG_RECORD) && !frames.empty())
                break;
            damaged("record");
        }
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE: {
            const size_t descStart = input.Pos - 1;
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
                damaged("image descriptor");
            const GifImageDesc& desc = gif->Image;
            auto frame = std::make_unique<TGIFSubImage>();
            const int fw = desc.Width, fh = desc.Height, fl = desc.Left, ft = desc.Top;
            // A frame keeps its own geometry, also where it reaches beyond the
            // logical screen (the drawing primitives clip), so a frame wholly
            // outside still takes its time. Only a frame too large to hold is
            // cut to its part on the screen.
            const bool cut = int64_t(fw) * fh > kMaxScreenPixels;
            const int vw = cut ? std::max(0, std::min(fw, sw - fl)) : fw;
            const int vh = cut ? std::max(0, std::min(fh, sh - ft)) : fh;
            frame->FLeft = fl;
            frame->FTop = ft;
            frame->FWidth = vw;
            frame->FHeight = vh;
            frame->FInterlaced = desc.Interlace;
            if (haveGcb) {
                frame->FHasGraphicControl = true;
                frame->FDelay = gcb.DelayTime;
                frame->FDisposal = gcb.DisposalMode >= 0 && gcb.DisposalMode <= 3 ? gcb.DisposalMode : 0;
                frame->FTransparentIndex = gcb.TransparentColor;
                frame->FTransparent = gcb.TransparentColor >= 0;
            }
            haveGcb = false;

            if (fw <= 0 || fh <= 0) {
                // No pixels: skip the (empty) raster data.
                skipRaster();
            } else {
                if (vw > 0 && vh > 0) {
                    decoded += int64_t(vw) * vh * (frame->FTransparent ? 2 : 1);
                    if (decoded > kMaxDecodedPixels)
                        RaiseError("The GIF file is too large to decode" + where);
                    frame->FBitmap = std::make_unique<TBitmap>(vw, vh, pf8bit, false);
                    frame->FBitmap->Image().setColorTable(
                        ColorTable(desc.ColorMap ? desc.ColorMap : gif->SColorMap));
                }
                // The data blocks are only passed over here; the pixels are
                // decoded with the other frames at the end.
                skipRaster();
                TPendingFrame p;
                p.Bitmap = frame->FBitmap.get();
                p.MaskSlot = &frame->FMask;
                p.TransparentIndex = frame->FTransparent ? frame->FTransparentIndex : -1;
                p.Number = static_cast<int>(frames.size()) + 1;
                p.DescStart = descStart;
                p.DataEnd = input.Pos;
                p.FrameWidth = fw;
                p.FrameHeight = fh;
                p.Interlaced = desc.Interlace;
                pending.push_back(p);
            }
            frames.push_back(std::move(frame));
            break;
        }
        case EXTENSION_RECORD_TYPE: {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &extCode, &ext) == GIF_ERROR)
                damaged("extension");
            bool first = true, netscape = false;
            while (ext) {
                if (extCode == GRAPHICS_EXT_FUNC_CODE && first) {
                    haveGcb = DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK;
                } else if (extCode == APPLICATION_EXT_FUNC_CODE) {
                    if (first)
                        netscape = ext[0] >= 11 && (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0
                                                    || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0);
                    else if (netscape && ext[0] >= 3 && ext[1] == 1)
                        loopCount = ext[2] | (ext[3] << 8);
                }
                first = false;
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR)
                    damaged("extension");
            }
            break;
        }
        case TERMINATE_RECORD_TYPE:
            done = true;
            break;
        default:
            damaged("record");
        }
    }
    } catch (...) {
        decodeOrRaise();   // an earlier frame's damage first
        throw;
    }
    decodeOrRaise();

    if (frames.empty())
        RaiseError("The GIF file holds no picture" + where);

    FWidth = sw;
    FHeight = sh;
    FBackgroundColor = background;
    FBackgroundIndex = gif->SBackGroundColor;
    FLoopCount = loopCount;
    FFrames = std::move(frames);
}
