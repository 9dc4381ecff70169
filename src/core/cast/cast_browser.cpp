#include "core/cast/cast_browser.h"

#include <algorithm>
#include <set>

#include "core/netout/name_order.h"

namespace ondrel {

CastBrowser::CastBrowser() : CastBrowser(Options{}) {}

CastBrowser::CastBrowser(Options options)
    : options_(std::move(options)),
      bonjour_(options_.bonjour ? options_.bonjour : &bonjour()),
      resolution_(
          *bonjour_, [this] { return unresolvedKeys(); },
          [this](const std::string& id, const std::string& host, int port) {
              const auto found = found_.find(id);
              if (found == found_.end()) return;
              found->second.host = host;
              found->second.port = port;
              publish();
          },
          options_.reachable) {}

CastBrowser::~CastBrowser() {
    stop();
}

void CastBrowser::start() {
    if (browser_) return;
    browser_ = bonjour_->browse(serviceType, "local.",
                                [this](const BrowseEvent& event) { onBrowseEvent(event); });
    resolution_.startSweep();
}

void CastBrowser::onBrowseEvent(const BrowseEvent& event) {
    if (event.kind == BrowseEvent::Kind::removed) {
        results_.erase(event.service);
    } else {
        results_[event.service] = event.txt;
    }
    handle();
}

void CastBrowser::handle() {
    std::set<std::string> seen;
    for (const auto& [service, txt] : results_) {
        std::optional<CastDevice> device = CastDevice::from(service.name, txt);
        if (!device) continue;  // no Cast identity: not a device
        if (const auto known = found_.find(device->id); known != found_.end()) {
            device->host = known->second.host;
            device->port = known->second.port;
        }
        const std::string id = device->id;
        const bool unresolved = !device->host;
        found_[id] = std::move(*device);
        seen.insert(id);
        resolution_.setEndpoint(id, service);
        if (unresolved) resolution_.resolve(service, id);
    }
    for (auto it = found_.begin(); it != found_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        resolution_.forget(it->first);
        it = found_.erase(it);
    }
    publish();
}

void CastBrowser::publish() {
    std::vector<CastDevice> sorted;
    sorted.reserve(found_.size());
    for (const auto& [id, device] : found_) sorted.push_back(device);
    std::stable_sort(sorted.begin(), sorted.end(), [](const CastDevice& a, const CastDevice& b) {
        return compareNamesForList(a.name, b.name) < 0;
    });
    if (sorted == devices_) return;
    devices_ = std::move(sorted);
    if (onChange) onChange(devices_);
}

void CastBrowser::retryUnresolved() {
    resolution_.resolveUnresolved(true);
}

std::vector<std::string> CastBrowser::unresolvedKeys() const {
    std::vector<std::string> keys;
    for (const auto& [id, device] : found_) {
        if (!device.host) keys.push_back(id);
    }
    return keys;
}

void CastBrowser::stop() {
    resolution_.stop();
    browser_.reset();
    // The browse's last results go with it: a new start() hears every service afresh.
    results_.clear();
}

}  // namespace ondrel
