#include "GIFImage.h"

#include "Qelfunction.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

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

    int code = 0;
    TGifFile gif(DGifOpenFileName(FileName.c_str(), &code));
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

    std::vector<std::unique_ptr<TGIFSubImage>> frames;
    int loopCount = -1;
    int64_t decoded = 0;
    // Graphic control of the next frame.
    bool haveGcb = false;
    GraphicsControlBlock gcb{};
    std::vector<GifPixelType> line;

    auto damaged = [&](const std::string& what) {
        RaiseError("The GIF file is damaged or cut off (" + what + ", frame " + std::to_string(frames.size() + 1)
                   + ": " + GifErrorText(gif->Error) + ")" + where);
    };

    bool done = false;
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
                int codeSize = 0;
                GifByteType* block = nullptr;
                if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR)
                    damaged("image data");
                while (block) {
                    if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR)
                        damaged("image data");
                }
            } else {
                if (vw > 0 && vh > 0) {
                    decoded += int64_t(vw) * vh * (frame->FTransparent ? 2 : 1);
                    if (decoded > kMaxDecodedPixels)
                        RaiseError("The GIF file is too large to decode" + where);
                    frame->FBitmap = std::make_unique<TBitmap>(vw, vh, pf8bit, false);
                    frame->FBitmap->Image().setColorTable(
                        ColorTable(desc.ColorMap ? desc.ColorMap : gif->SColorMap));
                }
                line.resize(static_cast<size_t>(fw));
                static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
                const int passes = desc.Interlace ? 4 : 1;
                for (int pass = 0; pass < passes; ++pass) {
                    const int start = desc.Interlace ? starts[pass] : 0;
                    const int step = desc.Interlace ? steps[pass] : 1;
                    for (int y = start; y < fh; y += step) {
                        if (DGifGetLine(gif.get(), line.data(), fw) == GIF_ERROR)
                            damaged("image data");
                        if (y < vh && vw > 0)
                            std::memcpy(frame->FBitmap->ScanLine(y), line.data(), static_cast<size_t>(vw));
                    }
                }
                if (frame->FBitmap && frame->FTransparent) {
                    frame->FMask = std::make_unique<TBitmap>(vw, vh, pf1bit, false);
                    const int ti = frame->FTransparentIndex;
                    for (int y = 0; y < vh; ++y) {
                        const uint8_t* src = frame->FBitmap->ScanLine(y);
                        uint8_t* m = frame->FMask->ScanLine(y);
                        for (int x = 0; x < vw; ++x)
                            m[x] = src[x] == ti ? 1 : 0;
                    }
                }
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

    if (frames.empty())
        RaiseError("The GIF file holds no picture" + where);

    FWidth = sw;
    FHeight = sh;
    FBackgroundColor = background;
    FBackgroundIndex = gif->SBackGroundColor;
    FLoopCount = loopCount;
    FFrames = std::move(frames);
}
