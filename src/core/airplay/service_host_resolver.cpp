#include "core/airplay/service_host_resolver.h"

#include "platform/bonjour/local_network.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

ServiceHostResolver::ServiceHostResolver(Bonjour& bonjour, UnresolvedKeys unresolved,
                                         Resolved resolved, Reachable reachable)
    : bonjour_(&bonjour),
      unresolved_(std::move(unresolved)),
      resolved_(std::move(resolved)),
      reachable_(reachable ? std::move(reachable) : Reachable(canConnect)),
      reachQueue_(dispatcher().makeConcurrentQueue("ondrel.discovery.reach")) {}

ServiceHostResolver::~ServiceHostResolver() = default;

void ServiceHostResolver::setEndpoint(const std::string& key, const ServiceInstance& endpoint) {
    endpoints_[key] = endpoint;
}

void ServiceHostResolver::forget(const std::string& key) {
    endpoints_.erase(key);
    resolvers_.erase(key);  // destroying the operation cancels it
}

void ServiceHostResolver::resolve(const ServiceInstance& endpoint, const std::string& key) {
    if (resolvers_.count(key)) return;
    const uint64_t attempt = nextAttempt_++;
    const std::weak_ptr<int> weak = alive_;
    Attempt& entry = resolvers_[key];
    entry.id = attempt;
    entry.operation =
        bonjour_->resolve(endpoint, [this, weak, key, attempt](const ResolveResult& result) {
            if (weak.lock()) answered(key, attempt, result);
        });
    mainQueue().asyncAfter(timeoutSeconds, [this, weak, key, attempt] {
        if (weak.lock()) giveUp(key, attempt);
    });
}

void ServiceHostResolver::giveUp(const std::string& key, uint64_t attempt) {
    const auto found = resolvers_.find(key);
    if (found == resolvers_.end() || found->second.id != attempt) return;  // ended or replaced
    resolvers_.erase(found);
}

void ServiceHostResolver::answered(const std::string& key, uint64_t attempt,
                                   const ResolveResult& result) {
    const auto found = resolvers_.find(key);
    if (found == resolvers_.end() || found->second.id != attempt) return;
    if (!result.service) {
        // Cannot be resolved now: free the key for the next sweep at once.
        giveUp(key, attempt);
        return;
    }
    // The attempt stays pending while the name is looked up and the service is tried, so no
    // second one starts and the sweep does not count it as ended.
    const std::string name =
        result.service->address.empty() ? result.service->hostName : result.service->address;
    const int port = result.service->port;
    reachQueue_->async([this, weak = std::weak_ptr<int>(alive_), reachable = reachable_, name, port,
                        key, attempt] {
        std::optional<std::string> host = literalIPv4(name);
        if (host && !reachable(*host, port, connectSeconds)) host.reset();
        mainQueue().async([this, weak, key, attempt, host, port] {
            if (weak.lock()) reached(key, attempt, host, port);
        });
    });
}

void ServiceHostResolver::reached(const std::string& key, uint64_t attempt,
                                  const std::optional<std::string>& host, int port) {
    const auto found = resolvers_.find(key);
    if (found == resolvers_.end() || found->second.id != attempt) return;  // given up meanwhile
    giveUp(key, attempt);
    if (host) resolved_(key, *host, port);
}

void ServiceHostResolver::resolveUnresolved(bool force) {
    for (const std::string& key : unresolved_()) {
        const auto endpoint = endpoints_.find(key);
        if (endpoint == endpoints_.end()) continue;
        if (force) resolvers_.erase(key);
        resolve(endpoint->second, key);
    }
}

void ServiceHostResolver::startSweep() {
    if (sweeping_) return;
    sweeping_ = true;
    const uint64_t generation = ++sweepGeneration_;
    mainQueue().asyncAfter(sweepSeconds, [this, weak = std::weak_ptr<int>(alive_), generation] {
        if (weak.lock()) sweepTick(generation);
    });
}

void ServiceHostResolver::sweepTick(uint64_t generation) {
    if (!sweeping_ || generation != sweepGeneration_) return;
    mainQueue().asyncAfter(sweepSeconds, [this, weak = std::weak_ptr<int>(alive_), generation] {
        if (weak.lock()) sweepTick(generation);
    });
    resolveUnresolved(false);
}

void ServiceHostResolver::stop() {
    sweeping_ = false;
    ++sweepGeneration_;
    resolvers_.clear();
    endpoints_.clear();
}

}  // namespace ondrel
