#include "core/calibration/tone_player.h"

#include <array>
#include <atomic>
#include <cmath>
#include <deque>

#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

// How often the main thread looks for sounds that have been played back.
constexpr double kPollSec = 0.005;
constexpr size_t kQueueCapacity = 64;

}  // namespace

// Not file-local: TonePlayer::State, a member of a class with linkage, holds it.
namespace tone_player_parts {

struct Sound {
    std::vector<float> frames;  // mono, at the device's rate, gain applied
    TonePlayer::Completion completion;
    std::atomic<uint64_t> firstFrameHostTime{0};
    std::atomic<uint64_t> lastFrameHostTime{0};
    std::atomic<bool> finished{false};  // the IO proc is done with it
};

}  // namespace tone_player_parts

using tone_player_parts::Sound;

struct TonePlayer::State {
    AudioObjectId device = kAudioObjectUnknown;
    IOProcId proc = kNoIOProc;
    ListenerId aliveListener = kNoListener;
    double deviceRate = 0;
    bool polling = false;
    std::deque<std::unique_ptr<Sound>> pending;  // main thread: every sound not yet reported

    // Single producer (main) to single consumer (IO proc).
    std::array<Sound*, kQueueCapacity> queue{};
    std::atomic<size_t> queueHead{0};  // next to read (IO proc)
    std::atomic<size_t> queueTail{0};  // next to write (main)
    // IO proc only while running; the main thread resets them while stopped.
    Sound* current = nullptr;
    size_t position = 0;

    bool push(Sound* sound) {
        const size_t tail = queueTail.load(std::memory_order_relaxed);
        if (tail - queueHead.load(std::memory_order_acquire) >= kQueueCapacity) return false;
        queue[tail % kQueueCapacity] = sound;
        queueTail.store(tail + 1, std::memory_order_release);
        return true;
    }
    Sound* pop() {
        const size_t head = queueHead.load(std::memory_order_relaxed);
        if (head == queueTail.load(std::memory_order_acquire)) return nullptr;
        Sound* sound = queue[head % kQueueCapacity];
        queueHead.store(head + 1, std::memory_order_release);
        return sound;
    }

    static int32_t ioProc(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*,
                          const AudioTimeStamp*, AudioBufferList* outputData,
                          const AudioTimeStamp* outputTime, void* clientData);
};

int32_t TonePlayer::State::ioProc(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*,
                                  const AudioTimeStamp*, AudioBufferList* out,
                                  const AudioTimeStamp* outputTime, void* clientData) {
    auto* self = static_cast<State*>(clientData);
    if (!self || !out || out->count == 0 || !out->buffers) return 0;
    const AudioBuffer& first = out->buffers[0];
    if (first.channels == 0) return 0;
    const uint32_t frames = first.byteSize / 4 / first.channels;
    const bool timed = outputTime && (outputTime->flags & kTimeStampHostTimeValid);
    const double tickPerFrame = self->deviceRate > 0 ? 1e9 / self->deviceRate : 0;
    for (uint32_t f = 0; f < frames; ++f) {
        float sample = 0;
        if (!self->current) {
            self->current = self->pop();
            self->position = 0;
        }
        if (Sound* sound = self->current) {
            const uint64_t presented =
                timed ? outputTime->hostTime + static_cast<uint64_t>(std::llround(f * tickPerFrame))
                      : 0;
            if (self->position == 0) sound->firstFrameHostTime.store(presented);
            sample = sound->frames[self->position++];
            if (self->position >= sound->frames.size()) {
                sound->lastFrameHostTime.store(presented);
                sound->finished.store(true, std::memory_order_release);
                self->current = nullptr;
            }
        }
        for (uint32_t b = 0; b < out->count; ++b) {
            AudioBuffer& buffer = out->buffers[b];
            if (!buffer.data || buffer.channels == 0) continue;
            auto* data = static_cast<float*>(buffer.data);
            if (buffer.byteSize / 4 / buffer.channels <= f) continue;
            for (uint32_t c = 0; c < buffer.channels; ++c) data[f * buffer.channels + c] = sample;
        }
    }
    return 0;
}

namespace {

// An output proc on a device that also records (the capture driver) must not take its input.
void useOutputOnly(AudioSystem& system, AudioObjectId device, IOProcId proc) {
    const auto streams = readProperty<ObjectList>(system, device, {kPropStreams, kScopeInput});
    if (!streams || streams->empty()) return;
    const PropertyAddress usageAddress{kPropStreamUsage, kScopeInput};
    const PropertyValue qualifier{StreamUsage{proc, {}}};
    auto usage = readProperty<StreamUsage>(system, device, usageAddress, &qualifier);
    if (!usage || usage->ioProc != proc) return;
    for (uint32_t& on : usage->streamIsOn) on = 0;
    system.setProperty(device, usageAddress, PropertyValue{*usage});
}

// Runs the completions of the sounds that have been played back; looks again while any wait.
void poll(const std::weak_ptr<TonePlayer::State>& weak);

void schedulePoll(const std::shared_ptr<TonePlayer::State>& state) {
    if (state->polling || state->pending.empty() || state->proc == kNoIOProc) return;
    state->polling = true;
    mainQueue().asyncAfter(kPollSec, [weak = std::weak_ptr(state)] { poll(weak); });
}

void poll(const std::weak_ptr<TonePlayer::State>& weak) {
    auto state = weak.lock();
    if (!state) return;
    state->polling = false;
    const uint64_t now = hostTicks();
    std::vector<std::pair<TonePlayer::Completion, uint64_t>> ready;
    while (!state->pending.empty()) {
        Sound& sound = *state->pending.front();
        if (!sound.finished.load(std::memory_order_acquire) ||
            sound.lastFrameHostTime.load() > now) {
            break;
        }
        ready.emplace_back(std::move(sound.completion), sound.firstFrameHostTime.load());
        state->pending.pop_front();
    }
    schedulePoll(state);
    for (auto& [completion, first] : ready) {
        if (completion) completion(first);
    }
}

}  // namespace

TonePlayer::TonePlayer(double sampleRate)
    : sampleRate_(sampleRate), state_(std::make_shared<State>()) {}

TonePlayer::~TonePlayer() {
    stop();
}

bool TonePlayer::isStarted() const {
    return state_->proc != kNoIOProc;
}

AudioObjectId TonePlayer::device() const {
    return state_->device;
}

std::optional<AudioStatus> TonePlayer::start() {
    State& st = *state_;
    if (st.proc != kNoIOProc) return std::nullopt;
    AudioSystem& system = audioSystem();
    auto device = readProperty<uint32_t>(system, kAudioObjectSystem, {kPropDefaultOutput});
    if (!device || *device == kAudioObjectUnknown) return kAudioErrorDeviceUnavailable;
    auto rate = readProperty<double>(system, *device, {kPropNominalRate});
    const double deviceRate = rate && std::isfinite(*rate) && *rate > 0 ? *rate : sampleRate_;
    IOProcId id = kNoIOProc;
    if (AudioStatus status = system.createIOProc(*device, &State::ioProc, &st, id);
        status != kAudioNoError) {
        return status;
    }
    if (id == kNoIOProc) return kAudioErrorUnspecified;
    st.device = *device;
    st.deviceRate = deviceRate;
    st.current = nullptr;
    st.position = 0;
    useOutputOnly(system, *device, id);
    if (AudioStatus status = system.startIOProc(*device, id); status != kAudioNoError) {
        system.destroyIOProc(*device, id);
        return status;
    }
    st.proc = id;
    // A device that goes away stops the player, so its queued sounds still complete.
    system.addPropertyListener(
        *device, {kPropIsAlive},
        [weak = std::weak_ptr(state_), this](AudioObjectId object, const PropertyAddress&) {
            auto state = weak.lock();
            if (!state || state->device != object) return;
            if (readProperty<uint32_t>(audioSystem(), object, {kPropIsAlive}).value_or(0) == 0) {
                stop();
            }
        },
        st.aliveListener);
    schedulePoll(state_);
    return std::nullopt;
}

void TonePlayer::stop() {
    auto keep = state_;  // a completion may release this player
    State& st = *keep;
    AudioSystem& system = audioSystem();
    if (st.aliveListener != kNoListener) {
        system.removePropertyListener(st.aliveListener);
        st.aliveListener = kNoListener;
    }
    if (st.proc != kNoIOProc) {
        system.stopIOProc(st.device, st.proc);
        system.destroyIOProc(st.device, st.proc);
        st.proc = kNoIOProc;
    }
    // The IO proc no longer runs: every sound still waiting is reported now.
    while (st.pop()) {
    }
    st.current = nullptr;
    st.position = 0;
    std::vector<std::pair<Completion, uint64_t>> ready;
    for (auto& sound : st.pending) {
        const bool played = sound->finished.load(std::memory_order_acquire);
        ready.emplace_back(std::move(sound->completion),
                           played ? sound->firstFrameHostTime.load() : 0);
    }
    st.pending.clear();
    for (auto& [completion, first] : ready) {
        if (completion) completion(first);
    }
}

void TonePlayer::play(std::span<const float> sound, float gain, Completion completion) {
    State& st = *state_;
    const double deviceRate = st.deviceRate > 0 ? st.deviceRate : sampleRate_;
    auto item = std::make_unique<Sound>();
    if (!sound.empty()) {
        // Linear interpolation onto the device's rate (a copy when they agree).
        const double step = sampleRate_ / deviceRate;
        const auto frames =
            std::max<size_t>(1, static_cast<size_t>(std::floor((sound.size() - 1) / step)) + 1);
        item->frames.resize(frames);
        for (size_t i = 0; i < frames; ++i) {
            const double at = static_cast<double>(i) * step;
            const auto index = static_cast<size_t>(at);
            const double frac = at - static_cast<double>(index);
            const float next = index + 1 < sound.size() ? sound[index + 1] : sound[index];
            item->frames[i] =
                static_cast<float>(sound[index] + (next - sound[index]) * frac) * gain;
        }
    }
    if (item->frames.empty() || !st.push(item.get())) {
        if (completion) completion(0);
        return;
    }
    item->completion = std::move(completion);
    st.pending.push_back(std::move(item));
    schedulePoll(state_);
}

std::vector<float> TonePlayer::click(double sampleRate, double durationSec) {
    const auto n = std::max<int64_t>(1, static_cast<int64_t>(sampleRate * durationSec));
    std::vector<float> samples(static_cast<size_t>(n));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int64_t i = 0; i < n; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const float u = static_cast<float>(static_cast<double>(state >> 11) * 0x1.0p-53);
        const float noise = 2 * u - 1;
        const auto envelope =
            static_cast<float>(std::exp(-12.0 * static_cast<double>(i) / static_cast<double>(n)));
        samples[static_cast<size_t>(i)] = noise * envelope;
    }
    return samples;
}

}  // namespace ondrel
