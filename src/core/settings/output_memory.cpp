// The settings store's collections kept by key: the output memory, custom names, measure hints,
// and this computer's AirPlay identity, credentials and routes.
//
// Each collection is read entry by entry: an entry that does not read is skipped, and every write
// starts from the stored object as it is, changing only the one entry, so an entry this version
// cannot read stays stored until the user changes that very entry.
#include <algorithm>
#include <random>

#include "core/settings/settings.h"
#include "remotekit/room/text_trim.h"

namespace ondrel {

namespace {

constexpr const char* kOutputMemory = "outputMemory";
constexpr const char* kOutputNames = "outputNames";
constexpr const char* kMeasureHintDismissed = "measureHintDismissed";
constexpr const char* kAirplayDeviceID = "airplayDeviceID";
constexpr const char* kAirplayCreds = "airplayCreds";
constexpr const char* kAirplayRoutes = "airplayRoutes";
constexpr const char* kAirplayNTP = "airplayNTP";
constexpr size_t kDeviceIDLength = 16;

size_t codePointCount(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string makeDeviceID() {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, 15);
    std::string id;
    for (size_t i = 0; i < kDeviceIDLength; ++i) id += kDigits[pick(device)];
    return id;
}

// The sender id of a stored credential entry, or nullopt when the entry does not read.
std::optional<std::string> credentialSender(const Json& entry) {
    const Json* dacp = presentMember(entry, "dacp");
    if (!dacp || !dacp->is_string()) return std::nullopt;
    // An entry from an older version may still hold its secret in clear.
    if (const Json* creds = presentMember(entry, "creds"); creds && !creds->is_string()) {
        return std::nullopt;
    }
    return dacp->get<std::string>();
}

}  // namespace

std::optional<Json> Settings::readCollection(const char* key) const {
    auto json = readRecord(key);
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

void Settings::writeCollection(const char* key, const Json& collection) {
    defaults_->setBytes(key, encodeJsonBytes(collection));
}

std::optional<std::string> Settings::memoryKey(const std::optional<std::string>& deviceUID,
                                               const std::optional<std::string>& airplayID,
                                               const std::optional<std::string>& castID) {
    if (castID) return "cast:" + *castID;
    if (airplayID) return "air:" + *airplayID;
    if (deviceUID) return "uid:" + *deviceUID;
    return std::nullopt;
}

std::optional<RememberedOutput> Settings::rememberedOutput(const std::string& key) const {
    auto memory = readCollection(kOutputMemory);
    if (!memory || !memory->contains(key)) return std::nullopt;
    return RememberedOutput::fromJson((*memory)[key]);
}

// An entry that cannot be encoded is dropped from the memory, never the whole memory.
void Settings::rememberOutput(const RememberedOutput& output, const std::string& key) {
    Json memory = readCollection(kOutputMemory).value_or(Json::object());
    try {
        memory[key] = output.toJson();
    } catch (const JsonEncodeError&) {
        memory.erase(key);
    }
    writeCollection(kOutputMemory, memory);
}

void Settings::forgetOutput(const std::string& key) {
    auto memory = readCollection(kOutputMemory);
    if (!memory || memory->erase(key) == 0) return;
    writeCollection(kOutputMemory, *memory);
}

std::optional<std::string> Settings::customName(const std::string& key) const {
    auto names = readCollection(kOutputNames);
    if (!names || !names->contains(key)) return std::nullopt;
    return readString((*names)[key]);
}

void Settings::setCustomName(const std::optional<std::string>& name, const std::string& key) {
    Json names = readCollection(kOutputNames).value_or(Json::object());
    const std::string trimmed = name ? trimmedWhitespace(*name) : std::string();
    if (trimmed.empty()) {
        names.erase(key);
    } else {
        names[key] = trimmed;
    }
    writeCollection(kOutputNames, names);
}

bool Settings::measureHintDismissed(const std::string& key) const {
    auto list = defaults_->object(kMeasureHintDismissed);
    if (!list || !list->is_array()) return false;
    return std::any_of(list->begin(), list->end(),
                       [&](const DefaultsValue& v) { return v.is_string() && v == key; });
}

void Settings::dismissMeasureHint(const std::string& key) {
    if (measureHintDismissed(key)) return;
    auto stored = defaults_->object(kMeasureHintDismissed);
    DefaultsValue list = stored && stored->is_array() ? *stored : DefaultsValue::array();
    list.push_back(key);
    defaults_->set(kMeasureHintDismissed, std::move(list));
}

std::optional<std::string> Settings::smallestCredentialSender() const {
    auto creds = readCollection(kAirplayCreds);
    if (!creds) return std::nullopt;
    std::optional<std::string> smallest;
    for (const auto& [receiver, entry] : creds->items()) {
        auto sender = credentialSender(entry);
        if (sender && (!smallest || *sender < *smallest)) smallest = sender;
    }
    return smallest;
}

std::string Settings::airplayDeviceID() {
    if (auto stored = defaults_->string(kAirplayDeviceID);
        stored && codePointCount(*stored) == kDeviceIDLength) {
        return *stored;
    }
    // Adopting the sender id that existing credentials were issued to keeps them usable.
    const std::string id = smallestCredentialSender().value_or(makeDeviceID());
    defaults_->set(kAirplayDeviceID, id);
    return id;
}

std::optional<AirPlayCredential> Settings::airplayCredential(const std::string& receiverID) const {
    auto creds = readCollection(kAirplayCreds);
    if (!creds || !creds->contains(receiverID)) return std::nullopt;
    const Json& entry = (*creds)[receiverID];
    auto sender = credentialSender(entry);
    if (!sender) return std::nullopt;
    std::optional<std::string> secret;
    try {
        secret = keychain_->get(airplayCredentialService, receiverID);
    } catch (const KeychainError&) {
        // Unreadable keychain: no credential, so the sender pairs again rather than failing.
    }
    if (!secret) {
        if (const Json* clear = presentMember(entry, "creds")) secret = clear->get<std::string>();
    }
    if (!secret) return std::nullopt;
    return AirPlayCredential{*sender, *secret};
}

void Settings::setAirplayCredential(const std::optional<AirPlayCredential>& credential,
                                    const std::string& receiverID) {
    Json creds = readCollection(kAirplayCreds).value_or(Json::object());
    if (credential) {
        // The secret goes to the keychain or nowhere; only the sender id stays in the settings.
        keychain_->set(airplayCredentialService, receiverID, credential->creds);
        Json entry = Json::object();
        entry["dacp"] = credential->dacp;
        creds[receiverID] = std::move(entry);
        writeCollection(kAirplayCreds, creds);
        return;
    }
    creds.erase(receiverID);
    writeCollection(kAirplayCreds, creds);
    try {
        keychain_->remove(airplayCredentialService, receiverID);
    } catch (const KeychainError&) {
        // The item stays in the keychain, unused: nothing refers to it any more.
    }
}

bool Settings::moveClearCredentialsToKeychain(Json& credentials) {
    bool changed = false;
    for (auto& [receiver, entry] : credentials.items()) {
        if (!credentialSender(entry)) continue;
        const Json* clear = presentMember(entry, "creds");
        if (!clear) continue;
        try {
            keychain_->set(airplayCredentialService, receiver, clear->get<std::string>());
        } catch (const KeychainError&) {
            continue;  // stays where it was until a keychain can take it
        }
        entry.erase("creds");
        changed = true;
    }
    return changed;
}

void Settings::pruneAirplayCredentials(const std::string& senderID) {
    auto creds = readCollection(kAirplayCreds);
    if (!creds) return;
    Json kept = Json::object();
    std::vector<std::string> dropped;
    for (const auto& [receiver, entry] : creds->items()) {
        auto sender = credentialSender(entry);
        if (sender && *sender != senderID) {
            dropped.push_back(receiver);
        } else {
            kept[receiver] = entry;
        }
    }
    const bool moved = moveClearCredentialsToKeychain(kept);
    if (dropped.empty() && !moved) return;
    writeCollection(kAirplayCreds, kept);
    for (const auto& receiver : dropped) {
        try {
            keychain_->remove(airplayCredentialService, receiver);
        } catch (const KeychainError&) {
        }
    }
}

std::optional<std::string> Settings::airplayRoute(const std::string& receiverID) const {
    auto routes = defaults_->object(kAirplayRoutes);
    if (!routes || !routes->is_object()) return std::nullopt;
    auto it = routes->find(receiverID);
    if (it == routes->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void Settings::setAirplayRoute(const std::optional<std::string>& route,
                               const std::string& receiverID) {
    auto stored = defaults_->object(kAirplayRoutes);
    DefaultsValue routes = stored && stored->is_object() ? *stored : DefaultsValue::object();
    if (route) {
        routes[receiverID] = *route;
    } else {
        routes.erase(receiverID);
    }
    defaults_->set(kAirplayRoutes, std::move(routes));
}

void Settings::clearAirplayNTPFlags() {
    defaults_->remove(kAirplayNTP);
}

}  // namespace ondrel
