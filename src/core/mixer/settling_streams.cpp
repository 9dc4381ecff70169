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
                                                         Write write, SetElsewhere setElsewhere) {
    return std::shared_ptr<SettlingStreams>(
        new SettlingStreams(std::move(writeQueue), std::move(write), std::move(setElsewhere)));
}

SettlingStreams::SettlingStreams(std::shared_ptr<Queue> writeQueue, Write write,
                                 SetElsewhere setElsewhere)
    : writeQueue_(std::move(writeQueue)),
      write_(std::move(write)),
      setElsewhere_(std::move(setElsewhere)) {}

void SettlingStreams::watch(uint32_t object, float own, float gain) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = streams_.find(object); it != streams_.end()) {
            it->second.own = own;
            it->second.gain = gain;
            it->second.written = clock().now();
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
        const double now = clock().now();
        if (added) {
            it->second = Stream{own, gain, now + kSettleSec, now, 0, false, listener};
        } else {  // watched meanwhile from another thread: keep that listener
            it->second.own = own;
            it->second.gain = gain;
            it->second.written = now;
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
    if (auto it = streams_.find(object); it != streams_.end()) {
        it->second.gain = gain;
        it->second.written = clock().now();
    }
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
    if (!volume) return;
    float target = 1, own = 1;
    int rewrites = 0;
    enum { none, rewriting, leftThere, elsewhere } outcome = none;
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(object);
        if (it == streams_.end()) return;
        Stream& stream = it->second;
        const double now = clock().now();
        target = stream.target();
        own = stream.own;
        if (std::fabs(*volume - target) <= kTolerance) return;
        if (now <= stream.until) {
            if (stream.pending) return;
            if (stream.rewrites < kMaxRewrites) {
                rewrites = ++stream.rewrites;
                stream.pending = true;
                stream.written = now;
                outcome = rewriting;
                writeQueue_->async([weak = weak_from_this(), object] {
                    if (auto self = weak.lock()) self->rewrite(object);
                });
            } else {
                // The server insists: its volume stands, and counts as the stream's from here.
                rewrites = stream.rewrites;
                stream.until = now;
                outcome = leftThere;
            }
        } else if (now - stream.written > kEchoSec && own > 0) {
            outcome = elsewhere;
        }
        if (outcome == leftThere || outcome == elsewhere) {
            stream.gain = *volume / own;
            stream.written = now;
        }
    }
    switch (outcome) {
        case rewriting:
            logSystemf(LogLevel::notice, kCategory,
                       "stream %u set to %g while it settled: %g written again (%d of %d)",
                       {object, *volume, target, rewrites, kMaxRewrites});
            break;
        case leftThere:
            logSystemf(LogLevel::notice, kCategory,
                       "stream %u set to %g again after %d rewrites: left there",
                       {object, *volume, rewrites});
            break;
        case elsewhere:
            logSystemf(LogLevel::notice, kCategory, "stream %u set to %g elsewhere (mixer: %g)",
                       {object, *volume, target});
            if (setElsewhere_) setElsewhere_(object, *volume, *volume / own);
            break;
        case none:
            break;
    }
}

void SettlingStreams::rewrite(uint32_t object) {
    float gain;
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(object);
        if (it == streams_.end()) return;  // given back meanwhile
        it->second.pending = false;
        it->second.written = clock().now();
        gain = it->second.gain;
    }
    write_(object, gain);
}

}  // namespace ondrel
