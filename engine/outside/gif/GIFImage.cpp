#include "GIFImage.h"

#include "Qelfunction.h"

#include <gif_lib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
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

// A logical screen beyond this many pixels is refused when the file is
// opened, before anything is decoded: every picture of that size a task
// holds (the canvas and its mask, the scaled frame, the encoder's reference
// pictures, the pictures of a sequence in flight) takes 1 to 12 bytes a
// pixel, and a task must stay well within 1.5 GB. 4096 x 4096, 8192 x 2048.
constexpr int64_t kMaxScreenPixels = int64_t(1) << 24;
// All decoded frames together (one byte per pixel, plus masks), for a file
// loaded with every frame's pixels at once (the preview, the frames
// command, which holds eight pictures of the screen besides): 256 MiB.
constexpr int64_t kMaxDecodedPixels = int64_t(1) << 28;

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

// Reads Length bytes at Offset of an open file into Out; false when the
// file does not hold them.
bool ReadAt(int Fd, size_t Offset, uint8_t* Out, size_t Length)
{
    size_t got = 0;
    while (got < Length) {
        const ssize_t n = ::pread(Fd, Out + got, Length - got, static_cast<off_t>(Offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The bytes of a GIF as giflib and the loader read them, from Pos on: held
// in memory, or read from an open file through a small window (so that a
// layout never holds the whole file).
class TGifInput {
public:
    TGifInput(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size), FWindowLength(Size) {}
    TGifInput(int Fd, size_t Size) : FFd(Fd), FSize(Size), FWindow(size_t(1) << 16) {}
    size_t Size() const { return FSize; }
    // Copies up to Length bytes from Pos on and moves Pos past them; how many.
    size_t Read(uint8_t* Out, size_t Length)
    {
        size_t done = 0;
        while (done < Length && Pos < FSize) {
            const uint8_t* at = Window(Pos);
            if (!at)
                break;
            const size_t n = std::min({Length - done, FSize - Pos, FWindowStart + FWindowLength - Pos});
            std::memcpy(Out + done, at, n);
            done += n;
            Pos += n;
        }
        return done;
    }
    // The byte at P; false beyond the end or when the file cannot give it.
    bool ByteAt(size_t P, uint8_t& B)
    {
        const uint8_t* at = P < FSize ? Window(P) : nullptr;
        if (at)
            B = *at;
        return at != nullptr;
    }
    size_t Pos = 0;

private:
    // Where the byte at P (< FSize) is, reading the window there when needed.
    const uint8_t* Window(size_t P)
    {
        if (FData)
            return FData + P;   // the window is the whole file
        if (P < FWindowStart || P >= FWindowStart + FWindowLength) {
            const size_t length = std::min(FWindow.size(), FSize - P);
            FWindowStart = P;
            FWindowLength = ReadAt(FFd, P, FWindow.data(), length) ? length : 0;
            if (FWindowLength == 0)
                return nullptr;
        }
        return FWindow.data() + (P - FWindowStart);
    }

    const uint8_t* FData = nullptr;
    int FFd = -1;
    size_t FSize = 0;
    std::vector<uint8_t> FWindow;
    size_t FWindowStart = 0, FWindowLength = 0;
};

int ReadInput(GifFileType* Gif, GifByteType* Buffer, int Length)
{
    auto* in = static_cast<TGifInput*>(Gif->UserData);
    return static_cast<int>(in->Read(Buffer, static_cast<size_t>(std::max(Length, 0))));
}

// Where one frame's data lies and how it is laid out.
struct TFrameLayout {
    size_t DescStart = 0, CodeStart = 0, DataEnd = 0;
    int Width = 0, Height = 0;
    bool Interlaced = false;
    bool Wide = false;
};

const int kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};

// A frame's data as a GIF of its own, Mini: the file's header (logical
// screen and global palette, HeaderEnd bytes), the frame's descriptor and
// data, and a trailer, so that frames can be decoded side by side. The
// layout of the frame within Mini.
TFrameLayout MiniLayout(size_t HeaderEnd, const TFrameLayout& F)
{
    TFrameLayout m = F;
    m.DescStart = HeaderEnd;
    m.CodeStart = HeaderEnd + (F.CodeStart - F.DescStart);
    m.DataEnd = HeaderEnd + (F.DataEnd - F.DescStart);
    return m;
}

// Decodes one frame of a mini GIF (see MiniLayout) through giflib. Row(y,
// line) receives every row. The error text, empty when whole.
std::string DecodeGiflibRows(const std::vector<uint8_t>& Mini, const TFrameLayout& F,
                             const std::function<void(int, const uint8_t*)>& Row)
{
    TGifInput in(Mini.data(), Mini.size());
    int code = 0;
    TGifFile gif(DGifOpen(&in, ReadInput, &code));
    if (!gif.get())
        return GifErrorText(code);
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE
        || DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return GifErrorText(gif->Error);
    const int fw = F.Width, fh = F.Height;
    std::vector<GifPixelType> line(static_cast<size_t>(fw));
    const int passes = F.Interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = F.Interlaced ? kPassStart[pass] : 0;
        const int step = F.Interlaced ? kPassStep[pass] : 1;
        for (int y = start; y < fh; y += step) {
            if (DGifGetLine(gif.get(), line.data(), fw) == GIF_ERROR)
                return GifErrorText(gif->Error);
            Row(y, line.data());
        }
    }
    return std::string();
}

// Decodes one frame whose LZW minimum code size is 9 to 12, which giflib
// refuses and browsers read: codes of up to 12 bits (13 for a minimum of
// 12, whose table never grows), literal codes taken modulo 256 as pixels.
std::string DecodeWideRows(const std::vector<uint8_t>& File, const TFrameLayout& F,
                           const std::function<void(int, const uint8_t*)>& Row)
{
    const uint8_t* data = File.data();
    size_t pos = F.CodeStart;
    const size_t end = std::min(F.DataEnd, File.size());
    const int minSize = data[pos++];
    if (minSize < 2 || minSize > 12)
        return GifErrorText(D_GIF_ERR_IMAGE_DEFECT);
    size_t blockLeft = 0;
    auto nextByte = [&](uint32_t& B) {
        while (blockLeft == 0) {
            if (pos >= end || data[pos] == 0)
                return false;
            blockLeft = data[pos++];
        }
        if (pos >= end)
            return false;
        B = data[pos++];
        --blockLeft;
        return true;
    };
    constexpr int kTable = 4096;          // codes the table may hold
    constexpr int kCodes = 8192;          // every code a 13-bit width can name
    std::vector<uint16_t> prefix(kCodes, 0);
    std::vector<uint8_t> suffix(kCodes, 0), stack(kCodes + 1, 0);
    const int clear = 1 << minSize, eoi = clear + 1;
    for (int i = 0; i < clear; ++i)
        suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    int width = minSize + 1, next = clear + 2, old = -1;
    uint8_t first = 0;
    uint32_t bits = 0;
    int nbits = 0;

    const int fw = F.Width, fh = F.Height;
    std::vector<uint8_t> line(static_cast<size_t>(fw));
    int x = 0, rowsDone = 0, pass = 0, y = 0;
    auto rowOf = [&]() {   // the frame row the current line fills
        if (!F.Interlaced)
            return rowsDone;
        return y;
    };
    auto advanceRow = [&] {
        ++rowsDone;
        if (!F.Interlaced)
            return;
        y += kPassStep[pass];
        while (y >= fh && pass < 3) {
            ++pass;
            y = kPassStart[pass];
        }
    };
    auto put = [&](uint8_t Pixel) {
        line[static_cast<size_t>(x++)] = Pixel;
        if (x == fw) {
            Row(rowOf(), line.data());
            x = 0;
            advanceRow();
        }
        return rowsDone < fh;
    };
    for (;;) {
        while (nbits < width) {
            uint32_t b = 0;
            if (!nextByte(b))
                return GifErrorText(D_GIF_ERR_READ_FAILED);
            bits |= b << nbits;
            nbits += 8;
        }
        int code = static_cast<int>(bits & ((1u << width) - 1));
        bits >>= width;
        nbits -= width;
        if (code == clear) {
            width = minSize + 1;
            next = clear + 2;
            old = -1;
            continue;
        }
        if (code == eoi)
            return GifErrorText(D_GIF_ERR_EOF_TOO_SOON);
        if (old < 0) {
            if (code > clear)
                return GifErrorText(D_GIF_ERR_IMAGE_DEFECT);
            first = suffix[static_cast<size_t>(code)];
            old = code;
            if (!put(first))
                return std::string();
            continue;
        }
        const int incode = code;
        int sp = 0;
        if (code >= next) {
            if (code > next)
                return GifErrorText(D_GIF_ERR_IMAGE_DEFECT);
            stack[static_cast<size_t>(sp++)] = first;
            code = old;
        }
        while (code > eoi) {
            stack[static_cast<size_t>(sp++)] = suffix[static_cast<size_t>(code)];
            code = prefix[static_cast<size_t>(code)];
            if (sp >= kCodes)
                return GifErrorText(D_GIF_ERR_IMAGE_DEFECT);
        }
        first = suffix[static_cast<size_t>(code)];
        stack[static_cast<size_t>(sp++)] = first;
        if (next < kTable) {
            prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(old);
            suffix[static_cast<size_t>(next)] = first;
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        old = incode;
        while (sp > 0)
            if (!put(stack[static_cast<size_t>(--sp)]))
                return std::string();
    }
}

// Decodes a frame of a file held in memory; see DecodeGiflibRows.
std::string DecodeFrameRows(const std::vector<uint8_t>& File, size_t HeaderEnd, const TFrameLayout& F,
                            const std::function<void(int, const uint8_t*)>& Row)
{
    try {
        if (F.Wide)
            return DecodeWideRows(File, F, Row);
        std::vector<uint8_t> mini;
        mini.reserve(HeaderEnd + (F.DataEnd - F.DescStart) + 1);
        mini.insert(mini.end(), File.begin(), File.begin() + static_cast<std::ptrdiff_t>(HeaderEnd));
        mini.insert(mini.end(), File.begin() + static_cast<std::ptrdiff_t>(F.DescStart),
                    File.begin() + static_cast<std::ptrdiff_t>(F.DataEnd));
        mini.push_back(0x3B);
        return DecodeGiflibRows(mini, MiniLayout(HeaderEnd, F), Row);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}

// Decodes a frame of an open file whose header (logical screen and global
// palette) is Header: its data is read into a mini GIF (see MiniLayout),
// in a buffer that stays with the thread for its next frame.
std::string DecodeFileFrameRows(int Fd, const std::vector<uint8_t>& Header, const TFrameLayout& F,
                                const std::function<void(int, const uint8_t*)>& Row)
{
    thread_local std::vector<uint8_t> mini;
    try {
        const size_t headerEnd = Header.size(), length = F.DataEnd - F.DescStart;
        if (mini.size() < headerEnd + length + 1)
            mini.resize(headerEnd + length + 1);
        std::memcpy(mini.data(), Header.data(), headerEnd);
        if (!ReadAt(Fd, F.DescStart, mini.data() + headerEnd, length))   // changed since it was loaded
            return GifErrorText(D_GIF_ERR_READ_FAILED);
        mini[headerEnd + length] = 0x3B;
        const TFrameLayout inMini = MiniLayout(headerEnd, F);
        return F.Wide ? DecodeWideRows(mini, inMini, Row) : DecodeGiflibRows(mini, inMini, Row);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}

// One frame whose pixels are decoded after the file was read through.
struct TPendingFrame {
    TBitmap* Bitmap = nullptr;                  // the frame's pixels, sized already; nullptr: none kept
    std::unique_ptr<TBitmap>* MaskSlot = nullptr;   // where the frame's mask goes
    int TransparentIndex = -1;                  // -1: no mask
    int Number = 0;             // 1-based, for the error text
    TFrameLayout Layout;
    std::string Error;          // the decoder's text when decoding failed
};

using TRowSink = std::function<void(int, const uint8_t*)>;

// Fills a frame's bitmap (cut to its size) from the rows Decode hands out,
// and builds its mask.
std::string DecodeIntoBitmap(const std::function<std::string(const TRowSink&)>& Decode, TBitmap* Bitmap,
                             int TransparentIndex, std::unique_ptr<TBitmap>* MaskSlot)
{
    const int vw = Bitmap ? Bitmap->Width() : 0;
    const int vh = Bitmap ? Bitmap->Height() : 0;
    std::string error = Decode([&](int Y, const uint8_t* Line) {
        if (Y < vh && vw > 0)
            std::memcpy(Bitmap->ScanLine(Y), Line, static_cast<size_t>(vw));
    });
    if (!error.empty() || !Bitmap || TransparentIndex < 0)
        return error;
    *MaskSlot = std::make_unique<TBitmap>(vw, vh, pf1bit, false);
    TBitmap* mask = MaskSlot->get();
    for (int y = 0; y < vh; ++y) {
        const uint8_t* src = Bitmap->ScanLine(y);
        uint8_t* m = mask->ScanLine(y);
        for (int x = 0; x < vw; ++x)
            m[x] = src[x] == TransparentIndex ? 1 : 0;
    }
    return std::string();
}

// Decodes the frames on a few threads, each through Decode; returns the
// index in Frames of the first frame (in file order) that failed, -1 when
// all were decoded.
int DecodePendingFrames(const std::function<std::string(const TFrameLayout&, const TRowSink&)>& Decode,
                        std::vector<TPendingFrame>& Frames)
{
    const size_t n = Frames.size();
    const size_t threads = std::min<size_t>(n, std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < n; i = next++) {
            TPendingFrame& p = Frames[i];
            try {
                p.Error = DecodeIntoBitmap([&](const TRowSink& Row) { return Decode(p.Layout, Row); }, p.Bitmap,
                                           p.TransparentIndex, p.MaskSlot);
            } catch (const std::exception& e) {   // no memory for the mask
                p.Error = e.what();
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
    std::lock_guard<std::mutex> g(FLock);
    if (!FBitmap && FOwner && FOwner->FFile >= 0 && FWidth > 0 && FHeight > 0) {
        // A layout's frame: decoded now, and kept while the picture lives.
        auto bitmap = std::make_unique<TBitmap>(FWidth, FHeight, pf8bit, false);
        bitmap->Image().setColorTable(FColors);
        std::unique_ptr<TBitmap> mask;
        const std::string error = DecodeIntoBitmap([&](const TRowSink& Row) { return FOwner->DecodeRows(*this, Row); },
                                                   bitmap.get(), FTransparent ? FTransparentIndex : -1, &mask);
        if (!error.empty())
            FOwner->RaiseDamaged(FIndex, error);
        FMask = std::move(mask);
        FBitmap = std::move(bitmap);
    }
    return FBitmap.get();
}

TGIFImage::TGIFImage() = default;

TGIFImage::~TGIFImage()
{
    if (FFile >= 0)
        ::close(FFile);
}

void TGIFImage::Clear()
{
    StopPainting();
    FFrames.clear();
    if (FFile >= 0)
        ::close(FFile);
    FFile = -1;
    FHeader.clear();
    FHeader.shrink_to_fit();
    FFileName.clear();
    FWidth = FHeight = 0;
    FBackgroundColor = 0;
    FBackgroundIndex = 0;
    FLoopCount = -1;
}

void TGIFImage::RaiseDamaged(int Index, const std::string& Why) const
{
    RaiseError("The GIF file is damaged or cut off (image data, frame " + std::to_string(Index + 1) + ": " + Why
               + "):\n" + FFileName);
}

std::string TGIFImage::DecodeRows(const TGIFSubImage& Frame,
                                  const std::function<void(int Y, const uint8_t* Line)>& Row) const
{
    const TGIFSubImage::TData& d = Frame.FData;
    const TFrameLayout layout{d.DescStart, d.CodeStart, d.DataEnd, d.FileWidth, d.FileHeight, Frame.FInterlaced,
                              d.Wide};
    return DecodeFileFrameRows(FFile, FHeader, layout, Row);
}

void TGIFImage::DecodeFrame(int Index, TGIFFramePixels& Out) const
{
    const TGIFSubImage& s = *FFrames.at(static_cast<size_t>(Index));
    Out.Index = Index;
    const int l = std::max(s.FLeft, 0), t = std::max(s.FTop, 0);
    const int r = std::min(s.FLeft + s.FWidth, FWidth), b = std::min(s.FTop + s.FHeight, FHeight);
    Out.Rect = r > l && b > t && s.FWidth > 0 && s.FHeight > 0 ? TRect{l, t, r, b} : TRect{};
    const int w = Out.Rect.Width(), h = Out.Rect.Height();
    Out.Indices.resize(Out.Rect.IsEmpty() ? 0 : static_cast<size_t>(w) * static_cast<size_t>(h));
    if (s.FData.FileWidth <= 0 || s.FData.FileHeight <= 0)
        return;   // no pixels in the file at all
    auto copyRow = [&](int Y, const uint8_t* Line) {
        const int sy = s.FTop + Y;
        if (Out.Rect.IsEmpty() || sy < Out.Rect.Top || sy >= Out.Rect.Bottom)
            return;
        std::memcpy(Out.Indices.data() + static_cast<size_t>(sy - Out.Rect.Top) * static_cast<size_t>(w),
                    Line + (Out.Rect.Left - s.FLeft), static_cast<size_t>(w));
    };
    if (FFile < 0) {   // every frame decoded already
        const TBitmap* bmp = s.FBitmap.get();
        for (int y = 0; bmp && y < bmp->Height(); ++y)
            copyRow(y, bmp->ScanLine(y));
        return;
    }
    // An off-screen frame is still decoded: its damage is reported like any other.
    const std::string error = DecodeRows(s, copyRow);
    if (!error.empty())
        RaiseDamaged(Index, error);
}

void TGIFImage::LoadFromFile(const std::string& FileName, TGIFLoadMode Mode)
{
    Clear();
    const std::string where = ":\n" + FileName;
    if (!FileExists(FileName))
        RaiseError("Cannot open the GIF file" + where);

    if (ImageType(FileName) != IMAGE_TYPE_GIF)
        RaiseError(GetFileSize(FileName) < 0 ? "Cannot read the GIF file" + where : "Not a GIF file" + where);

    // Every frame at once: the whole file is read first; frames are then
    // found one after the other and their pixels decoded side by side at the
    // end. A layout is read through a small window of the open file, which
    // it keeps for reading its frames later.
    struct TFd {
        int Fd;
        ~TFd()
        {
            if (Fd >= 0)
                ::close(Fd);
        }
    } file{::open(FileName.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.Fd < 0)
        RaiseError("Cannot open the GIF file" + where);
    const bool layoutOnly = Mode == TGIFLoadMode::Layout;
    std::vector<uint8_t> bytes;
    size_t fileSize = 0;
    {
        struct stat st {};
        if (::fstat(file.Fd, &st) != 0)
            RaiseError("Cannot read the GIF file" + where);
        fileSize = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
        if (!layoutOnly)
            bytes.resize(fileSize);
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(file.Fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got != bytes.size())
            RaiseError("Cannot read the GIF file" + where);
    }
    TGifInput input = layoutOnly ? TGifInput(file.Fd, fileSize) : TGifInput(bytes.data(), bytes.size());
    int code = 0;
    TGifFile gif(DGifOpen(&input, ReadInput, &code));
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
        RaiseError("The GIF picture is too large (" + std::to_string(sw) + "x" + std::to_string(sh)
                   + "): this program takes GIFs of up to " + std::to_string(kMaxScreenPixels)
                   + " pixels (4096 x 4096, 8192 x 2048)" + where);

    TColor background = 0;
    if (gif->SColorMap && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        background = TColor(c.Red) | (TColor(c.Green) << 8) | (TColor(c.Blue) << 16);
    }

    const size_t headerEnd = input.Pos;   // logical screen and global palette
    // A layout's frames are decoded later from the file, after this header.
    std::vector<uint8_t> header;
    if (layoutOnly) {
        header.resize(headerEnd);
        if (!ReadAt(file.Fd, 0, header.data(), headerEnd))
            RaiseError("Cannot read the GIF file" + where);
    }
    const QList<QRgb> globalColors = ColorTable(gif->SColorMap);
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
    // Passes over the data blocks of a frame that giflib does not read.
    auto skipBlocks = [&]() {
        size_t pos = input.Pos;
        for (;;) {
            uint8_t len = 0;
            if (!input.ByteAt(pos++, len))
                RaiseError("The GIF file is damaged or cut off (image data, frame " + std::to_string(frames.size() + 1)
                           + ": " + GifErrorText(D_GIF_ERR_READ_FAILED) + ")" + where);
            if (len == 0)
                break;
            pos += len;
        }
        input.Pos = pos;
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
        const int bad = DecodePendingFrames(
            [&](const TFrameLayout& F, const TRowSink& Row) {
                return layoutOnly ? DecodeFileFrameRows(file.Fd, header, F, Row)
                                  : DecodeFrameRows(bytes, headerEnd, F, Row);
            },
            pending);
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
            // giflib refuses an LZW minimum code size above 8, which browsers
            // read up to 12: such a frame's data is passed over here and
            // decoded by our own decoder.
            bool wide = false;
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
                size_t codeAt = descStart + 10;
                uint8_t packed = 0, codeSize = 0;
                if (codeAt <= input.Size() && input.ByteAt(descStart + 9, packed) && (packed & 0x80))
                    codeAt += size_t(3) << ((packed & 7) + 1);
                wide = gif->Error == D_GIF_ERR_READ_FAILED && input.Pos == codeAt + 1 && input.ByteAt(codeAt, codeSize)
                       && codeSize > 8 && codeSize <= 12;
                if (!wide)
                    damaged("image descriptor");
            }
            const size_t codeStart = input.Pos - 1;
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

            frame->FColors = desc.ColorMap ? ColorTable(desc.ColorMap) : globalColors;
            frame->FIndex = static_cast<int>(frames.size());
            frame->FOwner = this;
            if (fw <= 0 || fh <= 0) {
                // No pixels: skip the (empty) raster data.
                if (wide)
                    skipBlocks();
                else
                    skipRaster();
            } else {
                if (vw > 0 && vh > 0 && !layoutOnly) {
                    decoded += int64_t(vw) * vh * (frame->FTransparent ? 2 : 1);
                    if (decoded > kMaxDecodedPixels) {
                        // Known from the layout alone: nothing is decoded
                        // to find it (nor for an earlier frame's damage).
                        pending.clear();
                        RaiseError("The GIF file is too large to decode at once (more than "
                                   + std::to_string(kMaxDecodedPixels >> 20) + " MiB of frames)" + where);
                    }
                    frame->FBitmap = std::make_unique<TBitmap>(vw, vh, pf8bit, false);
                    frame->FBitmap->Image().setColorTable(frame->FColors);
                }
                // The data blocks are only passed over here; the pixels are
                // decoded with the other frames at the end, or when asked for.
                if (wide)
                    skipBlocks();
                else
                    skipRaster();
                TFrameLayout layout{descStart, codeStart, input.Pos, fw, fh, desc.Interlace, wide};
                frame->FData = TGIFSubImage::TData{descStart, codeStart, input.Pos, fw, fh, wide};
                TPendingFrame p;
                p.Bitmap = frame->FBitmap.get();
                p.MaskSlot = &frame->FMask;
                p.TransparentIndex = frame->FTransparent ? frame->FTransparentIndex : -1;
                p.Number = static_cast<int>(frames.size()) + 1;
                p.Layout = layout;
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
    // A layout's frames are decoded when their pixels are asked for.
    if (!layoutOnly)
        decodeOrRaise();

    if (frames.empty())
        RaiseError("The GIF file holds no picture" + where);

    FWidth = sw;
    FHeight = sh;
    FBackgroundColor = background;
    FBackgroundIndex = gif->SBackGroundColor;
    FLoopCount = loopCount;
    FFrames = std::move(frames);
    FFileName = FileName;
    if (layoutOnly) {
        // Only the header stays in memory; the frames' data is read from the
        // file when they are decoded.
        FHeader = std::move(header);
        FFile = file.Fd;
        file.Fd = -1;
    }
}
