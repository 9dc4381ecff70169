#include "core/mixer/app_catalog.h"

#include <algorithm>
#include <string_view>

#include "core/mixer/mixer_settings.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/text/name_text.h"

namespace ondrel {

namespace {

std::string cleanedText(const std::optional<std::string>& raw) {
    return raw ? NameText::trimmed(NameText::cleaned(*raw, NameText::LineBreaks::dropped)) : "";
}

// Some clients name their desktop file, suffix included.
std::string withoutDesktopSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.ends_with(suffix)) id.resize(id.size() - suffix.size());
    return id;
}

}  // namespace

bool AppSource::playing() const {
    return std::any_of(processes.begin(), processes.end(),
                       [](const AppProcess& p) { return p.playing; });
}

std::string AppSource::streamName() const {
    for (const AppProcess& p : processes) {
        // Not the stand-in of a stream that names neither an application nor a program.
        if (!p.name.empty() && p.name != "PID " + std::to_string(p.pid)) return p.name;
    }
    return {};
}

std::string AppSource::streamIcon() const {
    for (const AppProcess& p : processes) {
        if (!p.icon.empty()) return p.icon;
    }
    return {};
}

std::vector<uint32_t> AppSource::processObjects() const {
    std::vector<uint32_t> objects;
    objects.reserve(processes.size());
    for (const AppProcess& p : processes) objects.push_back(p.object);
    return objects;
}

bool isAirPlayReceiverProgram(const std::string& binary) {
    static const char* const programs[] = {"shairport-sync", "shairport", "uxplay", "rpiplay"};
    return std::any_of(std::begin(programs), std::end(programs),
                       [&](const char* p) { return binary == p; });
}

AppCatalog::AppCatalog(int32_t ownPID, std::optional<std::string> ownDesktopId,
                       InstalledLookup lookup)
    : ownPID_(ownPID), ownDesktopId_(std::move(ownDesktopId)), lookup_(std::move(lookup)) {}

AppCatalog::Identity AppCatalog::identify(uint32_t object) const {
    AudioSystem& sys = audioSystem();
    Identity identity;
    const uint32_t pid = readProperty<uint32_t>(sys, object, {kPropProcessPID}).value_or(0);
    identity.pid = pid <= 0x7FFFFFFFu ? static_cast<int32_t>(pid) : 0;
    identity.binary = cleanedText(readProperty<std::string>(sys, object, {kPropProcessBinary}));
    identity.role = cleanedText(readProperty<std::string>(sys, object, {kPropProcessRole}));
    identity.name = cleanedText(readProperty<std::string>(sys, object, {kPropProcessAppName}));
    identity.icon = cleanedText(readProperty<std::string>(sys, object, {kPropProcessIconName}));
    const StreamNames names{
        withoutDesktopSuffix(
            cleanedText(readProperty<std::string>(sys, object, {kPropProcessAppID}))),
        cleanedText(readProperty<std::string>(sys, object, {kPropProcessFlatpak})), identity.binary,
        identity.name};
    if (std::optional<std::string> installed = lookup_ ? lookup_(names) : std::nullopt) {
        identity.appId = *installed;
    } else if (!names.appId.empty()) {
        identity.appId = names.appId;
    } else if (!names.flatpakId.empty()) {
        identity.appId = names.flatpakId;
    } else if (!identity.binary.empty()) {
        identity.appId = std::string(kExecutablePrefix) + identity.binary;
    }
    return identity;
}

bool AppCatalog::refresh() {
    AudioSystem& sys = audioSystem();
    const ObjectList objects = readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropProcessList})
                                   .value_or(ObjectList{});
    std::erase_if(identities_, [&](const auto& entry) {
        return std::find(objects.begin(), objects.end(), entry.first) == objects.end();
    });
    std::vector<AudioProcess> processes;
    processes.reserve(objects.size());
    for (uint32_t object : objects) {
        auto it = identities_.find(object);
        if (it == identities_.end()) it = identities_.emplace(object, identify(object)).first;
        const Identity& id = it->second;
        const bool output =
            readProperty<uint32_t>(sys, object, {kPropProcessIsRunningOutput}).value_or(0) != 0;
        processes.push_back(
            {object, id.pid, id.appId, id.binary, id.role, id.name, output, id.icon});
    }
    std::vector<AppSource> next = fold(processes, ownPID_, ownDesktopId_);
    if (next == sources_) return false;
    sources_ = std::move(next);
    return true;
}

std::optional<std::string> AppCatalog::sourceID(const AudioProcess& process) {
    if (process.role == "event") return std::string(MixerSource::alerts);
    if (isAirPlayReceiverProgram(process.binary)) return std::string(MixerSource::airplay);
    if (process.appId.empty()) return std::nullopt;
    return process.appId;
}

std::string AppCatalog::displayName(const AudioProcess& process) {
    if (!process.name.empty()) return process.name;
    if (!process.binary.empty()) return process.binary;
    return "PID " + std::to_string(process.pid);
}

std::vector<AppSource> AppCatalog::fold(const std::vector<AudioProcess>& processes, int32_t ownPID,
                                        const std::optional<std::string>& ownBundle) {
    std::map<std::string, AppSource> byId;  // std::string order is code-point order in UTF-8
    for (const AudioProcess& p : processes) {
        if (p.pid == ownPID) continue;
        std::optional<std::string> id = sourceID(p);
        if (!id || (ownBundle && *id == *ownBundle)) continue;
        AppSource& source = byId[*id];
        source.bundleID = *id;
        source.processes.push_back({p.object, p.pid, displayName(p), p.output, p.icon});
    }
    std::vector<AppSource> out;
    out.reserve(byId.size());
    for (auto& [id, source] : byId) {
        std::stable_sort(
            source.processes.begin(), source.processes.end(),
            [](const AppProcess& a, const AppProcess& b) { return a.object < b.object; });
        out.push_back(std::move(source));
    }
    return out;
}

}  // namespace ondrel
