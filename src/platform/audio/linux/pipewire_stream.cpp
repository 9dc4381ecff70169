#include "platform/audio/linux/pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/props.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/audio/linux/pipewire_block_time.h"
#include "platform/audio/linux/pipewire_loop.h"

namespace ondrel {

namespace {

constexpr uint32_t kBothValid = kTimeStampSampleTimeValid | kTimeStampHostTimeValid;

uint64_t framesNs(uint64_t frames, uint32_t rateHz) {
    return static_cast<uint64_t>(static_cast<double>(frames) * 1e9 / rateHz);
}

// The cycle's clock, as the stream reports it. False before the graph runs the stream.
bool cycleOf(pw_stream* stream, PipeWireCycle& cycle) {
    pw_time time{};
    if (pw_stream_get_time_n(stream, &time, sizeof time) != 0 || time.rate.denom == 0 ||
        time.now == 0) {
        return false;
    }
    cycle.nowNs = time.now;
    cycle.ticks = time.ticks;
    cycle.delayTicks = time.delay;
    cycle.rateNum = time.rate.num;
    cycle.rateDenom = time.rate.denom;
    cycle.queuedFrames = time.queued;
    cycle.bufferedFrames = time.buffered;
    return true;
}

}  // namespace

struct PipeWireStream::Events {
    spa_hook hook{};
    pw_stream_events events{};
};

PipeWireStream::PipeWireStream(PipeWireLoop& loop, Setup setup)
    : loop_(loop), setup_(std::move(setup)) {
    frameBytes_ = static_cast<size_t>(setup_.channels) * sizeof(float);
    block_.assign(setup_.gains ? static_cast<size_t>(kMaxBlockFrames) * setup_.channels : 0, 0.0f);
    if (setup_.gains) {
        TapGainMailbox::Letter letter;
        letter.gains.fill(1.0f);
        setup_.gains->take(gainsSeen_, letter);
        tapGain_.reset(letter.gains.data(), setup_.channels, setup_.rateHz);
    }
    buffer_.channels = setup_.channels;
    list_.count = 1;
    list_.buffers = &buffer_;
}

std::unique_ptr<PipeWireStream> PipeWireStream::start(PipeWireLoop& loop, Setup setup,
                                                      double timeoutSec, AudioStatus& status) {
    status = kAudioErrorDeviceUnavailable;
    if (!setup.fn || setup.rateHz == 0 || setup.channels == 0 || setup.channels > kMaxChannels ||
        setup.target.empty()) {
        status = kAudioErrorBadValue;
        return nullptr;
    }
    std::unique_ptr<PipeWireStream> self(new PipeWireStream(loop, std::move(setup)));
    const Setup& s = self->setup_;
    PipeWireLock lock(loop);
    if (loop.broken() || !loop.core()) return nullptr;
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, s.input ? "Capture" : "Playback",
        PW_KEY_MEDIA_NAME, s.name.c_str(), PW_KEY_NODE_NAME, s.name.c_str(), PW_KEY_TARGET_OBJECT,
        s.target.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    if (s.input && s.monitor) pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
    pw_properties_set(props, PW_KEY_NODE_GROUP, loop.group().c_str());
    // The process's own name and id, as streams through the PulseAudio server carry them: the
    // per-app mixer knows its own streams by them and leaves them alone.
    const pw_properties* own = pw_context_get_properties(pw_core_get_context(loop.core()));
    void* state = nullptr;
    while (const char* key = pw_properties_iterate(own, &state)) {
        if (std::strncmp(key, "application.", 12) == 0) {
            pw_properties_set(props, key, pw_properties_get(own, key));
        }
    }
    self->stream_ = pw_stream_new(loop.core(), s.name.c_str(), props);
    if (!self->stream_) return nullptr;
    self->events_ = std::make_unique<Events>();
    self->events_->events.version = PW_VERSION_STREAM_EVENTS;
    self->events_->events.state_changed = [](void* data, pw_stream_state old, pw_stream_state state,
                                             const char* error) {
        onStateChanged(data, old, state, error);
    };
    self->events_->events.process = &PipeWireStream::onProcess;
    pw_stream_add_listener(self->stream_, &self->events_->hook, &self->events_->events, self.get());

    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = s.rateHz;
    info.channels = s.channels;
    if (s.positions.size() == s.channels) {
        std::copy(s.positions.begin(), s.positions.end(), info.position);
    } else {
        info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
    }
    uint8_t podBytes[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBytes, sizeof podBytes);
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_DONT_RECONNECT);
    if (pw_stream_connect(self->stream_, s.input ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT,
                          PW_ID_ANY, flags, params, 1) != 0) {
        return nullptr;
    }
    // Linked once the graph has a format for it and runs it (paused until then).
    const auto deadlineNs =
        static_cast<int64_t>(hostTicks()) + static_cast<int64_t>(timeoutSec * 1e9);
    while (!self->linked_ && self->state_ != PW_STREAM_STATE_ERROR && !loop.broken()) {
        const double leftSec =
            static_cast<double>(deadlineNs - static_cast<int64_t>(hostTicks())) * 1e-9;
        if (leftSec <= 0 || !loop.wait(leftSec)) {
            if (!self->linked_) status = kAudioErrorTimeout;
            break;
        }
    }
    if (!self->linked_) return nullptr;
    // Full volume and unmuted, whatever the session manager restored for a stream of this
    // name: the engine's gains are the only ones on the way.
    float full[kMaxChannels];
    std::fill(full, full + s.channels, 1.0f);
    float unmuted = 0.0f;
    pw_stream_set_control(self->stream_, SPA_PROP_channelVolumes, s.channels, full, SPA_PROP_mute,
                          1, &unmuted, 0);
    status = kAudioNoError;
    return self;
}

PipeWireStream::~PipeWireStream() {
    if (!stream_) return;
    PipeWireLock lock(loop_);
    // Disconnecting takes the stream off the data thread before it returns; its own state
    // change on the way is not the server's doing.
    stopping_ = true;
    pw_stream_disconnect(stream_);
    if (events_) spa_hook_remove(&events_->hook);
    pw_stream_destroy(stream_);
}

void PipeWireStream::onStateChanged(void* raw, int, int state, const char*) {
    auto* self = static_cast<PipeWireStream*>(raw);
    self->state_ = state;
    if (state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_PAUSED) {
        // Paused comes first, once the format is agreed; the target is named, so the session
        // manager links it or ends it.
        if (state == PW_STREAM_STATE_STREAMING) self->linked_ = true;
    }
    const bool gone = state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED;
    if (gone && self->linked_ && !self->stopping_ && !self->ended_.exchange(true)) {
        if (self->setup_.onEnded) self->setup_.onEnded(self->setup_.owner);
    }
    self->loop_.signal();
}

void PipeWireStream::onProcess(void* raw) {
    auto* self = static_cast<PipeWireStream*>(raw);
    if (self->setup_.input) {
        self->processInput();
    } else {
        self->processOutput();
    }
}

bool PipeWireStream::firstResampledCycle(const PipeWireCycle& cycle) {
    if (resamplerPrimed_) return false;
    resamplerPrimed_ = true;
    return cycle.rateNum == 1 && cycle.rateDenom != setup_.rateHz;
}

void PipeWireStream::noteGraphClock(const PipeWireCycle& cycle) {
    if (cycle.rateNum == 1) graphRateHz_.store(cycle.rateDenom, std::memory_order_relaxed);
    if (lastTicks_ != 0 && cycle.ticks > lastTicks_) {
        // A cycle the stream was not run in shows as one longer step: a period counts once two
        // steps in a row agree.
        const uint64_t step = cycle.ticks - lastTicks_;
        if (step == lastStepTicks_ && step <= UINT32_MAX) {
            graphPeriodTicks_.store(static_cast<uint32_t>(step), std::memory_order_relaxed);
        }
        lastStepTicks_ = step;
    }
    lastTicks_ = cycle.ticks;
}

void PipeWireStream::followGraphSkips(int64_t heardNs, uint64_t frames) {
    const double laterFrames = static_cast<double>(heardNs - nextHeardNs_) * setup_.rateHz * 1e-9;
    if (nextHeardNs_ != 0 && laterFrames > 0.5 * static_cast<double>(frames)) {
        // The graph went on without us for a cycle or more (our thread was held, or we had
        // nothing queued) and played silence. Where it also dropped a block of ours the two
        // cancel, which the next cycle shows; where not, every later block is heard that much
        // after its sample time says, until the sample time moves on by as much.
        if (++skipCycles_ < 2) {
            nextHeardNs_ += static_cast<int64_t>(framesNs(frames, setup_.rateHz));
            return;
        }
        sampleTime_ += std::round(laterFrames);
    }
    skipCycles_ = 0;
    nextHeardNs_ = heardNs + static_cast<int64_t>(framesNs(frames, setup_.rateHz));
}

void PipeWireStream::processOutput() {
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    if (!buffer) {
        xruns_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    spa_data& data = buffer->buffer->datas[0];
    auto* out = static_cast<float*>(data.data);
    uint64_t frames = out ? data.maxsize / frameBytes_ : 0;
    if (buffer->requested > 0) frames = std::min<uint64_t>(frames, buffer->requested);
    PipeWireCycle cycle;
    const bool timed = cycleOf(stream_, cycle);
    if (timed) noteGraphClock(cycle);
    if (timed && firstResampledCycle(cycle)) {
        if (out) std::memset(out, 0, frames * frameBytes_);
        data.chunk->offset = 0;
        data.chunk->stride = static_cast<int32_t>(frameBytes_);
        data.chunk->size = static_cast<uint32_t>(frames * frameBytes_);
        buffer->size = frames;
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    const int64_t heardNs = timed ? pipewireHeardNs(cycle, setup_.rateHz) : 0;
    if (timed) {
        followGraphSkips(heardNs, frames);
    } else {
        nextHeardNs_ = 0;  // without the graph's report there is nothing to follow from
    }
    const AudioTimeStamp now{sampleTime_, hostTicks(), kBothValid};
    for (uint64_t done = 0; done < frames;) {
        const auto block =
            static_cast<uint32_t>(std::min<uint64_t>(frames - done, kMaxBlockFrames));
        float* at = out + done * setup_.channels;
        buffer_.data = at;
        buffer_.byteSize = static_cast<uint32_t>(block * frameBytes_);
        const AudioTimeStamp outputTime{
            sampleTime_, timed ? static_cast<uint64_t>(heardNs) + framesNs(done, setup_.rateHz) : 0,
            timed ? kBothValid : kTimeStampSampleTimeValid};
        setup_.fn(setup_.device, &now, nullptr, nullptr, &list_, &outputTime, setup_.clientData);
        // A proc that hands back fewer frames leaves silence after them: the graph plays the
        // whole block.
        const uint32_t rendered =
            std::min<uint32_t>(block, buffer_.byteSize / static_cast<uint32_t>(frameBytes_));
        if (rendered < block) {
            std::memset(at + static_cast<size_t>(rendered) * setup_.channels, 0,
                        static_cast<size_t>(block - rendered) * frameBytes_);
        }
        sampleTime_ += block;
        done += block;
    }
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<int32_t>(frameBytes_);
    data.chunk->size = static_cast<uint32_t>(frames * frameBytes_);
    buffer->size = frames;
    pw_stream_queue_buffer(stream_, buffer);
    framesDone_.fetch_add(frames, std::memory_order_relaxed);
}

void PipeWireStream::takeNewGains(uint64_t cycleFrames) {
    TapGainMailbox::Letter letter;
    if (!setup_.gains->take(gainsSeen_, letter)) return;
    if (letter.atOnce) {
        tapGain_.set(letter.gains.data(), setup_.channels);
        return;
    }
    // The graph applies a sink's new volume at the start of a cycle: the first frame at it can
    // be stamped up to a cycle after the server told of the change.
    const uint64_t certainTicks =
        letter.learntTicks ? letter.learntTicks + framesNs(cycleFrames, setup_.rateHz) : 0;
    tapGain_.change(letter.gains.data(), setup_.channels, certainTicks);
}

void PipeWireStream::processInput() {
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    if (!buffer) return;
    const spa_data& data = buffer->buffer->datas[0];
    const char* in = static_cast<const char*>(data.data);
    uint32_t offset = data.chunk ? std::min(data.chunk->offset, data.maxsize) : 0;
    uint32_t size = data.chunk ? std::min(data.chunk->size, data.maxsize - offset) : 0;
    const uint64_t frames = in ? size / frameBytes_ : 0;
    if (frames == 0) {
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    PipeWireCycle cycle;
    const bool timed = cycleOf(stream_, cycle);
    if (timed) noteGraphClock(cycle);
    if (timed && firstResampledCycle(cycle)) {
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    const int64_t capturedNs =
        timed ? pipewireCapturedNs(cycle, setup_.rateHz, static_cast<uint32_t>(frames)) : 0;
    const AudioTimeStamp now{sampleTime_, hostTicks(), kBothValid};
    const auto* samples = reinterpret_cast<const float*>(in + offset);
    if (setup_.gains) takeNewGains(frames);
    for (uint64_t done = 0; done < frames;) {
        const auto block =
            static_cast<uint32_t>(std::min<uint64_t>(frames - done, kMaxBlockFrames));
        const size_t count = static_cast<size_t>(block) * setup_.channels;
        const float* from = samples + done * setup_.channels;
        if (setup_.gains) {
            std::copy(from, from + count, block_.begin());
            tapGain_.apply(
                block_.data(), block,
                timed ? static_cast<uint64_t>(capturedNs) + framesNs(done, setup_.rateHz) : 0,
                timed ? 1e9 / setup_.rateHz : 0);
            from = block_.data();
        }
        buffer_.data = const_cast<float*>(from);
        buffer_.byteSize = static_cast<uint32_t>(count * sizeof(float));
        const AudioTimeStamp inputTime{
            sampleTime_,
            timed ? static_cast<uint64_t>(capturedNs) + framesNs(done, setup_.rateHz) : 0,
            timed ? kBothValid : kTimeStampSampleTimeValid};
        setup_.fn(setup_.device, &now, &list_, &inputTime, nullptr, nullptr, setup_.clientData);
        sampleTime_ += block;
        done += block;
    }
    pw_stream_queue_buffer(stream_, buffer);
    framesDone_.fetch_add(frames, std::memory_order_relaxed);
}

}  // namespace ondrel
