#pragma once
// Finds the AirPlay receivers on the local network: browses "_airplay._tcp" (AirPlay 2) and
// "_raop._tcp" (the older RAOP announcement) at once, merges the two announcements of one
// receiver into one record, resolves each record's IPv4 address and port, drops a receiver
// once neither browse announces it, leaves out this computer when it announces itself, and
// hands the sorted list to its owner after every change. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/airplay/airplay_receiver.h"
#include "core/airplay/service_host_resolver.h"
#include "platform/bonjour/bonjour.h"

namespace ondrel {

class AirPlayBrowser {
  public:
    // This computer as the network sees it: link-layer addresses as twelve upper-case hex
    // digits, and dotted IPv4 addresses.
    struct LocalIdentity {
        std::set<std::string> macs;
        std::set<std::string> ipv4;
    };

    // What tests replace; empty members take the system's own.
    struct Options {
        Bonjour* bonjour = nullptr;                                // bonjour()
        std::function<LocalIdentity()> localIdentity;              // queryLocalIdentity()
        std::function<std::optional<std::string>()> computerName;  // computerName()
        ServiceHostResolver::Reachable reachable;                  // a TCP connection
    };

    AirPlayBrowser();
    explicit AirPlayBrowser(Options options);
    ~AirPlayBrowser();
    AirPlayBrowser(const AirPlayBrowser&) = delete;
    AirPlayBrowser& operator=(const AirPlayBrowser&) = delete;

    // Runs synchronously inside every publish (also when nothing changed), with the list that
    // receivers() then holds.
    std::function<void(const std::vector<AirPlayReceiver>&)> onChange;
    const std::vector<AirPlayReceiver>& receivers() const { return receivers_; }

    // Starts both browses and the 5-second sweep; a second call does nothing.
    void start();
    // Resolves again, at once, every receiver without a host.
    void retryUnresolved();
    // Ends the browses, the sweep and every pending resolution; keeps the list as it is.
    void stop();

    static LocalIdentity queryLocalIdentity();
    static std::string normalizedMAC(std::string_view text);
    static bool isMACShaped(std::string_view text);
    // The receiver key of an instance name: the text after the first "@" of an RAOP name
    // ("AABBCCDDEEFF@Kitchen" gives "Kitchen"), else the name itself.
    static std::string keyOf(const std::string& rawName);

  private:
    void browse(const std::string& type, bool airplay2);
    void onBrowseEvent(bool airplay2, const BrowseEvent& event);
    void handle(bool airplay2);
    void publish();
    bool isThisComputer(const AirPlayReceiver& record, const LocalIdentity& identity);
    std::vector<std::string> unresolvedKeys() const;

    Options options_;
    Bonjour* bonjour_;
    std::vector<AirPlayReceiver> receivers_;
    std::vector<std::unique_ptr<BonjourOperation>> browsers_;
    // The current results of each browse: label ("airplay", "raop") -> service -> TXT.
    std::map<std::string, std::map<ServiceInstance, TxtRecord>> results_;
    std::map<std::string, AirPlayReceiver> found_;
    std::map<std::string, std::set<std::string>> advertised_;
    std::map<std::string, std::string> rawNames_;
    std::optional<std::optional<std::string>> ownName_;  // read once, on first use
    ServiceHostResolver resolution_;
};

}  // namespace ondrel
