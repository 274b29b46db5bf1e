#include "JPEGImage.h"

#include <QIODevice>
#include <QImage>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back into Compress.
struct TJpegError {
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
};

void JpegErrorExit(j_common_ptr Info)
{
    std::longjmp(reinterpret_cast<TJpegError*>(Info->err)->Jump, 1);
}

void JpegSilent(j_common_ptr, int) {}

// Compresses the RGB888 picture into a buffer libjpeg allocates (*Out, to be
// released with free() also on failure). Only plain data lives in this frame,
// so the jump back on an error skips no destructor.
bool Compress(const QImage& Rgb, int Quality, unsigned char** Out, unsigned long* Size)
{
    jpeg_compress_struct cinfo;
    TJpegError err;
    cinfo.err = jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = JpegErrorExit;
    err.Mgr.emit_message = JpegSilent;
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, Out, Size);
    cinfo.image_width = static_cast<JDIMENSION>(Rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(Rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, Quality, TRUE);
    if (Quality >= JpegFullChromaQuality) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(Rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

QByteArray EncodeJpeg(const QImage& Image, int Quality)
{
    if (Image.isNull())
        return QByteArray();
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return QByteArray();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool ok = Compress(rgb, std::clamp(Quality, 1, 100), &data, &size);
    QByteArray result;
    if (ok && data && size > 0)
        result = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::free(data);
    return result;
}

bool WriteJpegImage(const QImage& Image, QIODevice* Device, int Quality)
{
    if (!Device)
        return false;
    const QByteArray bytes = EncodeJpeg(Image, Quality);
    return !bytes.isEmpty() && Device->write(bytes) == bytes.size();
}
