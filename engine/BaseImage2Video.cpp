#include "BaseImage2Video.h"

#include "ConvertThread.h"
#include "Qelfunction.h"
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

// ------------------------------------------------------------ messages ---

void TBaseImage2Video::PostProgressMessage(uint8_t Percent)
{
    if (Thread && Thread->Terminated())
        RaiseError("User Cancel");
    if (ConfigFlag.Handle == 0)
        return;
    const int total = TotalProgress(Percent, StepIndex, StepCount);
    const WPARAM wparam = Thread ? (WPARAM(Thread->TaskCount()) << 16) | WPARAM(Thread->TaskIndex) : 0x10000;
    PostMessage(ConfigFlag.Handle, ConfigFlag.MsgProgress, wparam, total);
}

void TBaseImage2Video::PostSuccessMessage()
{
    if (ConfigFlag.Handle == 0)
        return;
    if (Thread)
        PostMessage(ConfigFlag.Handle, ConfigFlag.MsgTaskDone, WPARAM(Thread->TaskCount()), Thread->TaskIndex);
    else
        PostMessage(ConfigFlag.Handle, ConfigFlag.MsgTaskDone, 1, 0);
}
