#include "ZelProj.h"

#include "ZelApp.h"

#include <algorithm>
#include <cmath>

// ======================================================= configuration ===

TZelConfig* AppConfig = nullptr;

const std::vector<std::string>& ImageTypeIdentifiers()
{
    static const std::vector<std::string> ids = {"itBMP", "itJPEG", "itPNG"};
    return ids;
}

const std::vector<std::string>& VideoQualityIdentifiers()
{
    static const std::vector<std::string> ids = {"vqLow", "vqMiddle", "vqHigh", "vqCustom"};
    return ids;
}

const std::vector<std::string>& VideoFormatIdentifiers()
{
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> v;
        for (int i = 0; i < vfNoFormat; ++i)
            v.push_back("vf" + std::to_string(i));
        v.push_back("vfNone");
        return v;
    }();
    return ids;
}

bool SameFloatValue(double A, double B)
{
    const double resolution = std::max(std::min(std::fabs(A), std::fabs(B)) * 1e-12, 1e-12);
    return std::fabs(A - B) <= resolution;
}

TZelConfig::TZelConfig()
{
    ProjectName = "Zel";
    FileName = DataPath() + "ConfigSet.zelset";
    CreateSubObjects();
}

const TPropTable& TZelConfig::ClassProps()
{
    using C = TZelConfig;
    static const TPropTable table = TPropTableBuilder<C>(TBaseConfig::ClassProps())
        .Boolean("InstallTracked", &C::InstallTracked, &C::SetInstallTracked)
        .Enumeration("DefImageFormat", ImageTypeIdentifiers(), &C::DefImageFormat, &C::SetDefImageFormat)
        .Integer("DefImageQuality", &C::DefImageQuality, &C::SetDefImageQuality)
        .WString("DefOutputDir", &C::DefOutputDir, &C::SetDefOutputDir)
        .Boolean("DefUseInputDir", &C::DefUseInputDir, &C::SetDefUseInputDir)
        .Integer("DefVersion", &C::DefVersion, &C::SetDefVersion)
        .Integer("DefFPS", &C::DefFPS, &C::SetDefFPS)
        .Boolean("PreviewLoop", &C::PreviewLoop, &C::SetPreviewLoop)
        .Enumeration("DefVideoQuality", VideoQualityIdentifiers(), &C::DefVideoQuality, &C::SetDefVideoQuality)
        .Enumeration("DefVideoFormat", VideoFormatIdentifiers(), &C::DefVideoFormat, &C::SetDefVideoFormat)
        .Integer("DefVideoBitrate", &C::DefVideoBitrate, &C::SetDefVideoBitrate)
        .String("DefOutputSuffix", &C::DefOutputSuffix, &C::SetDefOutputSuffix)
        .Float("DefImageStays", &C::DefImageStays, &C::SetDefImageStays)
        .Integer("PartnerStatus", &C::PartnerStatus, &C::SetPartnerStatus)
        .Table();
    return table;
}

namespace {
template <class T>
void SetIfChanged(TZelConfig& Config, T& Field, const T& Value)
{
    if (Field == Value)
        return;
    Field = Value;
    Config.Changed();
}
} // namespace

void TZelConfig::SetDefImageFormat(uint8_t Value) { SetIfChanged(*this, FDefImageFormat, Value); }
void TZelConfig::SetDefImageQuality(uint8_t Value) { SetIfChanged(*this, FDefImageQuality, Value); }
void TZelConfig::SetDefOutputDir(const std::string& Value) { SetIfChanged(*this, FDefOutputDir, Value); }
void TZelConfig::SetDefUseInputDir(bool Value) { SetIfChanged(*this, FDefUseInputDir, Value); }
void TZelConfig::SetDefVersion(uint8_t Value) { SetIfChanged(*this, FDefVersion, Value); }
void TZelConfig::SetDefFPS(int32_t Value) { SetIfChanged(*this, FDefFPS, Value); }
void TZelConfig::SetDefVideoQuality(uint8_t Value) { SetIfChanged(*this, FDefVideoQuality, Value); }
void TZelConfig::SetDefVideoFormat(TVideoFormat Value) { SetIfChanged(*this, FDefVideoFormat, Value); }
void TZelConfig::SetDefVideoBitrate(int32_t Value) { SetIfChanged(*this, FDefVideoBitrate, Value); }
void TZelConfig::SetDefOutputSuffix(const std::string& Value) { SetIfChanged(*this, FDefOutputSuffix, Value); }

void TZelConfig::SetDefImageStays(double Value)
{
    if (SameFloatValue(FDefImageStays, Value))
        return;
    FDefImageStays = Value;
    Changed();
}

// ============================================================= project ===
