#include "core/settings/settings.h"

#include <algorithm>
#include <cmath>

#include "remotekit/room/text_trim.h"

namespace ondrel {

namespace {

constexpr const char* kOutputCount = "outputCount";
constexpr const char* kPendingRestoreUID = "pendingRestoreUID";
constexpr const char* kLastOutputUID = "lastOutputUID";
constexpr const char* kAppearance = "appearance";
constexpr const char* kShowInMenuBar = "showInMenuBar";
constexpr const char* kOpenAtLogin = "openAtLogin";
constexpr const char* kPlaybackMode = "playbackMode";
constexpr const char* kSyncSlowSpeakers = "syncSlowSpeakers";
constexpr const char* kVisualiserStyle = "visualiserStyle";
constexpr const char* kVisualiserHidden = "visualiserHidden";
constexpr const char* kMasterVolume = "masterVolume";
constexpr const char* kMasterEQ = "masterEQ";
constexpr const char* kAppMixer = "appMixer";
constexpr const char* kMainWindowTab = "mainWindowTab";
constexpr const char* kHasSent = "hasSent";
constexpr const char* kRoom = "room";
constexpr const char* kDriverName = "driverName";
constexpr int kMaxOutputs = 8;

std::string outputKey(int slot) {
    return "output" + std::to_string(slot);
}

}  // namespace

std::optional<Json> Settings::readRecord(const std::string& key) const {
    auto bytes = defaults_->data(key);
    if (!bytes) return std::nullopt;
    return parseJsonBytes(*bytes);
}

// A record that cannot be encoded removes its key, so the next read yields the default.
template <typename Record>
void Settings::writeRecord(const std::string& key, const Record& record) {
    try {
        defaults_->setBytes(key, encodeJsonBytes(record.toJson()));
    } catch (const JsonEncodeError&) {
        defaults_->remove(key);
    }
}

void Settings::writeOptionalString(const std::string& key,
                                   const std::optional<std::string>& value) {
    if (value) {
        defaults_->set(key, *value);
    } else {
        defaults_->remove(key);
    }
}

bool Settings::flagDefaultingTrue(const std::string& key) const {
    auto value = defaults_->object(key);
    if (!value || !value->is_boolean()) return true;
    return value->get<bool>();
}

OutputSettings Settings::loadOutput(int slot) const {
    if (auto json = readRecord(outputKey(slot))) {
        if (auto record = OutputSettings::fromJson(*json)) return *record;
    }
    return OutputSettings{};
}

void Settings::saveOutput(int slot, const OutputSettings& settings) {
    const std::string key = outputKey(slot);
    if (const auto bytes = defaults_->data(key)) {
        const std::optional<Json> json = parseJsonBytes(*bytes);
        std::vector<std::string> unreadable;
        if (!json || !OutputSettings::fromJson(*json, &unreadable) || !unreadable.empty()) {
            defaults_->setBytes(key + ".unreadable", *bytes);
        }
    } else if (auto other = defaults_->persistentObject(key)) {
        defaults_->set(key + ".unreadable", std::move(*other));  // not a record at all
    }
    writeRecord(key, settings);
}

int Settings::outputCount() const {
    auto value = defaults_->object(kOutputCount);
    std::optional<int64_t> stored;
    if (value && value->is_number_integer()) {
        stored = value->is_number_unsigned()
                     ? static_cast<int64_t>(std::min<uint64_t>(value->get<uint64_t>(), INT64_MAX))
                     : value->get<int64_t>();
    } else if (value && value->is_number_float()) {
        const double d = value->get<double>();
        if (std::isfinite(d)) stored = static_cast<int64_t>(std::clamp(d, -1e18, 1e18));
    }
    const int64_t v = stored.value_or(0);
    if (v >= 1) return static_cast<int>(std::min<int64_t>(v, kMaxOutputs));
    return 2;
}

void Settings::setOutputCount(int count) {
    defaults_->set(kOutputCount, std::clamp(count, 1, kMaxOutputs));
}

std::optional<std::string> Settings::pendingRestoreUID() const {
    return defaults_->string(kPendingRestoreUID);
}

void Settings::setPendingRestoreUID(const std::optional<std::string>& uid) {
    writeOptionalString(kPendingRestoreUID, uid);
}

std::optional<std::string> Settings::lastOutputUID() const {
    return defaults_->string(kLastOutputUID);
}

void Settings::setLastOutputUID(const std::optional<std::string>& uid) {
    writeOptionalString(kLastOutputUID, uid);
}

Appearance Settings::appearance() const {
    auto raw = defaults_->string(kAppearance);
    return raw ? appearanceFromRawValue(*raw).value_or(Appearance::autoMode) : Appearance::autoMode;
}

void Settings::setAppearance(Appearance appearance) {
    defaults_->set(kAppearance, rawValue(appearance));
}

bool Settings::showInMenuBar() const {
    return flagDefaultingTrue(kShowInMenuBar);
}
void Settings::setShowInMenuBar(bool on) {
    defaults_->set(kShowInMenuBar, on);
}

bool Settings::openAtLogin() const {
    return defaults_->boolValue(kOpenAtLogin);
}
void Settings::setOpenAtLogin(bool on) {
    defaults_->set(kOpenAtLogin, on);
}

PlaybackMode Settings::playbackMode() const {
    auto raw = defaults_->string(kPlaybackMode);
    return raw && *raw == rawValue(PlaybackMode::instant) ? PlaybackMode::instant
                                                          : PlaybackMode::together;
}

void Settings::setPlaybackMode(PlaybackMode mode) {
    defaults_->set(kPlaybackMode, rawValue(mode));
}

bool Settings::syncSlowSpeakers() const {
    return flagDefaultingTrue(kSyncSlowSpeakers);
}
void Settings::setSyncSlowSpeakers(bool on) {
    defaults_->set(kSyncSlowSpeakers, on);
}

VisualiserStyle Settings::visualiserStyle() const {
    auto raw = defaults_->string(kVisualiserStyle);
    return raw ? visualiserStyleFromRawValue(*raw).value_or(VisualiserStyle::sheets)
               : VisualiserStyle::sheets;
}

void Settings::setVisualiserStyle(VisualiserStyle style) {
    defaults_->set(kVisualiserStyle, rawValue(style));
}

bool Settings::visualiserHidden() const {
    return defaults_->boolValue(kVisualiserHidden);
}
void Settings::setVisualiserHidden(bool hidden) {
    defaults_->set(kVisualiserHidden, hidden);
}

double Settings::masterVolume() const {
    auto value = defaults_->object(kMasterVolume);
    if (!value) return 1.0;
    if (!value->is_number()) return 0;
    return value->get<double>();
}

// A volume that is not finite cannot be written; the key goes, so the next read gives 1.0.
void Settings::setMasterVolume(double volume) {
    if (std::isfinite(volume)) {
        defaults_->set(kMasterVolume, volume);
    } else {
        defaults_->remove(kMasterVolume);
    }
}

EQSettings Settings::masterEQ() const {
    if (auto json = readRecord(kMasterEQ)) {
        if (auto eq = EQSettings::fromJson(*json)) return *eq;
    }
    return EQSettings::flat();
}

void Settings::setMasterEQ(const EQSettings& eq) {
    writeRecord(kMasterEQ, eq);
}

MixerSettings Settings::appMixer() const {
    if (auto json = readRecord(kAppMixer)) {
        if (auto mixer = MixerSettings::fromJson(*json)) return *mixer;
    }
    return MixerSettings();
}

void Settings::setAppMixer(const MixerSettings& mixer) {
    writeRecord(kAppMixer, mixer);
}

std::optional<std::string> Settings::mainWindowTab() const {
    return defaults_->string(kMainWindowTab);
}

void Settings::setMainWindowTab(const std::optional<std::string>& tab) {
    writeOptionalString(kMainWindowTab, tab);
}

bool Settings::hasSent() const {
    return defaults_->boolValue(kHasSent);
}
void Settings::setHasSent(bool sent) {
    defaults_->set(kHasSent, sent);
}

RoomState Settings::room() const {
    if (auto json = readRecord(kRoom)) {
        if (auto room = RoomState::fromJson(*json)) return *room;
    }
    return RoomState::initial();
}

void Settings::setRoom(const RoomState& room) {
    RoomState stored = room;
    stored.flying.reset();
    writeRecord(kRoom, stored);
}

std::string Settings::driverName() const {
    const std::string stored = defaults_->string(kDriverName).value_or("");
    if (stored.empty() || stored == "BlackHole 2ch") return defaultDriverName;
    return stored;
}

void Settings::setDriverName(const std::string& name) {
    const std::string trimmed = trimmedWhitespace(name);
    defaults_->set(kDriverName, trimmed.empty() ? std::string(defaultDriverName) : trimmed);
}

}  // namespace ondrel
