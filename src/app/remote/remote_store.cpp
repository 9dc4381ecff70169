#include "app/remote/remote_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/crypto/crypto.h"
#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"
#include "remotekit/remote/peer_text.h"

namespace ondrel {
namespace {

std::string newUUIDText() {
    auto b = crypto::randomBytes(16);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// "remote.phones" counts only as a dictionary of dictionaries.
DefaultsDictionary readPhones(const Defaults& defaults) {
    auto value = defaults.persistentObject(RemoteStore::phonesKey);
    if (!value || !value->is_object()) return {};
    for (const auto& [id, entry] : value->items()) {
        if (!entry.is_object()) return {};
    }
    return value->get<DefaultsDictionary>();
}

// "remote.micConstants" counts only when every value is a number.
DefaultsDictionary readConstants(const Defaults& defaults) {
    auto value = defaults.persistentObject(RemoteStore::micConstantsKey);
    if (!value || !value->is_object()) return {};
    for (const auto& [key, number] : value->items()) {
        if (!number.is_number()) return {};
    }
    return value->get<DefaultsDictionary>();
}

// A stored date, or now when it is missing, mistyped or in the future.
double readDate(const DefaultsValue& entry, const char* key, double now) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number()) return now;
    const double date = it->get<double>();
    return std::isfinite(date) && date <= now ? date : now;
}

std::string constantKey(const std::string& phoneID, const std::string& referenceUID) {
    return phoneID + "|" + referenceUID;
}

}  // namespace

double RemoteStore::systemWallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

RemoteStore::RemoteStore(Defaults& defaults, Keychain& keychain, WallClock wallNow)
    : defaults_(defaults), keychain_(keychain), wallNow_(std::move(wallNow)) {}

std::string RemoteStore::macID() {
    if (auto id = defaults_.persistentObject(macIDKey); id && id->is_string()) {
        const auto text = id->get<std::string>();
        if (!text.empty()) return text;
    }
    const std::string id = newUUIDText();
    defaults_.set(macIDKey, id);
    return id;
}

std::optional<std::string> RemoteStore::keychainToken(const std::string& phoneID) {
    if (!isSafePhoneID(phoneID)) return std::nullopt;
    try {
        return keychain_.get(keychainService, phoneID);
    } catch (const KeychainError&) {
        return std::nullopt;  // no secret store: the phone pairs again by code
    }
}

std::optional<RemoteStore::PairedPhone> RemoteStore::phone(const std::string& phoneID) {
    if (!keychainToken(phoneID)) return std::nullopt;
    const double now = this->now();
    PairedPhone out{.id = phoneID, .name = defaultPhoneName, .paired = now, .seen = now};
    const auto phones = readPhones(defaults_);
    const auto it = phones.find(phoneID);
    if (it == phones.end()) return out;
    const auto& entry = it->second;
    if (const auto name = entry.find("name"); name != entry.end() && name->is_string()) {
        out.name = name->get<std::string>();
    }
    out.paired = readDate(entry, "paired", now);
    out.seen = readDate(entry, "seen", now);
    return out;
}

std::vector<RemoteStore::PairedPhone> RemoteStore::pairedPhones() {
    std::vector<PairedPhone> out;
    for (const auto& [id, entry] : readPhones(defaults_)) {
        if (auto record = phone(id)) out.push_back(std::move(*record));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const PairedPhone& a, const PairedPhone& b) { return a.seen > b.seen; });
    return out;
}

void RemoteStore::purgeLegacyTokens() {
    if (defaults_.persistentObject(legacyTokensKey)) defaults_.remove(legacyTokensKey);
}

std::optional<std::string> RemoteStore::token(const std::string& phoneID, double now) {
    purgeLegacyTokens();
    auto token = keychainToken(phoneID);
    if (!token) return std::nullopt;
    if (const auto record = phone(phoneID); record && now - record->seen > forgetAfterSec) {
        forget(phoneID);
        return std::nullopt;
    }
    return token;
}

void RemoteStore::setToken(const std::string& token, const std::string& phoneID,
                           const std::string& name) {
    if (!isSafePhoneID(phoneID)) return;
    try {
        keychain_.remove(keychainService, phoneID);
        keychain_.set(keychainService, phoneID, token);
    } catch (const KeychainError&) {
        // Not kept: the phone is authorised for this connection only.
    }
    auto phones = readPhones(defaults_);
    const double now = this->now();
    phones[phoneID] = DefaultsDictionary{{"name", name}, {"paired", now}, {"seen", now}};
    defaults_.set(phonesKey, phones);
}

void RemoteStore::markSeen(const std::string& phoneID, const std::string& name) {
    if (!isSafePhoneID(phoneID)) return;
    auto phones = readPhones(defaults_);
    const double now = this->now();
    auto& entry = phones[phoneID];
    if (!entry.is_object()) entry = DefaultsDictionary{{"paired", now}};
    entry["seen"] = now;
    entry["name"] = name;
    defaults_.set(phonesKey, phones);
}

void RemoteStore::forget(const std::string& phoneID) {
    if (isSafePhoneID(phoneID)) {
        try {
            keychain_.remove(keychainService, phoneID);
        } catch (const KeychainError&) {
        }
    }
    auto phones = readPhones(defaults_);
    phones.erase(phoneID);
    defaults_.set(phonesKey, phones);
    auto constants = readConstants(defaults_);
    const std::string prefix = phoneID + "|";
    std::erase_if(constants, [&](const auto& item) { return item.first.starts_with(prefix); });
    defaults_.set(micConstantsKey, constants);
}

std::optional<double> RemoteStore::micConstant(const std::string& phoneID,
                                               const std::string& referenceUID) {
    if (!isSafePhoneID(phoneID)) return std::nullopt;
    const auto constants = readConstants(defaults_);
    const auto it = constants.find(constantKey(phoneID, referenceUID));
    if (it == constants.end()) return std::nullopt;
    return it->second.get<double>();
}

void RemoteStore::setMicConstant(double ms, const std::string& phoneID,
                                 const std::string& referenceUID) {
    if (!isSafePhoneID(phoneID) || !std::isfinite(ms)) return;
    auto constants = readConstants(defaults_);
    constants[constantKey(phoneID, referenceUID)] = ms;
    defaults_.set(micConstantsKey, constants);
}

}  // namespace ondrel
