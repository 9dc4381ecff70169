#include "core/mixer/stream_volumes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/property_access.h"

namespace ondrel {

StreamVolumes::StreamVolumes(std::shared_ptr<LoweredStreams> record) : record_(std::move(record)) {}

std::optional<LoweredStream> StreamVolumes::identify(uint32_t object) const {
    AudioSystem& sys = audioSystem();
    const auto index = readProperty<uint32_t>(sys, object, {kPropProcessServerIndex});
    const auto volume = readProperty<float>(sys, object, {kPropProcessVolume});
    if (!index || !volume) return std::nullopt;  // the stream is gone
    return LoweredStream{
        *index, readProperty<uint32_t>(sys, object, {kPropProcessPID}).value_or(0),
        readProperty<std::string>(sys, object, {kPropProcessRestoreKey}).value_or(""),
        std::clamp(*volume, 0.0f, 1.0f)};
}

bool StreamVolumes::mayMuteKey(const std::string& key) {
    return !key.empty() && key.rfind("sink-input-by-media-role:", 0) != 0;
}

AudioStatus StreamVolumes::write(uint32_t object, float volume, std::optional<float> remember,
                                 std::optional<bool> muteKey) {
    AudioSystem& sys = audioSystem();
    const AudioStatus status = sys.setProperty(object, {kPropProcessVolume}, volume);
    if (status == kAudioErrorBadObject) return status;
    if (status != kAudioNoError || !remember) return status;
    PropertyValue key;
    if (sys.getProperty(object, {kPropProcessRestoreKey}, key) == kAudioNoError) {
        if (const auto* text = std::get_if<std::string>(&key); text && !text->empty()) {
            const AudioStatus remembered =
                sys.setProperty(kAudioObjectSystem, {kPropRememberedVolume},
                                RememberedVolume{*text, *remember, muteKey});
            if (remembered == kAudioNoError && muteKey) {
                keys_[*text].muted = *muteKey;
                keys_[*text].everMuted = keys_[*text].everMuted || *muteKey;
            }
        }
    }
    return kAudioNoError;
}

void StreamVolumes::unmuteStarted(uint32_t object, const Stream& stream) {
    // Once this run has had the key start streams muted, a muted stream of it was muted by that
    // (at its start, or on PipeWire when the session manager got to it).
    auto key = keys_.find(stream.identity.key);
    if (key == keys_.end() || !key->second.everMuted) return;
    AudioSystem& sys = audioSystem();
    if (readProperty<uint32_t>(sys, object, {kPropProcessMute}).value_or(0) != 0)
        sys.setProperty(object, {kPropProcessMute}, uint32_t{0});
}

AudioStatus StreamVolumes::set(uint32_t object, float gain) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(object);
    if (it == streams_.end()) {
        std::optional<LoweredStream> identity = identify(object);
        if (!identity) return kAudioNoError;
        Stream stream{*identity, false};
        // A stream a crashed run lowered is at that run's gain: its own volume is recorded.
        if (record_) {
            if (std::optional<LoweredStream> recorded = record_->find(*identity)) {
                stream.identity.volume = recorded->volume;
                stream.recorded = true;
            }
        }
        // A new stream of a restore key this run holds lowered has that key's own volume when
        // what it reads is the lowering (PipeWire's session manager remembers what a client
        // set, and may do so after the key's reset) or, on an application's own key, full scale
        // (PipeWire shows a young stream at full until its session manager gets to it): neither
        // is the user's volume. Another app's stream on a shared key keeps what it reads.
        if (auto key = keys_.find(identity->key);
            !stream.recorded && key != keys_.end() && key->second.written < key->second.own &&
            (std::fabs(identity->volume - key->second.written) <= kSameVolume ||
             (mayMuteKey(identity->key) && identity->volume >= 1 - kSameVolume))) {
            stream.identity.volume = key->second.own;
        }
        it = streams_.emplace(object, stream).first;
    }
    Stream& stream = it->second;
    stream.givingBack = false;  // a mix holds it again
    const float volume = std::clamp(gain, 0.0f, 1.0f) * stream.identity.volume;
    const bool lowering = volume < stream.identity.volume;
    const std::string& key = stream.identity.key;
    const bool silencing = volume <= 0 && lowering && mayMuteKey(key);
    const auto known = keys_.find(key);
    const bool keyMuted = known != keys_.end() && known->second.muted;
    const bool keyMuteSet = known != keys_.end() && known->second.everMuted;
    // Noted before it is lowered (and before its key starts streams muted). A stream's first
    // entry is on the disk before the server is told: a crash at any moment after the lowering
    // leaves it there to be put back. A later change to a recorded entry goes to the disk by
    // the store's own writer, so that silencing never waits for the disk again.
    const bool noting =
        lowering && record_ && (!stream.recorded || silencing != stream.identity.muted);
    if (noting) {
        stream.identity.muted = silencing;
        record_->add(stream.identity, !stream.recorded);
        stream.recorded = true;
    }
    // Once this run has set the key's mute, every write of the key says it again: a write that
    // leaves the mute keeps the server's copy, which need not show this run's last write yet
    // (PipeWire's server reads it back from its session manager, late under load), so the key
    // of a silent app would be written back to start streams heard.
    const bool muteChanges = silencing != keyMuted;
    const bool remember = lowering || muteChanges;
    std::optional<bool> muteKey;
    if (muteChanges || (remember && keyMuteSet)) muteKey = silencing;
    const AudioStatus status = write(
        object, volume, remember ? std::optional(stream.identity.volume) : std::nullopt, muteKey);
    if (status == kAudioNoError && volume > 0) unmuteStarted(object, stream);
    if (status == kAudioErrorBadObject) return kAudioNoError;  // the stream is gone
    if (status == kAudioNoError && !stream.identity.key.empty()) {
        KeyVolume& remembered = keys_[stream.identity.key];
        remembered.own = stream.identity.volume;
        remembered.written = volume;
    }
    return status;
}

AudioStatus StreamVolumes::restore(uint32_t object) {
    std::lock_guard lock(mutex_);
    return restoreLocked(object);
}

AudioStatus StreamVolumes::restoreLocked(uint32_t object) {
    auto it = streams_.find(object);
    if (it == streams_.end()) return kAudioNoError;
    const std::string key = it->second.identity.key;
    // The key starts streams unmuted again once the app is given back.
    const bool keyMuted = !key.empty() && keys_.count(key) && keys_[key].muted;
    const AudioStatus status =
        write(object, it->second.identity.volume,
              keyMuted ? std::optional(it->second.identity.volume) : std::nullopt,
              keyMuted ? std::optional(false) : std::nullopt);
    if (status != kAudioNoError && status != kAudioErrorBadObject) {
        it->second.givingBack = true;
        return status;
    }
    if (status == kAudioNoError) unmuteStarted(object, it->second);
    if (status == kAudioNoError && !key.empty()) {
        KeyVolume& remembered = keys_[key];
        remembered.own = remembered.written = it->second.identity.volume;
    }
    if (record_ && it->second.recorded) record_->remove(it->second.identity);
    streams_.erase(it);
    // A stream that ended lowered leaves the server remembering the lowering under its key
    // (PipeWire's session manager saves it, after the write that followed the lowering): once
    // no stream of the key is held, the key remembers the stream's own volume again.
    if (status == kAudioErrorBadObject && !key.empty()) {
        const bool held = std::any_of(streams_.begin(), streams_.end(), [&](const auto& entry) {
            return entry.second.identity.key == key;
        });
        if (!held) forgetLoweredKey(key);
    }
    return kAudioNoError;
}

void StreamVolumes::forgetLoweredKey(const std::string& key) {
    auto it = keys_.find(key);
    if (it == keys_.end()) return;
    const bool lowered = it->second.written + kSameVolume < it->second.own;
    if (!lowered && !it->second.muted) return;
    const AudioStatus status = audioSystem().setProperty(
        kAudioObjectSystem, {kPropRememberedVolume},
        RememberedVolume{key, it->second.own,
                         it->second.everMuted ? std::optional(false) : std::nullopt});
    if (status == kAudioNoError) {
        it->second.written = it->second.own;
        it->second.muted = false;
    }
}

size_t StreamVolumes::givingBack() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(streams_.begin(), streams_.end(),
                                             [](const auto& e) { return e.second.givingBack; }));
}

size_t StreamVolumes::retryGiveBacks() {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> pending;
    for (const auto& [object, stream] : streams_) {
        if (stream.givingBack) pending.push_back(object);
    }
    size_t left = pending.size();
    for (uint32_t object : pending) {
        if (restoreLocked(object) != kAudioNoError) break;
        --left;
    }
    return left;
}

float StreamVolumes::own(uint32_t object) const {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(object);
    return it == streams_.end() ? 1.0f : it->second.identity.volume;
}

void StreamVolumes::raiseOwn(uint32_t object, float volume) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(object);
    if (it == streams_.end() || volume <= it->second.identity.volume) return;
    Stream& stream = it->second;
    stream.identity.volume = std::min(volume, 1.0f);
    if (record_ && stream.recorded) record_->add(stream.identity);
}

size_t StreamVolumes::held() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

void StreamVolumes::forgetLoweredKeys() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& [key, volumes] : keys_) keys.push_back(key);
    for (const std::string& key : keys) forgetLoweredKey(key);
}

int StreamVolumes::repair() {
    if (!record_) return 0;
    std::lock_guard lock(mutex_);
    return record_->repair([this](const LoweredStream& recorded) {
        return std::any_of(streams_.begin(), streams_.end(), [&](const auto& entry) {
            return entry.second.identity.sameStream(recorded);
        });
    });
}

}  // namespace ondrel
