// Placeholder implementation; the worker-thread work replaces it.
#include "ConvertThread.h"

TConvertThreadV::TConvertThreadV(const std::vector<const TConvertFlagV*>& TaskList, const TConfigFlagV* ConfigFlag)
{
    for (const TConvertFlagV* t : TaskList)
        Tasks.push_back(*t);
    if (ConfigFlag)
        Config = *ConfigFlag;
}

TConvertThreadV::~TConvertThreadV()
{
    Terminate();
    WaitFor();
}

void TConvertThreadV::CallSynSubImageBitmap(TGIFSubImage* SubImage)
{
    SynSubImage = SubImage;
    Synchronize([this] { SynSubImageBitmap(); });
}

TBitmap* TConvertThreadV::CallSynMakeCopySubMask(TGIFSubImage* SubImage)
{
    SynSubImage = SubImage;
    SynMask = nullptr;
    Synchronize([this] { SynMakeCopySubMask(); });
    return SynMask;
}

void TConvertThreadV::SafeExecute() {}
void TConvertThreadV::DoThreadError(const std::string& Message) { ErrMessage = Message; }
void TConvertThreadV::SynAskOverWrite() {}
void TConvertThreadV::SynSubImageBitmap() {}
void TConvertThreadV::SynMakeCopySubMask() {}
void TConvertThreadV::PostErrMessage() {}
