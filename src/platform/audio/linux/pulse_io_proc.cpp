#include "platform/audio/linux/pulse_io_proc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock/host_clock.h"

namespace ondrel {

namespace {

constexpr uint32_t kBothValid = kTimeStampSampleTimeValid | kTimeStampHostTimeValid;

// The stream's latency in ns, with its sign: for playback, how long until the next frame
// written is heard; for record, how long ago the next frame read was captured (negative on a
// monitor, whose frames are heard only after the sink's own buffer).
bool signedLatencyNs(pa_stream* stream, int64_t& latencyNs) {
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &usec, &negative) != 0) return false;
    latencyNs = static_cast<int64_t>(usec) * 1000 * (negative ? -1 : 1);
    return true;
}

uint64_t addNs(uint64_t ticks, int64_t ns) {
    return static_cast<uint64_t>(static_cast<int64_t>(ticks) + ns);
}

int64_t framesToNs(uint64_t frames, uint32_t rateHz) {
    return static_cast<int64_t>(frames * 1'000'000'000ull / rateHz);
}

int64_t ticksNs(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A report this far from the others shows a step of the stream's timing (an underrun, a server
// that stalled) or is a stray; nearer ones are report noise, voted out.
constexpr int64_t kStepNs = 10'000'000;
// Two reports this near each other show the same step.
constexpr int64_t kAgreeNs = 2'000'000;

}  // namespace

bool PulseIOProc::frameTime(pa_stream* stream, uint64_t nowTicks, uint64_t& ticks) {
    const size_t frameBytes = static_cast<size_t>(channels) * sizeof(float);
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    // A report stands for the stream's indexes only until a flush or seek changed them, and a
    // playback report counts only while the sink is taking the stream's frames.
    const bool usable = info && frameBytes > 0 &&
                        !(input ? info->write_index_corrupt : info->read_index_corrupt) &&
                        (input || info->playing);
    if (usable) {
        const int64_t reportUs = static_cast<int64_t>(info->timestamp.tv_sec) * 1'000'000 +
                                 static_cast<int64_t>(info->timestamp.tv_usec);
        if (reportUs != lastReportUs) {
            lastReportUs = reportUs;
            // The report's moment is on the wall clock: carried over to the monotonic one.
            timespec wall{};
            clock_gettime(CLOCK_REALTIME, &wall);
            const int64_t reportNs =
                reportUs * 1000 - (ticksNs(wall) - static_cast<int64_t>(nowTicks));
            // Playback: the frame at the read index is heard after the sink's latency. Record:
            // the frame at the write index was taken the source's latency before the report (a
            // monitor's frames are taken when its sink plays them, after the sink's latency).
            const int64_t index =
                (input ? info->write_index : info->read_index) / static_cast<int64_t>(frameBytes);
            int64_t at = reportNs + static_cast<int64_t>(info->sink_usec) * 1000;
            if (input) at -= static_cast<int64_t>(info->source_usec) * 1000;
            const int64_t zero =
                at - static_cast<int64_t>(static_cast<double>(index) * 1e9 / rateHz);
            int64_t sorted[kReports];
            const int n = std::min(reportCount, kReports);
            std::copy(frameZeroNs.begin(), frameZeroNs.begin() + n, sorted);
            std::sort(sorted, sorted + n);
            if (n > 0 && std::llabs(zero - sorted[n / 2]) > kStepNs) {
                // Far off: a step when the next report confirms it, else a stray report.
                if (stepCandidate && std::llabs(zero - stepZeroNs) <= kAgreeNs) {
                    frameZeroNs[0] = stepZeroNs;
                    frameZeroNs[1] = zero;
                    reportCount = 2;
                    stepCandidate = false;
                } else {
                    stepCandidate = true;
                    stepZeroNs = zero;
                }
            } else {
                stepCandidate = false;
                frameZeroNs[static_cast<size_t>(reportCount % kReports)] = zero;
                reportCount += 1;
            }
        }
    }
    if (reportCount > 0) {
        int64_t sorted[kReports];
        const int n = std::min(reportCount, kReports);
        std::copy(frameZeroNs.begin(), frameZeroNs.begin() + n, sorted);
        std::sort(sorted, sorted + n);
        // A record report is at times a server block late with its write index, which puts
        // the frames later than they were taken: the earliest of them holds.
        const int64_t zero = input ? sorted[0] : sorted[(n - 1) / 2];
        ticks = static_cast<uint64_t>(zero + static_cast<int64_t>(sampleTime * 1e9 / rateHz));
        return true;
    }
    int64_t latencyNs = 0;
    if (!signedLatencyNs(stream, latencyNs)) return false;
    ticks = addNs(nowTicks, input ? -latencyNs : latencyNs);
    return true;
}

void PulseIOProc::prepare(uint32_t rate, uint32_t channelCount) {
    rateHz = rate;
    channels = channelCount;
    block.assign(static_cast<size_t>(kMaxBlockFrames) * channels, 0.0f);
    buffer.channels = channels;
    buffer.byteSize = 0;
    buffer.data = block.data();
    list.count = 1;
    list.buffers = &buffer;
    channelGain.fill(1.0f);
    reportCount = 0;
    lastReportUs = 0;
    stepCandidate = false;
}

void PulseIOProc::attach(pa_stream* newStream) {
    pa_stream* target = newStream ? newStream : stream;
    if (!target) return;
    void* self = newStream ? this : nullptr;
    pa_stream_set_state_callback(target, newStream ? &PulseIOProc::onState : nullptr, self);
    pa_stream_set_write_callback(target, newStream ? &PulseIOProc::onWrite : nullptr, self);
    pa_stream_set_read_callback(target, newStream ? &PulseIOProc::onRead : nullptr, self);
    pa_stream_set_underflow_callback(target, newStream ? &PulseIOProc::onXrun : nullptr, self);
    pa_stream_set_overflow_callback(target, newStream ? &PulseIOProc::onXrun : nullptr, self);
    pa_stream_set_latency_update_callback(target, newStream ? &PulseIOProc::onTiming : nullptr,
                                          self);
}

void PulseIOProc::onState(pa_stream* stream, void* raw) {
    auto* self = static_cast<PulseIOProc*>(raw);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->running = false;
    pa_threaded_mainloop_signal(self->mainloop, 0);
}

void PulseIOProc::onXrun(pa_stream*, void* raw) {
    static_cast<PulseIOProc*>(raw)->xruns += 1;
}

void PulseIOProc::onTiming(pa_stream* stream, void* raw) {
    auto* self = static_cast<PulseIOProc*>(raw);
    if (!self->running || self->sampleTime != 0) return;
    if (self->input) {
        if (pa_stream_readable_size(stream) > 0) onRead(stream, 0, raw);
    } else {
        const size_t writable = pa_stream_writable_size(stream);
        if (writable != static_cast<size_t>(-1) && writable > 0) onWrite(stream, writable, raw);
    }
}

void PulseIOProc::onWrite(pa_stream* stream, size_t bytes, void* raw) {
    auto* self = static_cast<PulseIOProc*>(raw);
    if (!self->running || self->channels == 0) return;
    const size_t frameBytes = static_cast<size_t>(self->channels) * sizeof(float);
    size_t framesLeft = bytes / frameBytes;
    const uint64_t nowTicks = hostTicks();
    uint64_t firstHeard = 0;
    const bool timed = self->frameTime(stream, nowTicks, firstHeard);
    // The very first blocks wait (a few ms) for the stream's first timing information, so that
    // every block the proc gets carries the time it will be heard.
    if (!timed && self->sampleTime == 0) return;
    const AudioTimeStamp now{self->sampleTime, nowTicks, kBothValid};
    uint64_t done = 0;
    while (framesLeft > 0) {
        const uint32_t frames =
            static_cast<uint32_t>(std::min<size_t>(framesLeft, kMaxBlockFrames));
        const size_t blockBytes = frames * frameBytes;
        std::memset(self->block.data(), 0, blockBytes);
        self->buffer.byteSize = static_cast<uint32_t>(blockBytes);
        self->buffer.data = self->block.data();
        const AudioTimeStamp outputTime{
            self->sampleTime, timed ? addNs(firstHeard, framesToNs(done, self->rateHz)) : 0,
            timed ? kBothValid : kTimeStampSampleTimeValid};
        self->fn(self->device, &now, nullptr, nullptr, &self->list, &outputTime, self->clientData);
        if (pa_stream_write(stream, self->block.data(), blockBytes, nullptr, 0, PA_SEEK_RELATIVE) !=
            0) {
            return;
        }
        self->sampleTime += frames;
        done += frames;
        framesLeft -= frames;
    }
}

void PulseIOProc::onRead(pa_stream* stream, size_t, void* raw) {
    auto* self = static_cast<PulseIOProc*>(raw);
    if (!self->running || self->channels == 0) return;
    const size_t frameBytes = static_cast<size_t>(self->channels) * sizeof(float);
    const uint64_t nowTicks = hostTicks();
    uint64_t firstCaptured = 0;
    const bool timed = self->frameTime(stream, nowTicks, firstCaptured);
    if (!timed && self->sampleTime == 0) return;  // as for output
    const AudioTimeStamp now{self->sampleTime, nowTicks, kBothValid};
    uint64_t done = 0;
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) != 0 || bytes == 0) return;
        const size_t chunkFrames = bytes / frameBytes;
        for (size_t offset = 0; offset < chunkFrames;) {
            const uint32_t frames =
                static_cast<uint32_t>(std::min<size_t>(chunkFrames - offset, kMaxBlockFrames));
            const size_t samples = static_cast<size_t>(frames) * self->channels;
            float* out = self->block.data();
            if (!data) {
                std::memset(out, 0, samples * sizeof(float));  // a hole in the stream
            } else {
                const float* in = static_cast<const float*>(data) + offset * self->channels;
                if (self->compensateVolume) {
                    for (size_t i = 0; i < samples; ++i) {
                        out[i] = in[i] * self->channelGain[i % self->channels];
                    }
                } else {
                    std::memcpy(out, in, samples * sizeof(float));
                }
            }
            self->buffer.byteSize = static_cast<uint32_t>(samples * sizeof(float));
            self->buffer.data = out;
            const AudioTimeStamp inputTime{
                self->sampleTime, timed ? addNs(firstCaptured, framesToNs(done, self->rateHz)) : 0,
                timed ? kBothValid : kTimeStampSampleTimeValid};
            self->fn(self->device, &now, &self->list, &inputTime, nullptr, nullptr,
                     self->clientData);
            self->sampleTime += frames;
            done += frames;
            offset += frames;
        }
        pa_stream_drop(stream);
        if (!self->running) return;  // the proc stopped its own stream
    }
}

}  // namespace ondrel
