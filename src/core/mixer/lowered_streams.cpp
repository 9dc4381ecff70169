#include "core/mixer/lowered_streams.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_status.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/defaults/defaults.h"

namespace ondrel {

namespace {

bool readUInt32(const DefaultsValue& value, uint32_t& out) {
    if (!value.is_number_unsigned() && !value.is_number_integer()) return false;
    if (value.is_number_integer() && value.get<int64_t>() < 0) return false;
    const uint64_t n = value.get<uint64_t>();
    if (n > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

void LoweredStreams::close() {
    std::lock_guard lock(storeLock_);
    store_ = nullptr;
}

std::vector<LoweredStream> LoweredStreams::load() const {
    std::vector<LoweredStream> out;
    std::optional<std::vector<DefaultsValue>> entries;
    {
        std::lock_guard lock(storeLock_);
        if (store_) entries = store_->array(kSettingsKey);
    }
    if (!entries) return out;
    for (const DefaultsValue& e : *entries) {
        if (!e.is_object()) continue;
        LoweredStream s;
        const auto index = e.find("index"), pid = e.find("pid"), key = e.find("key");
        if (index == e.end() || !readUInt32(*index, s.index)) continue;
        if (pid == e.end() || !readUInt32(*pid, s.pid)) continue;
        if (key == e.end() || !key->is_string()) continue;
        s.key = key->get<std::string>();
        if (const auto volume = e.find("volume"); volume != e.end()) {
            if (!volume->is_number()) continue;
            const double v = volume->get<double>();
            if (!std::isfinite(v) || v < 0 || v > 1) continue;
            s.volume = static_cast<float>(v);
        }
        if (const auto muted = e.find("muted"); muted != e.end()) {
            if (!muted->is_boolean()) continue;
            s.muted = muted->get<bool>();
        }
        out.push_back(std::move(s));
    }
    return out;
}

void LoweredStreams::save(const std::vector<LoweredStream>& streams, bool wait) {
    DefaultsValue list = DefaultsValue::array();
    for (const LoweredStream& s : streams) {
        DefaultsValue entry = {{"index", s.index},
                               {"pid", s.pid},
                               {"key", s.key},
                               {"volume", static_cast<double>(s.volume)}};
        if (s.muted) entry["muted"] = true;
        list.push_back(std::move(entry));
    }
    std::lock_guard lock(storeLock_);
    if (!store_) return;
    if (streams.empty()) {
        store_->remove(kSettingsKey);
    } else {
        store_->set(kSettingsKey, std::move(list));
    }
    if (wait) store_->flush();
}

void LoweredStreams::add(const LoweredStream& stream, bool wait) {
    std::vector<LoweredStream> streams = load();
    auto same = std::find_if(streams.begin(), streams.end(),
                             [&](const LoweredStream& s) { return s.sameStream(stream); });
    if (same == streams.end()) {
        streams.push_back(stream);
    } else if (*same == stream) {
        return;
    } else {
        *same = stream;
    }
    save(streams, wait);
}

void LoweredStreams::remove(const LoweredStream& stream) {
    std::vector<LoweredStream> streams = load();
    const size_t before = streams.size();
    std::erase_if(streams, [&](const LoweredStream& s) { return s.sameStream(stream); });
    if (streams.size() != before) save(streams);
}

std::optional<LoweredStream> LoweredStreams::find(const LoweredStream& stream) const {
    for (const LoweredStream& s : load()) {
        if (s.sameStream(stream)) return s;
    }
    return std::nullopt;
}

namespace {

// A stream that started while its key was silenced may have started at volume 0 and unmuted, not
// muted: PipeWire's session manager saves a stream's volume and mute under its key whenever the
// stream changes, and may save the silenced stream's after the key's write. Such a stream (not
// recorded, and not taken over by this run) is put at the key's volume.
void putBackStartedSilent(AudioSystem& sys, uint32_t object, const LoweredStream& live,
                          const std::map<std::string, RememberedVolume>& keys,
                          const std::function<bool(const LoweredStream&)>& spare) {
    auto key = keys.find(live.key);
    if (key == keys.end() || !key->second.muted || (spare && spare(live))) return;
    if (readProperty<float>(sys, object, {kPropProcessVolume}) == 0.0f)
        sys.setProperty(object, {kPropProcessVolume}, key->second.volume);
}

}  // namespace

int LoweredStreams::repair(const std::function<bool(const LoweredStream&)>& spare) {
    const std::vector<LoweredStream> recorded = load();
    if (recorded.empty()) return 0;
    AudioSystem& sys = audioSystem();
    std::vector<LoweredStream> kept;  // spared, or whose write was not acknowledged
    for (const LoweredStream& s : recorded) {
        if (spare && spare(s)) kept.push_back(s);
    }
    // The keys first, each at the own volume of the first stream recorded under it: the server
    // then remembers those, whether or not it also saves the volumes the streams are put back to
    // (PipeWire's session manager may save a stream's volume later than a key's write).
    bool keysAcknowledged = true;
    std::map<std::string, RememberedVolume> keys;
    for (const LoweredStream& s : recorded) {
        if (s.key.empty() || (spare && spare(s))) continue;
        RememberedVolume& key =
            keys.try_emplace(s.key, RememberedVolume{s.key, s.volume}).first->second;
        if (s.muted) key.muted = false;
    }
    for (const auto& [key, remembered] : keys) {
        const AudioStatus status =
            sys.setProperty(kAudioObjectSystem, {kPropRememberedVolume}, remembered);
        if (status != kAudioNoError && status != kAudioErrorUnsupported) keysAcknowledged = false;
    }
    int putBack = 0;
    const ObjectList objects = readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropProcessList})
                                   .value_or(ObjectList{});
    for (uint32_t object : objects) {
        const LoweredStream live{
            readProperty<uint32_t>(sys, object, {kPropProcessServerIndex}).value_or(0),
            readProperty<uint32_t>(sys, object, {kPropProcessPID}).value_or(0),
            readProperty<std::string>(sys, object, {kPropProcessRestoreKey}).value_or("")};
        // A stream of a key that started streams muted may have started so, recorded or not.
        if (auto key = keys.find(live.key);
            key != keys.end() && key->second.muted &&
            readProperty<uint32_t>(sys, object, {kPropProcessMute}).value_or(0) != 0) {
            sys.setProperty(object, {kPropProcessMute}, uint32_t{0});
        }
        auto entry = std::find_if(recorded.begin(), recorded.end(),
                                  [&](const LoweredStream& s) { return s.sameStream(live); });
        if (entry == recorded.end()) {
            putBackStartedSilent(sys, object, live, keys, spare);
            continue;
        }
        if (spare && spare(*entry)) continue;
        const AudioStatus status = sys.setProperty(object, {kPropProcessVolume}, entry->volume);
        if (status == kAudioNoError) {
            ++putBack;
        } else if (status != kAudioErrorBadObject) {
            kept.push_back(*entry);
        }
    }
    save(keysAcknowledged ? kept : recorded);
    return putBack;
}

}  // namespace ondrel
