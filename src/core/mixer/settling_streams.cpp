#include "core/mixer/settling_streams.h"

#include <cmath>

#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace ondrel {

namespace {
constexpr const char* kCategory = "mixer";
}  // namespace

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
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = streams_.try_emplace(object);
        added = inserted;
        if (added) {
            it->second = Stream{gain, clock().now() + kSettleSec, 0, false, listener};
        } else {  // watched meanwhile from another thread: keep that listener
            it->second.gain = gain;
        }
    }
    if (!added) {
        audioSystem().removePropertyListener(listener);
        return;
    }
    // A set-back reported between the mix's write and the listener reached no one.
    heard(object);
}

void SettlingStreams::setGain(uint32_t object, float gain) {
    std::lock_guard lock(mutex_);
    if (auto it = streams_.find(object); it != streams_.end()) it->second.gain = gain;
}

void SettlingStreams::forget(uint32_t object) {
    ListenerId listener = kNoListener;
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(object);
        if (it == streams_.end()) return;
        listener = it->second.listener;
        streams_.erase(it);
    }
    audioSystem().removePropertyListener(listener);
}

void SettlingStreams::heard(uint32_t object) {
    // Read before taking the lock: the audio system has locks of its own.
    const auto volume = readProperty<float>(audioSystem(), object, {kPropProcessVolume});
    ListenerId done = kNoListener;
    float gain = 1;
    int rewrites = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(object);
        if (it == streams_.end() || !volume) return;
        Stream& stream = it->second;
        const bool settled = clock().now() > stream.until;
        if (!settled && (stream.pending || std::fabs(*volume - stream.gain) <= kTolerance)) return;
        gain = stream.gain;
        if (settled || stream.rewrites == kMaxRewrites) {
            done = stream.listener;
            rewrites = settled ? -1 : stream.rewrites;
            streams_.erase(it);
        } else {
            rewrites = ++stream.rewrites;
            stream.pending = true;
            writeQueue_->async([weak = weak_from_this(), object] {
                if (auto self = weak.lock()) self->rewrite(object);
            });
        }
    }
    if (done == kNoListener) {
        logSystemf(LogLevel::notice, kCategory,
                   "stream %u set to %g while it settled: its gain %g written again (%d of %d)",
                   {object, *volume, gain, rewrites, kMaxRewrites});
        return;
    }
    if (rewrites >= 0) {
        logSystemf(LogLevel::notice, kCategory,
                   "stream %u set to %g again after %d rewrites: left there",
                   {object, *volume, rewrites});
    }
    // The listener may be the one running: the registry holds it until it returns.
    audioSystem().removePropertyListener(done);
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

}  // namespace ondrel
