#include "core/mixer/settling_streams.h"

#include <cmath>

#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "platform/clock/clock.h"

namespace ondrel {

std::shared_ptr<SettlingStreams> SettlingStreams::create(std::shared_ptr<Queue> writeQueue,
                                                         Write write) {
    return std::shared_ptr<SettlingStreams>(
        new SettlingStreams(std::move(writeQueue), std::move(write)));
}

SettlingStreams::SettlingStreams(std::shared_ptr<Queue> writeQueue, Write write)
    : writeQueue_(std::move(writeQueue)), write_(std::move(write)) {}

void SettlingStreams::watch(uint32_t object, float gain) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = streams_.find(object); it != streams_.end()) {
            it->second.gain = gain;
            return;
        }
    }
    ListenerId listener = kNoListener;
    std::weak_ptr<SettlingStreams> weak = weak_from_this();
    const AudioStatus status = audioSystem().addPropertyListener(
        object, {kPropProcessVolume},
        [weak](AudioObjectId changed, const PropertyAddress&) {
            if (auto self = weak.lock()) self->heard(changed);
        },
        listener);
    if (status != kAudioNoError) return;
    {
        std::lock_guard lock(mutex_);
        auto [it, added] = streams_.try_emplace(object);
        if (!added) {  // watched meanwhile from another thread: keep that listener
            it->second.gain = gain;
            dropListener(listener);
            return;
        }
        it->second = Stream{gain, clock().now() + kSettleSec, 0, false, listener};
    }
    // A set-back reported between the mix's write and the listener reached no one.
    heard(object);
}

void SettlingStreams::setGain(uint32_t object, float gain) {
    std::lock_guard lock(mutex_);
    if (auto it = streams_.find(object); it != streams_.end()) it->second.gain = gain;
}

void SettlingStreams::forget(uint32_t object) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(object);
    if (it == streams_.end()) return;
    dropListener(it->second.listener);
    streams_.erase(it);
}

void SettlingStreams::heard(uint32_t object) {
    // Read before taking the lock: the audio system has locks of its own.
    const auto volume = readProperty<float>(audioSystem(), object, {kPropProcessVolume});
    std::lock_guard lock(mutex_);
    auto it = streams_.find(object);
    if (it == streams_.end() || !volume) return;
    Stream& stream = it->second;
    const bool settled = clock().now() > stream.until;
    if (!settled && (stream.pending || std::fabs(*volume - stream.gain) <= kTolerance)) return;
    if (settled || stream.rewrites == kMaxRewrites) {
        dropListener(stream.listener);
        streams_.erase(it);
        return;
    }
    ++stream.rewrites;
    stream.pending = true;
    writeQueue_->async([weak = weak_from_this(), object] {
        if (auto self = weak.lock()) self->rewrite(object);
    });
}

void SettlingStreams::rewrite(uint32_t object) {
    float gain;
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(object);
        if (it == streams_.end()) return;  // given back meanwhile
        it->second.pending = false;
        gain = it->second.gain;
    }
    write_(object, gain);
}

// Never removed from inside a report: the listener may be the one running.
void SettlingStreams::dropListener(ListenerId id) {
    writeQueue_->async([id] { audioSystem().removePropertyListener(id); });
}

}  // namespace ondrel
