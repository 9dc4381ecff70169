#pragma once
// Finds the Google Cast devices on the local network: browses "_googlecast._tcp", builds a
// CastDevice from each announcement's TXT record, resolves each device's IPv4 address and port,
// drops a device once it is no longer announced, and hands the list, sorted by name, to its
// owner whenever it changed. Devices are keyed by their Cast identity (the TXT "id"); a
// resolved device keeps its address while its name, model and busy state follow the latest
// announcement. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/airplay/service_host_resolver.h"
#include "core/cast/cast_device.h"
#include "platform/bonjour/bonjour.h"

namespace ondrel {

class CastBrowser {
  public:
    static constexpr const char* serviceType = "_googlecast._tcp";

    // What tests replace; empty members take the system's own.
    struct Options {
        Bonjour* bonjour = nullptr;                // bonjour()
        ServiceHostResolver::Reachable reachable;  // a TCP connection
    };

    CastBrowser();
    explicit CastBrowser(Options options);
    ~CastBrowser();
    CastBrowser(const CastBrowser&) = delete;
    CastBrowser& operator=(const CastBrowser&) = delete;

    // Runs synchronously inside a publish, only when the list differs from the previous one,
    // with the list that devices() then holds.
    std::function<void(const std::vector<CastDevice>&)> onChange;
    const std::vector<CastDevice>& devices() const { return devices_; }

    // Starts the browse and the 5-second resolution sweep; a second call does nothing.
    void start();
    // Resolves again, at once, every device without a host.
    void retryUnresolved();
    // Ends the browse, the sweep and every pending resolution; keeps the list as it is and
    // calls nothing. start() may be called again.
    void stop();

  private:
    void onBrowseEvent(const BrowseEvent& event);
    void handle();
    void publish();
    std::vector<std::string> unresolvedKeys() const;

    Options options_;
    Bonjour* bonjour_;
    std::vector<CastDevice> devices_;
    std::unique_ptr<BonjourOperation> browser_;
    std::map<ServiceInstance, TxtRecord> results_;  // the browse's complete current set
    std::map<std::string, CastDevice> found_;       // every device announced now, by id
    ServiceHostResolver resolution_;
};

}  // namespace ondrel
