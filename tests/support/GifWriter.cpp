/*
 * Encodes a GifSpec into a GIF file image with giflib. WriteGifBytes does the encoding, with
 * AppendBytes as giflib's output, so everything lands in one byte vector in call order; WriteGif
 * then saves that vector. The order of calls is that of the format: screen, loop extension, then
 * for each frame its graphic control followed by its image. SolidFrame, Screen and BasicPalette
 * prepare the specs.
 */
#include "GifWriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// GIF colour tables hold a power of two of entries, from 2 to 256. Five colours therefore give a
// table of 8 whose last three are black, and colours past the 256th are left out. The caller frees
// the map.
ColorMapObject* MakeColorMap(const std::vector<uint32_t>& colours)
{
    int size = 2;
    while (size < static_cast<int>(colours.size()) && size < 256)
        size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    if (!map)
        return nullptr;
    for (int i = 0; i < size; ++i) {
        uint32_t c = i < static_cast<int>(colours.size()) ? colours[i] : 0;
        map->Colors[i].Red = (c >> 16) & 0xFF;
        map->Colors[i].Green = (c >> 8) & 0xFF;
        map->Colors[i].Blue = c & 0xFF;
    }
    return map;
}

// Reports the error and closes gif, which also releases it, so callers must not touch gif
// afterwards. It returns false in every case, so a failing step can return its result directly.
bool Fail(GifFileType* gif, std::string* error, const char* what, int code)
{
    if (error)
        *error = std::string(what) + ": " + (GifErrorString(code) ? GifErrorString(code) : "unknown");
    if (gif) {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
    }
    return false;
}

} // namespace

GifFrameSpec SolidFrame(int left, int top, int width, int height, uint8_t index,
                        int delay, int disposal, int transparentIndex)
{
    GifFrameSpec f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    // Zero or negative areas give no pixels: -2 x 3 would otherwise become a huge size_t.
    f.pixels.assign(static_cast<size_t>(std::max(0, width * height)), index);
    f.delay = delay;
    f.disposal = disposal;
    f.transparentIndex = transparentIndex;
    return f;
}

GifSpec Screen(int width, int height)
{
    GifSpec spec;
    spec.width = width;
    spec.height = height;
    spec.palette = BasicPalette();
    return spec;
}

std::vector<uint32_t> BasicPalette()
{
    return {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};
}

namespace {

// giflib calls this for its output; returning the full length tells it that everything was
// written.
int AppendBytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// giflib cannot write a frame without pixels (its LZW stream is only
// finished by the last EGifPutLine), so such a frame is written by hand: its
// image descriptor, the minimum code size and an empty data block list.
void AppendEmptyFrame(std::vector<uint8_t>& out, const GifFrameSpec& f)
{
    // GIF stores 16-bit numbers low byte first: 300 (0x012C) becomes 0x2C, 0x01.
    auto word = [&](int v) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    };
    out.push_back(0x2C);
    word(f.left);
    word(f.top);
    word(std::max(f.width, 0));
    word(std::max(f.height, 0));
    out.push_back(0);   // no local palette, not interlaced
    out.push_back(2);   // LZW minimum code size
    out.push_back(0);   // no data blocks
}

} // namespace

bool WriteGif(const std::string& path, const GifSpec& spec, std::string* error)
{
    // The image is complete in memory before the file is opened, so a failed encoding leaves an
    // existing file at path untouched.
    std::vector<uint8_t> bytes;
    if (!WriteGifBytes(bytes, spec, error))
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error)
            *error = "cannot create " + path;
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // can also report an error that appears only when buffered data is flushed.
    if (std::fclose(f) != 0 || !ok) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool WriteGifBytes(std::vector<uint8_t>& bytes, const GifSpec& spec, std::string* error)
{
    bytes.clear();
    int code = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendBytes, &code);
    if (!gif)
        return Fail(nullptr, error, "EGifOpen", code);
    // Selects the GIF89a signature, the version that defines the extension blocks written below.
    EGifSetGifVersion(gif, true);

    ColorMapObject* global = spec.palette.empty() ? nullptr : MakeColorMap(spec.palette);
    int rc = EGifPutScreenDesc(gif, spec.width, spec.height, 8, spec.backgroundIndex, global);
    // giflib keeps its own copy of the map, so ours can be freed before the result is checked.
    GifFreeMapObject(global);
    if (rc == GIF_ERROR)
        return Fail(gif, error, "EGifPutScreenDesc", gif->Error);

    if (spec.loopCount >= 0) {
        unsigned char app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // The sub-block is the identifier 1 and the count, low byte first: 300 gives 1, 0x2C,
        // 0x01. A count of 0 is written too and means endless; only negative counts leave the
        // extension out.
        unsigned char sub[] = {1, static_cast<unsigned char>(spec.loopCount & 0xFF),
                               static_cast<unsigned char>((spec.loopCount >> 8) & 0xFF)};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR
            || EGifPutExtensionBlock(gif, sizeof app, app) == GIF_ERROR
            || EGifPutExtensionBlock(gif, sizeof sub, sub) == GIF_ERROR
            || EGifPutExtensionTrailer(gif) == GIF_ERROR)
            return Fail(gif, error, "NETSCAPE2.0", gif->Error);
    }

    for (const GifFrameSpec& f : spec.frames) {
        if (f.graphicControl) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = f.disposal;
            gcb.UserInputFlag = false;
            gcb.DelayTime = f.delay;
            gcb.TransparentColor = f.transparentIndex >= 0 ? f.transparentIndex : NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            size_t len = EGifGCBToExtension(&gcb, ext);
            if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_ERROR)
                return Fail(gif, error, "EGifPutExtension", gif->Error);
        }
        if (f.width <= 0 || f.height <= 0) {
            // Appending behind giflib's back keeps the order right because the graphic control
            // above has already gone through AppendBytes into the same vector.
            AppendEmptyFrame(bytes, f);
            continue;
        }
        ColorMapObject* local = f.localPalette.empty() ? nullptr : MakeColorMap(f.localPalette);
        rc = EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
        GifFreeMapObject(local);
        if (rc == GIF_ERROR)
            return Fail(gif, error, "EGifPutImageDesc", gif->Error);

        // EGifPutLine takes a writable buffer while the spec is const, so each row is copied
        // first. f.pixels must hold at least width * height indexes.
        std::vector<GifPixelType> row(static_cast<size_t>(std::max(1, f.width)));
        auto putRow = [&](int y) {
            for (int x = 0; x < f.width; ++x)
                row[x] = f.pixels[static_cast<size_t>(y) * f.width + x];
            return EGifPutLine(gif, row.data(), f.width) != GIF_ERROR;
        };
        if (f.width > 0 && f.height > 0) {
            if (f.interlace) {
                // Interlaced rows must be handed over in the order they are stored. With a height
                // of 10 the passes send rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
                static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = starts[pass]; y < f.height; y += steps[pass])
                        if (!putRow(y))
                            return Fail(gif, error, "EGifPutLine", gif->Error);
            } else {
                for (int y = 0; y < f.height; ++y)
                    if (!putRow(y))
                        return Fail(gif, error, "EGifPutLine", gif->Error);
            }
        }
    }

    // Closing writes the GIF's end marker, so the image is complete only after this. Fail is not
    // used here, as it would close gif a second time.
    if (EGifCloseFile(gif, &code) == GIF_ERROR) {
        if (error)
            *error = std::string("EGifCloseFile: ") + (GifErrorString(code) ? GifErrorString(code) : "unknown");
        return false;
    }
    return true;
}
