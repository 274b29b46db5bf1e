/*
 * Converts a picture to planar YUV 4:2:0 with libswscale. Bmp2YUV checks the sizes, finds a source
 * layout the library can read or makes an RGB888 copy, then scales through a context kept per
 * thread.
 */
#include "YUVConvert.h"

#include <QImage>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// The conversion context of this thread, made again only when the size or
// source layout changes.
struct TThreadSws {
    SwsContext* Ctx = nullptr;
    // Runs when the thread ends; sws_freeContext accepts null, so threads that never converted are
    // covered.
    ~TThreadSws() { sws_freeContext(Ctx); }
};
thread_local TThreadSws ThreadSws;

AVPixelFormat SourceFormat(QImage::Format F)
{
    switch (F) {
    case QImage::Format_RGB888:
        return AV_PIX_FMT_RGB24;
    case QImage::Format_BGR888:
        return AV_PIX_FMT_BGR24;
    // Alpha is not carried into YUV. Premultiplied colours are read as they stand, which looks
    // like the picture laid over black.
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // 0xAARRGGBB words: B, G, R, A bytes in memory on little-endian machines.
        return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return AV_PIX_FMT_RGBA;
    // AV_PIX_FMT_NONE tells Bmp2YUV to convert the picture first.
    default:
        return AV_PIX_FMT_NONE;
    }
}

} // namespace

bool Bmp2YUV(const QImage& Image, TYUVBuffer& Buffer)
{
    if (Image.isNull() || Image.width() != Buffer.Width || Image.height() != Buffer.Height || !Buffer.Data[0])
        return false;
    AVPixelFormat src = SourceFormat(Image.format());
    QImage converted;
    const QImage* img = &Image;
    if (src == AV_PIX_FMT_NONE) {
        converted = Image.convertToFormat(QImage::Format_RGB888);
        img = &converted;
        src = AV_PIX_FMT_RGB24;
    }
    // Source and target sizes are equal, so the filter matters for the half-size chroma planes,
    // not for luma.
    SwsContext* ctx = sws_getCachedContext(ThreadSws.Ctx, img->width(), img->height(), src, Buffer.Width,
                                           Buffer.Height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                           nullptr, nullptr, nullptr);
    if (!ctx)
        return false;
    if (ctx != ThreadSws.Ctx) {
        ThreadSws.Ctx = ctx;
        // RGB is full range; YUV gets limited range in the matrix of its size.
        const int* matrix = sws_getCoefficients(YuvIsBt709(Buffer.Height) ? SWS_CS_ITU709 : SWS_CS_ITU601);
        // The 1 marks full-range input and the first 0 limited-range output; brightness 0 with
        // contrast and saturation 1 << 16 (1.0 in 16.16 fixed point) changes nothing else.
        sws_setColorspaceDetails(ctx, matrix, 1, matrix, 0, 0, 1 << 16, 1 << 16);
    }
    const uint8_t* srcData[4] = {img->constBits(), nullptr, nullptr, nullptr};
    int srcStride[4] = {static_cast<int>(img->bytesPerLine()), 0, 0, 0};
    int dstStride[4] = {Buffer.Linesize[0], Buffer.Linesize[1], Buffer.Linesize[2], 0};
    uint8_t* dstData[4] = {Buffer.Data[0], Buffer.Data[1], Buffer.Data[2], nullptr};
    // sws_scale returns the number of lines written; fewer than the full height counts as failure.
    return sws_scale(ctx, srcData, srcStride, 0, img->height(), dstData, dstStride) == Buffer.Height;
}
