#include "Gdiputils.h"

#include "Qelfunction.h"

TBitmap* ChangeBitmapPixelFormat(const TBitmap* Bmp, TGPPixelFormat Format)
{
    if (!Bmp || Bmp->Empty())
        RaiseError("ChangeBitmapPixelFormat: empty bitmap");
    TPixelFormat target;
    if (Format == PixelFormat24bppRGB)
        target = pf24bit;
    else if (Format == PixelFormat32bppARGB)
        target = pf32bit;
    else
        RaiseError("ChangeBitmapPixelFormat: unsupported pixel format");
    QImage converted = Bmp->Image().convertToFormat(TBitmap::QtFormat(target));
    if (converted.isNull())
        RaiseError("Out of memory converting a bitmap");
    auto* result = new TBitmap();
    result->Assign(std::move(converted), target);
    return result;
}
