#include "core/airplay/airplay_browser.h"

#include <algorithm>
#include <cctype>

#include "core/netout/name_order.h"
#include "platform/bonjour/local_network.h"
#include "platform/host/host.h"

namespace ondrel {

namespace {

constexpr const char* kAirPlayType = "_airplay._tcp";
constexpr const char* kRaopType = "_raop._tcp";
constexpr const char* kDomain = "local.";

const char* labelOf(bool airplay2) {
    return airplay2 ? "airplay" : "raop";
}

}  // namespace

AirPlayBrowser::AirPlayBrowser() : AirPlayBrowser(Options{}) {}

AirPlayBrowser::AirPlayBrowser(Options options)
    : options_(std::move(options)),
      bonjour_(options_.bonjour ? options_.bonjour : &bonjour()),
      resolution_(
          *bonjour_, [this] { return unresolvedKeys(); },
          [this](const std::string& key, const std::string& host, int port) {
              const auto found = found_.find(key);
              if (found == found_.end()) return;
              found->second.host = host;
              found->second.port = port;
              publish();
          },
          options_.reachable) {}

AirPlayBrowser::~AirPlayBrowser() {
    stop();
}

std::string AirPlayBrowser::keyOf(const std::string& rawName) {
    const size_t at = rawName.find('@');
    if (at == std::string::npos) return rawName;
    std::string key = rawName.substr(at + 1);
    // A name that ends at its "@" has nothing after it to go by: the whole name is the key.
    return key.empty() ? rawName : key;
}

std::string AirPlayBrowser::normalizedMAC(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ':' || c == '-') continue;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

bool AirPlayBrowser::isMACShaped(std::string_view text) {
    const std::string normal = normalizedMAC(text);
    return normal.size() == 12 && std::all_of(normal.begin(), normal.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

AirPlayBrowser::LocalIdentity AirPlayBrowser::queryLocalIdentity() {
    LocalIdentity identity;
    for (const InterfaceAddress& entry : interfaceAddresses()) {
        if (entry.family == InterfaceAddress::Family::ipv4) {
            identity.ipv4.insert(entry.address);
        } else if (entry.family == InterfaceAddress::Family::link &&
                   entry.address != "000000000000") {
            identity.macs.insert(entry.address);
        }
    }
    return identity;
}

void AirPlayBrowser::start() {
    if (!browsers_.empty()) return;
    browse(kAirPlayType, true);
    browse(kRaopType, false);
    resolution_.startSweep();
}

void AirPlayBrowser::browse(const std::string& type, bool airplay2) {
    browsers_.push_back(bonjour_->browse(type, kDomain, [this, airplay2](const BrowseEvent& event) {
        onBrowseEvent(airplay2, event);
    }));
}

void AirPlayBrowser::onBrowseEvent(bool airplay2, const BrowseEvent& event) {
    auto& results = results_[labelOf(airplay2)];
    if (event.kind == BrowseEvent::Kind::removed) {
        results.erase(event.service);
    } else {
        results[event.service] = event.txt;
    }
    handle(airplay2);
}

void AirPlayBrowser::handle(bool airplay2) {
    std::set<std::string> seen;
    for (const auto& [service, txt] : results_[labelOf(airplay2)]) {
        const std::string key = keyOf(service.name);
        rawNames_[key] = service.name;
        auto record = found_.find(key);
        if (record == found_.end()) {
            AirPlayReceiver fresh;
            fresh.id = key;
            fresh.name = key;
            record = found_.emplace(key, std::move(fresh)).first;
        }
        for (const auto& [name, value] : txt) record->second.txt[name] = value;
        if (airplay2) record->second.supportsAirPlay2 = true;
        seen.insert(key);
        resolution_.setEndpoint(key, service);
        if (!record->second.host) resolution_.resolve(service, key);
    }
    advertised_[labelOf(airplay2)] = seen;

    std::set<std::string> announced;
    for (const auto& [label, keys] : advertised_) announced.insert(keys.begin(), keys.end());
    for (auto it = found_.begin(); it != found_.end();) {
        if (announced.count(it->first)) {
            ++it;
            continue;
        }
        resolution_.forget(it->first);
        rawNames_.erase(it->first);
        it = found_.erase(it);
    }
    publish();
}

bool AirPlayBrowser::isThisComputer(const AirPlayReceiver& record, const LocalIdentity& identity) {
    if (!record.host) {
        if (!ownName_) {
            ownName_ = options_.computerName ? options_.computerName() : computerName();
        }
        if (*ownName_ && record.name == **ownName_) return true;
    }
    if (const auto deviceID = record.txt.find("deviceid"); deviceID != record.txt.end()) {
        if (identity.macs.count(normalizedMAC(deviceID->second))) return true;
    }
    const auto raw = rawNames_.find(record.id);
    const std::string& rawName = raw == rawNames_.end() ? record.name : raw->second;
    if (const size_t at = rawName.find('@'); at != std::string::npos) {
        const std::string prefix = rawName.substr(0, at);
        if (isMACShaped(prefix) && identity.macs.count(normalizedMAC(prefix))) return true;
    }
    return record.host && identity.ipv4.count(*record.host);
}

void AirPlayBrowser::publish() {
    const LocalIdentity identity =
        options_.localIdentity ? options_.localIdentity() : queryLocalIdentity();
    std::vector<AirPlayReceiver> kept;
    for (const auto& [key, record] : found_) {
        if (!isThisComputer(record, identity)) kept.push_back(record);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const AirPlayReceiver& a, const AirPlayReceiver& b) {
                         return compareNamesForList(a.name, b.name) < 0;
                     });
    receivers_ = std::move(kept);
    if (onChange) onChange(receivers_);
}

void AirPlayBrowser::retryUnresolved() {
    resolution_.resolveUnresolved(true);
}

std::vector<std::string> AirPlayBrowser::unresolvedKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, record] : found_) {
        if (!record.host) keys.push_back(key);
    }
    return keys;
}

void AirPlayBrowser::stop() {
    resolution_.stop();
    browsers_.clear();
    // The browses' last results go with them: a new start() hears every service afresh.
    results_.clear();
}

}  // namespace ondrel
