#include "YUVConvert.h"

#include <QImage>

#include <algorithm>
#include <cstdint>

namespace {

// Fixed-point coefficients (16 fraction bits) of full-range RGB to
// limited-range Y'CbCr for a matrix with luma weights Kr and Kb.
struct TCoefficients {
    int32_t YR, YG, YB;
    int32_t UR, UG, UB;
    int32_t VR, VG, VB;
};

constexpr int32_t Fixed(double V)
{
    return static_cast<int32_t>(V >= 0 ? V * 65536.0 + 0.5 : V * 65536.0 - 0.5);
}

constexpr TCoefficients MakeCoefficients(double Kr, double Kb)
{
    const double kg = 1.0 - Kr - Kb;
    const double y = 219.0 / 255.0, c = 224.0 / 255.0;
    const double u = c / (2.0 * (1.0 - Kb)), v = c / (2.0 * (1.0 - Kr));
    return {Fixed(Kr * y),  Fixed(kg * y),       Fixed(Kb * y),
            Fixed(-Kr * u), Fixed(-kg * u),      Fixed((1.0 - Kb) * u),
            Fixed((1.0 - Kr) * v), Fixed(-kg * v), Fixed(-Kb * v)};
}

constexpr TCoefficients Bt601 = MakeCoefficients(0.299, 0.114);
constexpr TCoefficients Bt709 = MakeCoefficients(0.2126, 0.0722);

// Rows Y0..Y1-1 and columns X0..X1-1 of a picture whose pixels are Bpp
// bytes with red, green and blue at R, G and B, into the planes
// of Buffer. X0 and Y0 are even; chroma takes the mean of each 2 x 2 block
// (the last column or row of an odd size repeats itself), so any block
// converts alone to the same bytes as within the whole picture.
template <int Bpp, int R, int G, int B>
void ConvertBlock(const QImage& Img, TYUVBuffer& Buffer, const TCoefficients& K, int X0, int Y0, int X1, int Y1)
{
    const int width = Img.width(), height = Img.height();
    for (int y = Y0; y < Y1; y += 2) {
        const uint8_t* row0 = Img.constScanLine(y);
        const uint8_t* row1 = Img.constScanLine(std::min(y + 1, height - 1));
        uint8_t* luma0 = Buffer.Data[0] + static_cast<ptrdiff_t>(y) * Buffer.Linesize[0];
        uint8_t* luma1 = y + 1 < height ? luma0 + Buffer.Linesize[0] : nullptr;
        uint8_t* cb = Buffer.Data[1] + static_cast<ptrdiff_t>(y / 2) * Buffer.Linesize[1];
        uint8_t* cr = Buffer.Data[2] + static_cast<ptrdiff_t>(y / 2) * Buffer.Linesize[2];
        for (int x = X0; x < X1; x += 2) {
            const int x1 = std::min(x + 1, width - 1);
            const uint8_t* p[4] = {row0 + x * Bpp, row0 + x1 * Bpp, row1 + x * Bpp, row1 + x1 * Bpp};
            int32_t sr = 0, sg = 0, sb = 0;
            for (int i = 0; i < 4; ++i) {
                sr += p[i][R];
                sg += p[i][G];
                sb += p[i][B];
            }
            auto luma = [&K](const uint8_t* q) {
                return static_cast<uint8_t>((K.YR * q[R] + K.YG * q[G] + K.YB * q[B] + (16 << 16) + (1 << 15)) >> 16);
            };
            luma0[x] = luma(p[0]);
            if (x + 1 < width)
                luma0[x + 1] = luma(p[1]);
            if (luma1) {
                luma1[x] = luma(p[2]);
                if (x + 1 < width)
                    luma1[x + 1] = luma(p[3]);
            }
            cb[x / 2] = static_cast<uint8_t>((K.UR * sr + K.UG * sg + K.UB * sb + (128 << 18) + (1 << 17)) >> 18);
            cr[x / 2] = static_cast<uint8_t>((K.VR * sr + K.VG * sg + K.VB * sb + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

bool Convert(const QImage& Image, TYUVBuffer& Buffer, int Left, int Top, int Right, int Bottom)
{
    if (Image.isNull() || Image.width() != Buffer.Width || Image.height() != Buffer.Height || !Buffer.Data[0]
        || !Buffer.Data[1] || !Buffer.Data[2])
        return false;
    const int w = Image.width(), h = Image.height();
    const int x0 = std::clamp(Left, 0, w) & ~1, y0 = std::clamp(Top, 0, h) & ~1;
    const int x1 = std::clamp(Right, 0, w), y1 = std::clamp(Bottom, 0, h);
    if (x1 <= x0 || y1 <= y0)
        return true;
    const TCoefficients& k = YuvIsBt709(h) ? Bt709 : Bt601;
    const bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (Image.format()) {
    case QImage::Format_RGB888:
        ConvertBlock<3, 0, 1, 2>(Image, Buffer, k, x0, y0, x1, y1);
        return true;
    case QImage::Format_BGR888:
        ConvertBlock<3, 2, 1, 0>(Image, Buffer, k, x0, y0, x1, y1);
        return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // 0xAARRGGBB words: B, G, R, A bytes in memory on little-endian machines.
        if (little)
            ConvertBlock<4, 2, 1, 0>(Image, Buffer, k, x0, y0, x1, y1);
        else
            ConvertBlock<4, 1, 2, 3>(Image, Buffer, k, x0, y0, x1, y1);
        return true;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        ConvertBlock<4, 0, 1, 2>(Image, Buffer, k, x0, y0, x1, y1);
        return true;
    default: {
        const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
        ConvertBlock<3, 0, 1, 2>(rgb, Buffer, k, x0, y0, x1, y1);
        return true;
    }
    }
}

} // namespace

bool Bmp2YUV(const QImage& Image, TYUVBuffer& Buffer)
{
    return Convert(Image, Buffer, 0, 0, Image.width(), Image.height());
}

bool Bmp2YUVRect(const QImage& Image, TYUVBuffer& Buffer, const TRect& Changed)
{
    return Convert(Image, Buffer, Changed.Left, Changed.Top, Changed.Right, Changed.Bottom);
}
