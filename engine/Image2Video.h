// TImage2Video: one still-picture task of the engine (BMP, JPEG or PNG
// source). In video mode the picture is shown for the whole video; in
// image-sequence mode it is written once in the task's image format.
#pragma once

#include "BaseImage2Video.h"

#include <memory>
#include <string>

class TGPImage;

class TImage2Video : public TBaseImage2Video {
public:
    TImage2Video(const TConvertFlagV* AConvertFlag, const TConfigFlagV* AConfigFlag);
    ~TImage2Video() override;

    // ceil(Duration / Unit_Nano x FrameRate) when Duration is set, else 1.
    int VideoFrameCount() override;
    // Draws the picture stretched over the whole frame, then the custom-draw
    // hook; -1 beyond VideoFrameCount, else 0.
    int FFDrawFrame(TBitmap* Target, int FrameNumber) override;
    void ConvertToVideo() override;
    // Writes OutputFile + ImagePrefix + "1" + extension at the picture's own size.
    void ConvertToImageSerial() override;

    // Renders SourceFile at Width x Height on a 32-bit ARGB surface, lets the
    // custom-draw hook draw over it and saves it in ImageFormat.
    void GPDrawImageToFile(const std::string& SourceFile, const std::string& TargetFile, int Width, int Height);
    // Measures SourceFile into ImageWidth and ImageHeight; raises when it is
    // not a readable picture.
    void GPImageSize();

    int ImageWidth = 0;
    int ImageHeight = 0;

private:
    // The decoded source, kept from the first video frame on (decoding it
    // again for every frame would give the same picture, only slower).
    std::unique_ptr<TGPImage> FPicture;
    bool FFrameBitmapDrawn = false;   // FrameBitmap holds the picture
};
