#pragma once
// Bonjour (DNS-SD) on the local network: browsing a service type, resolving one service to an
// address, port and TXT record, and advertising a service of our own. Operations are made,
// cancelled and destroyed on the main thread; every handler runs on the main queue, and once an
// operation is cancelled or destroyed none of its handlers runs again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ondrel {

// A TXT record as key to value; a key announced without "=" has the empty value.
using TxtRecord = std::map<std::string, std::string>;

// One announced service: what a browse names and a resolution takes.
struct ServiceInstance {
    std::string name;    // the instance name as announced ("Kitchen", "AABBCCDDEEFF@Kitchen")
    std::string type;    // "_airplay._tcp"
    std::string domain;  // "local."
    bool operator==(const ServiceInstance&) const = default;
    auto operator<=>(const ServiceInstance&) const = default;
};

struct BrowseEvent {
    enum class Kind {
        added,    // a service appeared, with its TXT record (empty when it has none)
        changed,  // its TXT record changed
        removed,  // it is no longer announced anywhere
    };
    Kind kind = Kind::added;
    ServiceInstance service;
    TxtRecord txt;
};

struct ResolvedService {
    std::string hostName;  // "kitchen.local"
    std::string address;   // numeric IPv4 text of the host; empty when only the name is known
    uint16_t port = 0;
    TxtRecord txt;
};

// Either a service or the reason there is none.
struct ResolveResult {
    std::optional<ResolvedService> service;
    std::string error;
};

struct AdvertState {
    enum class Kind {
        registered,  // announced under `name` (a new name after a collision)
        failed,      // not announced; `error` says why
    };
    Kind kind = Kind::registered;
    std::string name;
    std::string error;
};

// A running browse, resolution or advertisement. Destroying it cancels it.
class BonjourOperation {
  public:
    virtual ~BonjourOperation() = default;
    // Stops the operation; idempotent. No handler runs afterwards.
    virtual void cancel() = 0;
};

class BonjourAdvert : public BonjourOperation {
  public:
    // Replaces the announced TXT record.
    virtual void setTxt(const TxtRecord& txt) = 0;
};

class Bonjour {
  public:
    using BrowseHandler = std::function<void(const BrowseEvent&)>;
    using ResolveHandler = std::function<void(const ResolveResult&)>;
    using AdvertHandler = std::function<void(const AdvertState&)>;

    virtual ~Bonjour() = default;

    // Whether the service behind discovery answers now; while it does not, browses find
    // nothing. Any thread.
    virtual bool running() const { return true; }

    // Reports every service of `type` in `domain` ("local.") as it comes and goes; the
    // services already there are reported as added.
    virtual std::unique_ptr<BonjourOperation> browse(const std::string& type,
                                                     const std::string& domain,
                                                     BrowseHandler handler) = 0;
    // Answers once, with the service's IPv4 address and port, or with an error; an unanswered
    // resolution may stay silent, so callers keep their own time-out.
    virtual std::unique_ptr<BonjourOperation> resolve(const ServiceInstance& service,
                                                      ResolveHandler handler) = 0;
    // Announces a service on every interface. An empty name takes the computer's host name; a
    // name already taken is changed and the change reported.
    virtual std::unique_ptr<BonjourAdvert> advertise(const std::string& name,
                                                     const std::string& type, uint16_t port,
                                                     const TxtRecord& txt,
                                                     AdvertHandler handler) = 0;
};

// The process-wide Bonjour: the system's (Avahi) unless another was installed.
Bonjour& bonjour();
// Installs a Bonjour for tests; nullptr restores the system's. Install before anything uses it.
void setBonjour(Bonjour* instance);

}  // namespace ondrel
