#include "Image2Video.h"

#include "FrameTiming.h"

#include "FFEncoder.h"
#include "FFUtils.h"
#include "GDIPlus.h"
#include "Gdiputils.h"
#include "Graphics.h"
#include "Qelfunction.h"
#include "Qelgraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

TImage2Video::TImage2Video(const TConvertFlagV* AConvertFlag, const TConfigFlagV* AConfigFlag)
    : TBaseImage2Video(AConvertFlag, AConfigFlag)
{
}

TImage2Video::~TImage2Video() = default;

int TImage2Video::VideoFrameCount()
{
    if (ConvertFlag.Duration <= 0)
        return 1;
    return std::max(1, DurationFrameCount(ConvertFlag.Duration, ConvertFlag.VideoConfig.FrameRate));
}

void TImage2Video::GPImageSize()
{
    if (!::GPImageSize(ConvertFlag.SourceFile, ImageWidth, ImageHeight))
        RaiseError("Cannot read the picture:\n" + ConvertFlag.SourceFile);
}

int TImage2Video::FFDrawFrame(TBitmap* Target, int FrameNumber)
{
    if (VideoFrameCount() < FrameNumber)
        return -1;
    // Without a logo to draw, every frame of the video is the picture drawn
    // into it first.
    if (!ConfigFlag.OnCustomDraw && Target == FrameBitmap && FFrameBitmapDrawn) {
        ChangedKnown = true;
        ChangedRect = TRect{};
        return 0;
    }
    // Every frame starts from the same black picture, so transparent parts of
    // the source (and a half-transparent logo) look the same in every frame
    // instead of piling up from frame to frame.
    ScanLineFillBmpBit24(Target, 0);
    TGPGraphics graphics(Target);
    if (!FPicture)
        FPicture = TGPImage::FromFile(ConvertFlag.SourceFile);
    // A picture kept at its own size leaves the rounding rows and columns black.
    graphics.DrawImage(FPicture.get(), 0, 0, PictureWidth, PictureHeight);
    if (ConfigFlag.OnCustomDraw)
        ConfigFlag.OnCustomDraw(&graphics, OutWidth, OutHeight, FrameNumber - 1, VideoFrameCount());
    FFrameBitmapDrawn = Target == FrameBitmap;
    return 0;
}

void TImage2Video::GPDrawImageToFile(const std::string& SourceFile, const std::string& TargetFile, int Width,
                                     int Height)
{
    std::unique_ptr<TGPImage> source = TGPImage::FromFile(SourceFile);
    DrawAndSavePicture(source.get(), TargetFile, Width, Height, 0, 1);
}

void TImage2Video::ConvertToImageSerial()
{
    const std::string folder = BeginImageSerial();
    const std::string ext = ImageSerialExt(ConvertFlag.ImageFormat);
    GPImageSize();
    char number[32];
    std::snprintf(number, sizeof number, "%d%s", 1, ext.c_str());
    const std::string name = folder + ConvertFlag.ImagePrefix + number;
    CheckPictureName(name);
    GPDrawImageToFile(ConvertFlag.SourceFile, name, ImageWidth, ImageHeight);
    PostProgressMessage(100);
    PostSuccessMessage();
}

void TImage2Video::ConvertToVideo()
{
    LogOut("");
    LogOut("Start convert file to video: " + ConvertFlag.SourceFile);
    MakeOutputFolder(ExtractFilePath(ConvertFlag.OutputFile));

    int w = ConvertFlag.VideoConfig.Width;
    int h = ConvertFlag.VideoConfig.Height;
    if (ConvertFlag.OriginalSize) {
        GPImageSize();
        w = ImageWidth;
        h = ImageHeight;
    } else {
        // A picture that cannot be read fails here, before the encoder starts.
        TGPImage::FromFile(ConvertFlag.SourceFile);
    }
    // A still picture is drawn opaque, over the background.
    ChooseOutputKind(false);
    if (!SetOutputSize(w, h))
        return;

    EncodeVideo();
}
