#include "core/airplay/service_host_resolver.h"

#include "platform/bonjour/local_network.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

ServiceHostResolver::ServiceHostResolver(Bonjour& bonjour, UnresolvedKeys unresolved,
                                         Resolved resolved)
    : bonjour_(&bonjour), unresolved_(std::move(unresolved)), resolved_(std::move(resolved)) {}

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
    const ResolvedService& service = *result.service;
    const auto host = literalIPv4(service.address.empty() ? service.hostName : service.address);
    // The attempt ends either way; a later late event of it changes nothing.
    giveUp(key, attempt);
    if (host) resolved_(key, *host, service.port);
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
