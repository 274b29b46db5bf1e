// The partner-status thread: marks the installation as tracked and fetches
// the partner status once, at the lowest priority.
#pragma once

#include "Movrel.h"

#include <string>

class TZelConfig;

// The address of the partner-status file: $PELOVA_PARTNER_URL, else the
// build's PELOVA_PARTNER_URL setting, else none ("").
std::string PartnerStatusAddress();

// Blocking HTTP GET of a small text file. True with the body in Text on
// success; false on any failure (no address, connection, HTTP error, a body
// larger than 64 KiB, or the Terminated flag of Thread rising meanwhile).
bool FetchText(const std::string& Address, std::string& Text, const TSafeThread* Thread = nullptr);

class TInstallTrackThread : public TSafeThread {
    Q_OBJECT
public:
    // Config: the configuration to update (AppConfig when nullptr).
    // Address: where the status is fetched from (PartnerStatusAddress()
    // when empty). Created suspended; Resume starts it.
    explicit TInstallTrackThread(TZelConfig* Config = nullptr, std::string Address = std::string());
    // Asks the fetch to stop and waits for the thread, while the members its
    // body uses still exist.
    ~TInstallTrackThread() override;

protected:
    void SafeExecute() override;

private:
    TZelConfig* FConfig;
    std::string FAddress;
};
