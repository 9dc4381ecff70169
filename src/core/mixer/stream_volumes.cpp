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

AudioStatus StreamVolumes::write(uint32_t object, float volume, std::optional<float> remember) {
    AudioSystem& sys = audioSystem();
    const AudioStatus status = sys.setProperty(object, {kPropProcessVolume}, volume);
    if (status == kAudioErrorBadObject) return status;
    if (status != kAudioNoError || !remember) return status;
    PropertyValue key;
    if (sys.getProperty(object, {kPropProcessRestoreKey}, key) == kAudioNoError) {
        if (const auto* text = std::get_if<std::string>(&key); text && !text->empty()) {
            sys.setProperty(kAudioObjectSystem, {kPropRememberedVolume},
                            RememberedVolume{*text, *remember});
        }
    }
    return kAudioNoError;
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
        // A new stream the server started where this run lowered another of its restore key
        // (PipeWire's session manager remembers what a client set, and may do so after the
        // key's reset) has that stream's own volume, not the lowering.
        if (auto key = keys_.find(identity->key);
            !stream.recorded && key != keys_.end() && key->second.written < key->second.own &&
            std::fabs(identity->volume - key->second.written) <= kSameVolume) {
            stream.identity.volume = key->second.own;
        }
        it = streams_.emplace(object, stream).first;
    }
    Stream& stream = it->second;
    stream.givingBack = false;  // a mix holds it again
    const float volume = std::clamp(gain, 0.0f, 1.0f) * stream.identity.volume;
    const bool lowering = volume < stream.identity.volume;
    // Noted before it is lowered; on disk right after, so that a new stream is silenced
    // without waiting for the disk.
    const bool noting = lowering && record_ && !stream.recorded;
    if (noting) {
        record_->add(stream.identity, false);
        stream.recorded = true;
    }
    const AudioStatus status =
        write(object, volume, lowering ? std::optional(stream.identity.volume) : std::nullopt);
    if (noting) record_->flush();
    if (status == kAudioErrorBadObject) return kAudioNoError;  // the stream is gone
    if (status == kAudioNoError && !stream.identity.key.empty()) {
        keys_[stream.identity.key] = {stream.identity.volume, volume};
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
    const AudioStatus status = write(object, it->second.identity.volume, std::nullopt);
    if (status != kAudioNoError && status != kAudioErrorBadObject) {
        it->second.givingBack = true;
        return status;
    }
    const std::string key = it->second.identity.key;
    if (status == kAudioNoError && !key.empty()) {
        keys_[key] = {it->second.identity.volume, it->second.identity.volume};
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
    if (it == keys_.end() || it->second.written + kSameVolume >= it->second.own) return;
    const AudioStatus status = audioSystem().setProperty(
        kAudioObjectSystem, {kPropRememberedVolume}, RememberedVolume{key, it->second.own});
    if (status == kAudioNoError) it->second.written = it->second.own;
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
    if (record_ && stream.recorded) record_->remove(stream.identity);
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
