// The program's model: the global configuration (this section), the
// conversion task, the task list and the project.
#pragma once

#include "BaseProj.h"
#include "Movrel.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// ======================================================= configuration ===

// Values of the encoding kit's enumerations the configuration stores.
constexpr TVideoFormat vfDefaultFormat = 4;   // the ".avi" format
constexpr TVideoFormat vfNoFormat = 38;       // no format
// vqLow .. vqCustom (TVQuality) come with the encoding kit's FFUtils.h.

// Identifiers the configuration file writes for these enumerations
// (index = ordinal).
const std::vector<std::string>& ImageTypeIdentifiers();    // itBMP, itJPEG, itPNG
const std::vector<std::string>& VideoQualityIdentifiers(); // vqLow .. vqCustom
const std::vector<std::string>& VideoFormatIdentifiers();  // vf0 .. vf37, vfNone

// The program-wide defaults, kept in DataPath() + "ConfigSet.zelset".
class TZelConfig : public TBaseConfig {
public:
    TZelConfig();
    // For the persistence framework; a configuration is always a root.
    explicit TZelConfig(TPersistBase*) : TZelConfig() {}

    static const TPropTable& ClassProps();
    const TPropTable& Props() const override { return ClassProps(); }
    std::string ClassName() const override { return "TZelConfig"; }
    TProjObj* NewInstance(TPersistBase*) const override { return new TZelConfig(); }

    // Plain fields: writing them never calls Changed. The partner-status
    // thread writes the first and the last while the UI thread reads them.
    bool InstallTracked() const { return FInstallTracked.load(std::memory_order_relaxed); }
    void SetInstallTracked(bool Value) { FInstallTracked.store(Value, std::memory_order_relaxed); }
    bool PreviewLoop() const { return FPreviewLoop; }
    void SetPreviewLoop(bool Value) { FPreviewLoop = Value; }
    int32_t PartnerStatus() const { return FPartnerStatus.load(std::memory_order_relaxed); }
    void SetPartnerStatus(int32_t Value) { FPartnerStatus.store(Value, std::memory_order_relaxed); }

    // Comparing setters: an equal value changes nothing, another one is
    // stored and reported with Changed.
    uint8_t DefImageFormat() const { return FDefImageFormat; }
    void SetDefImageFormat(uint8_t Value);
    uint8_t DefImageQuality() const { return FDefImageQuality; }
    void SetDefImageQuality(uint8_t Value);
    const std::string& DefOutputDir() const { return FDefOutputDir; }
    void SetDefOutputDir(const std::string& Value);
    bool DefUseInputDir() const { return FDefUseInputDir; }
    void SetDefUseInputDir(bool Value);
    uint8_t DefVersion() const { return FDefVersion; }
    void SetDefVersion(uint8_t Value);
    int32_t DefFPS() const { return FDefFPS; }
    void SetDefFPS(int32_t Value);
    uint8_t DefVideoQuality() const { return FDefVideoQuality; }
    void SetDefVideoQuality(uint8_t Value);
    TVideoFormat DefVideoFormat() const { return FDefVideoFormat; }
    void SetDefVideoFormat(TVideoFormat Value);
    int32_t DefVideoBitrate() const { return FDefVideoBitrate; }
    void SetDefVideoBitrate(int32_t Value);
    const std::string& DefOutputSuffix() const { return FDefOutputSuffix; }
    void SetDefOutputSuffix(const std::string& Value);
    // Two values closer than 1e-12 times the smaller magnitude (at least
    // 1e-12) count as equal.
    double DefImageStays() const { return FDefImageStays; }
    void SetDefImageStays(double Value);

    // InstallTracked is false or PartnerStatus is 0.
    bool PartnerCheckNeeded() const { return !InstallTracked() || PartnerStatus() == 0; }
    // PartnerStatus is 2: the alternate support addresses apply.
    bool IsPartnerBuild() const { return PartnerStatus() == 2; }

private:
    std::atomic<bool> FInstallTracked{false};
    uint8_t FDefImageFormat = itPNG;
    uint8_t FDefImageQuality = 100;
    std::string FDefOutputDir;
    bool FDefUseInputDir = true;
    uint8_t FDefVersion = 8;
    int32_t FDefFPS = 25;
    bool FPreviewLoop = false;
    uint8_t FDefVideoQuality = vqHigh;
    TVideoFormat FDefVideoFormat = vfDefaultFormat;
    int32_t FDefVideoBitrate = 0;
    std::string FDefOutputSuffix;
    double FDefImageStays = 0;
    std::atomic<int32_t> FPartnerStatus{0};
};

// True when A and B differ by no more than 1e-12 times the smaller
// magnitude (at least 1e-12).
bool SameFloatValue(double A, double B);

// The configuration of this run: created with its defaults before the
// application object, loaded once at start-up, freed last.
extern TZelConfig* AppConfig;

// ============================================================= project ===
