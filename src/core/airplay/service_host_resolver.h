#pragma once
// Turns a browser's announced services into IPv4 addresses and ports: at most one pending
// resolution per key, given up after 6 s (or at once when the service cannot be resolved),
// and a sweep every 5 s that tries again each record still without an address. A service
// counts as resolved only once a TCP connection to its address and port succeeded: one that
// is announced but cannot be reached stays unresolved (and is tried again by the sweep)
// rather than handing its senders an address that fails. A record gains its address at most
// once; nothing is ever reported as an error. Shared by the discovery browsers, each over its
// own records. Main thread only; host names are looked up and connections tried on the queue
// "ondrel.discovery.reach", never on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bonjour/bonjour.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

class ServiceHostResolver {
  public:
    static constexpr double timeoutSeconds = 6.0;
    static constexpr double sweepSeconds = 5.0;
    // How long one connection attempt may take, within the resolution's time-out.
    static constexpr double connectSeconds = 3.0;

    // The keys of records that still have no host, in the browser's order.
    using UnresolvedKeys = std::function<std::vector<std::string>()>;
    // Writes host and port into the key's record (when it still exists) and publishes.
    using Resolved = std::function<void(const std::string& key, const std::string& host, int port)>;
    // Whether a TCP connection to the dotted IPv4 address and port succeeds within the time;
    // runs off the main thread.
    using Reachable = std::function<bool(const std::string& host, int port, double seconds)>;

    // `reachable` empty: a real connection attempt (canConnect).
    ServiceHostResolver(Bonjour& bonjour, UnresolvedKeys unresolved, Resolved resolved,
                        Reachable reachable = {});
    ~ServiceHostResolver();
    ServiceHostResolver(const ServiceHostResolver&) = delete;
    ServiceHostResolver& operator=(const ServiceHostResolver&) = delete;

    // The endpoint last announced for a key.
    void setEndpoint(const std::string& key, const ServiceInstance& endpoint);
    // The key's record is gone: its endpoint is forgotten and its pending resolution cancelled.
    void forget(const std::string& key);
    // Starts a resolution unless one is pending for the key.
    void resolve(const ServiceInstance& endpoint, const std::string& key);
    // Resolves every unresolved record that has an endpoint; `force` restarts pending ones.
    void resolveUnresolved(bool force);
    void startSweep();
    // Ends the sweep, cancels every pending resolution and forgets every endpoint.
    void stop();

    bool pending(const std::string& key) const { return resolvers_.count(key) != 0; }
    size_t pendingCount() const { return resolvers_.size(); }

  private:
    struct Attempt {
        uint64_t id = 0;
        std::unique_ptr<BonjourOperation> operation;
    };
    void giveUp(const std::string& key, uint64_t attempt);
    void answered(const std::string& key, uint64_t attempt, const ResolveResult& result);
    void reached(const std::string& key, uint64_t attempt, const std::optional<std::string>& host,
                 int port);
    void sweepTick(uint64_t generation);

    Bonjour* bonjour_;
    UnresolvedKeys unresolved_;
    Resolved resolved_;
    Reachable reachable_;
    std::shared_ptr<Queue> reachQueue_;
    std::map<std::string, ServiceInstance> endpoints_;
    std::map<std::string, Attempt> resolvers_;
    uint64_t nextAttempt_ = 1;
    uint64_t sweepGeneration_ = 0;
    bool sweeping_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ondrel
