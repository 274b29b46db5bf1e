/*
 * Reads animated files back into a TAnimation and compares single pictures. WebP is decoded
 * in-process by libwebp, which gives pictures, timing and play count together; for APNG the chunks
 * are walked here for size, plays and delays while the ffmpeg command supplies the pixels; video
 * with transparency gets its pixels from ffmpeg and its size and frame rate from the caller. Each
 * reader reports failure through Error and sets Ok at its end, from having at least one picture.
 * All pictures are Format_ARGB32, the layout ComparePictures converts to.
 */
#include "AnimationReader.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <webp/demux.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

int TAnimation::TotalMs() const
{
    int total = 0;
    for (int d : Durations)
        total += d;
    return total;
}

TAnimation ReadWebP(const std::string& FileName)
{
    TAnimation a;
    QFile f(QString::fromStdString(FileName));
    if (!f.open(QIODevice::ReadOnly)) {
        a.Error = "cannot read " + FileName;
        return a;
    }
    const QByteArray bytes = f.readAll();
    // WebPData only points into bytes, so bytes has to outlive the decoder.
    WebPData data = {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        a.Error = "libwebp too old";
        return a;
    }
    options.color_mode = MODE_BGRA;   // QImage::Format_ARGB32 on a little-endian machine
    options.use_threads = 0;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    if (!dec) {
        a.Error = "not a WebP file libwebp reads: " + FileName;
        return a;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec, &info);
    a.Width = static_cast<int>(info.canvas_width);
    a.Height = static_cast<int>(info.canvas_height);
    a.Plays = static_cast<int>(info.loop_count);
    int before = 0;
    while (WebPAnimDecoderHasMoreFrames(dec)) {
        // The decoder owns this canvas and reuses it for the next picture, so the rows are copied
        // out before the loop goes on.
        uint8_t* pixels = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(dec, &pixels, &end)) {
            a.Error = "cannot decode a picture of " + FileName;
            WebPAnimDecoderDelete(dec);
            return a;
        }
        QImage picture(a.Width, a.Height, QImage::Format_ARGB32);
        for (int y = 0; y < a.Height; ++y)
            std::memcpy(picture.scanLine(y), pixels + size_t(y) * a.Width * 4, size_t(a.Width) * 4);
        a.Pictures.push_back(picture);
        // The decoder gives the time at which a picture ends, counted from the start: ends of 100
        // and 250 become durations of 100 and 150 ms.
        a.Durations.push_back(end - before);
        before = end;
    }
    WebPAnimDecoderDelete(dec);
    a.Ok = !a.Pictures.empty();
    return a;
}

namespace {

// Every frame of the file's first video stream as straight RGBA rows,
// decoded by the ffmpeg command (Decoder: "" its own choice).
std::vector<QImage> DecodeRGBA(const std::string& FileName, const char* Decoder, int Width, int Height,
                               std::string& Error)
{
    std::vector<QImage> pictures;
    QStringList args = {"-v", "error"};
    if (Decoder[0])
        args << "-c:v" << Decoder;
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the timing; ReadApng
    // relies on one picture per stored frame. In memory bgra is ARGB32 on a little-endian machine.
    args << "-i" << QString::fromStdString(FileName) << "-map" << "0:v:0" << "-vsync" << "passthrough" << "-f"
         << "rawvideo" << "-pix_fmt" << "bgra" << "-";
    QProcess p;
    p.start("ffmpeg", args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        Error = "ffmpeg cannot decode " + FileName + ": " + p.readAllStandardError().toStdString();
        return pictures;
    }
    const QByteArray out = p.readAllStandardOutput();
    const qsizetype size = qsizetype(Width) * Height * 4;
    // The output is frames back to back with no header, so Width and Height must be the stream's
    // real size. At 64 x 48 a frame is 12288 bytes, and 30000 bytes would give two pictures, the
    // rest being ignored. A size of 0 must not enter the loop, as it would never advance.
    for (qsizetype at = 0; size > 0 && at + size <= out.size(); at += size) {
        QImage picture(Width, Height, QImage::Format_ARGB32);
        for (int y = 0; y < Height; ++y)
            std::memcpy(picture.scanLine(y), out.constData() + at + qsizetype(y) * Width * 4, size_t(Width) * 4);
        pictures.push_back(picture);
    }
    return pictures;
}

uint32_t Be32(const unsigned char* P)
{
    // Widening each byte first keeps a top byte of 0x80 or more out of the sign bit of an int.
    return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | uint32_t(P[3]);
}

} // namespace

TAnimation ReadApng(const std::string& FileName)
{
    TAnimation a;
    QFile f(QString::fromStdString(FileName));
    if (!f.open(QIODevice::ReadOnly)) {
        a.Error = "cannot read " + FileName;
        return a;
    }
    const QByteArray bytes = f.readAll();
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    // 8 bytes of signature and 25 of the IHDR chunk: length, tag, 13 bytes of data and CRC.
    if (bytes.size() < 8 + 25 || std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0) {
        a.Error = "not a PNG file: " + FileName;
        return a;
    }
    // The chunks: IHDR's size, acTL's plays, each fcTL's delay.
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = Be32(d + at);
        const std::string tag(reinterpret_cast<const char*>(d + at + 4), 4);
        const unsigned char* body = d + at + 8;
        // A chunk that runs past the end stops the walk before its body is read; what was gathered
        // so far stays.
        if (at + 12 + qsizetype(length) > bytes.size())
            break;
        if (tag == "IHDR" && length >= 8) {
            a.Width = int(Be32(body));
            a.Height = int(Be32(body + 4));
        } else if (tag == "acTL" && length >= 8) {
            a.Plays = int(Be32(body + 4));
        } else if (tag == "fcTL" && length >= 26) {
            // The delay is a fraction of a second, and a denominator of 0 counts as 100: 1/25
            // gives 40 ms, 3/0 gives 30 ms.
            const int num = (body[20] << 8) | body[21], den = (body[22] << 8) | body[23];
            a.Durations.push_back(int(std::lround(1000.0 * num / (den ? den : 100))));
        }
        at += 12 + qsizetype(length);
    }
    a.Pictures = DecodeRGBA(FileName, "", a.Width, a.Height, a.Error);
    if (a.Durations.empty() && a.Pictures.size() == 1)
        a.Durations.push_back(0);   // a plain PNG: one picture
    // Pictures and delays come from separate readings of the file and are paired by index, so
    // their counts must agree. The text is appended because Error may already hold ffmpeg's
    // message.
    if (a.Pictures.size() != a.Durations.size()) {
        std::ostringstream why;
        why << a.Pictures.size() << " pictures decoded, " << a.Durations.size() << " frame delays in " << FileName;
        a.Error += why.str();
        return a;
    }
    a.Ok = !a.Pictures.empty();
    return a;
}

TAnimation ReadVideoWithAlpha(const std::string& FileName, int Width, int Height, double FrameRate)
{
    TAnimation a;
    a.Width = Width;
    a.Height = Height;
    // The decoder is named because ffmpeg's own VP9 decoder drops the alpha channel.
    a.Pictures = DecodeRGBA(FileName, "libvpx-vp9", Width, Height, a.Error);
    // Every picture gets the same rounded duration, 33 ms at 30 fps, or 0 when no rate is given.
    a.Durations.assign(a.Pictures.size(), FrameRate > 0 ? int(std::lround(1000 / FrameRate)) : 0);
    a.Ok = !a.Pictures.empty();
    return a;
}

// Returns an empty string when the pictures match, otherwise a description of the first failed
// check.
std::string ComparePictures(const QImage& Got, const QImage& Want, int ColourTolerance, double MeanTolerance,
                            bool Chroma420)
{
    if (Got.size() != Want.size()) {
        std::ostringstream why;
        why << "size " << Got.width() << "x" << Got.height() << ", want " << Want.width() << "x" << Want.height();
        return why.str();
    }
    const QImage got = Got.convertToFormat(QImage::Format_ARGB32), want = Want.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    long painted = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb g = got.pixel(x, y), w = want.pixel(x, y);
            // Alpha counts only as opaque or not, split between 127 and 128: 200 against 255
            // agrees, 120 against 130 fails.
            const bool opaque = qAlpha(w) > 127;
            if ((qAlpha(g) > 127) != opaque) {
                std::ostringstream why;
                why << "transparency at " << x << "," << y << ": alpha " << qAlpha(g) << ", want " << qAlpha(w);
                return why.str();
            }
            // Clear in both pictures, so the colour underneath is not compared.
            if (!opaque)
                continue;
            if (Chroma420) {
                // With 4:2:0 a 2 x 2 block shares one chroma sample, so colour is judged only
                // where the wanted block is uniform. Pixel (5, 3) belongs to the block from (4, 2)
                // to (5, 3); at an odd edge only the pixels inside the picture count.
                const int bx = x & ~1, by = y & ~1;
                bool uniform = true;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        if (bx + dx < want.width() && by + dy < want.height())
                            uniform = uniform && want.pixel(bx + dx, by + dy) == w;
                if (!uniform)
                    continue;
            }
            // The limit for a single pixel is on its worst channel, while the mean uses the
            // average of the three: differences of 6, 3 and 0 count as 6 here and 3 in the sum.
            const int diff = std::max({std::abs(qRed(g) - qRed(w)), std::abs(qGreen(g) - qGreen(w)),
                                       std::abs(qBlue(g) - qBlue(w))});
            if (diff > ColourTolerance) {
                std::ostringstream why;
                why << "colour at " << x << "," << y << ": " << std::hex << (g & 0xFFFFFF) << ", want "
                    << (w & 0xFFFFFF);
                return why.str();
            }
            sum += (std::abs(qRed(g) - qRed(w)) + std::abs(qGreen(g) - qGreen(w)) + std::abs(qBlue(g) - qBlue(w))) / 3.0;
            ++painted;
        }
    // With no pixel compared, there is no mean to take and the pictures pass on transparency
    // alone.
    if (painted > 0 && sum / painted > MeanTolerance) {
        std::ostringstream why;
        why << "mean colour difference " << sum / painted << " over the painted pixels";
        return why.str();
    }
    return std::string();
}
