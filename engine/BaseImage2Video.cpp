#include "BaseImage2Video.h"

#include "Qellog.h"

#include <cstdio>

TBaseImage2Video::TBaseImage2Video(const TConvertFlagV* AConvertFlag, const TConfigFlagV* AConfigFlag)
{
    if (AConvertFlag)
        ConvertFlag = *AConvertFlag;
    if (AConfigFlag)
        ConfigFlag = *AConfigFlag;
    StepCount = ConvertFlag.MusicFile.empty() ? 1 : 2;
}

TBaseImage2Video::~TBaseImage2Video()
{
    for (const std::string& f : TempFiles)
        std::remove(f.c_str());
    LogOut("End TBaseImage2Video.Destroy");
}

void TBaseImage2Video::LogOut(const std::string& Text)
{
    if (ConfigFlag.Log)
        ConfigFlag.Log->LogTimeMsg("Video : " + Text);
}

bool TBaseImage2Video::NeedGifLoop() const
{
    return ConvertFlag.Duration > 0 || ConvertFlag.LoopCount > 0;
}
