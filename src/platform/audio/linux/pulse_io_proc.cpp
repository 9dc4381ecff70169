#include "platform/audio/linux/pulse_io_proc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/audio/linux/pulse_samples.h"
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

// Frames at the rate the stream's timing reports show.
int64_t framesToNs(uint64_t frames, double periodNs) {
    return static_cast<int64_t>(static_cast<double>(frames) * periodNs);
}

int64_t ticksNs(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The most a sink's own buffer may add to an output's fill.
constexpr int64_t kMaxExcessNs = 500'000'000;

}  // namespace

void PulseIOProc::takeReport(const pa_timing_info& info) {
    // A report stands for the stream's indexes only until a flush or seek changed them, and a
    // playback report counts only while the sink is taking the stream's frames.
    const bool usable = frameBytes > 0 &&
                        !(input ? info.write_index_corrupt : info.read_index_corrupt) &&
                        (input || info.playing);
    const int64_t reportUs = static_cast<int64_t>(info.timestamp.tv_sec) * 1'000'000 +
                             static_cast<int64_t>(info.timestamp.tv_usec);
    if (!usable || reportUs == lastReportUs) return;
    lastReportUs = reportUs;
    // The report's moment is on the wall clock: carried over to the monotonic one by both
    // clocks read together (not against the pump's `nowTicks`, which may be a whole pass old
    // by now and would put the report that much early).
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const auto mono = static_cast<int64_t>(hostTicks());
    const int64_t reportNs = reportUs * 1000 - (ticksNs(wall) - mono);
    // Playback: the frame at the read index is heard after the sink's latency. Record: the
    // frame at the write index was taken the source's latency before the report (a monitor's
    // frames are taken when its sink plays them, after the sink's latency).
    const int64_t index =
        (input ? info.write_index : info.read_index) / static_cast<int64_t>(frameBytes);
    const int64_t at = reportNs + static_cast<int64_t>(info.sink_usec) * 1000;
    if (input) {
        takeRecordReport(index, at - static_cast<int64_t>(info.source_usec) * 1000);
    } else if (quantumReports) {
        quantumLine.add(index, at);
    } else {
        reports.add(index, at);
    }
}

void PulseIOProc::takeRecordReport(int64_t index, int64_t atNs) {
    if (index > 0 && beforeFirstFrame) {
        // The first report after frames came: far off the one from before them, that one
        // was made before the source ran, and the line starts again from this one.
        int64_t predicted = 0;
        if (reports.at(static_cast<double>(index), predicted) &&
            std::llabs(atNs - predicted) > PulseReportLine::kRecordStepNs) {
            reports.reset(rateHz, true);
        }
        beforeFirstFrame = false;
    }
    if (index == 0 && reports.count() == 0) beforeFirstFrame = true;
    reports.add(index, atNs);
}

int64_t PulseIOProc::arrivalPlacementNs(uint64_t nowTicks, size_t waitingBytes) const {
    const auto waitingFrames = static_cast<double>(waitingBytes / frameBytes);
    const int64_t offsetNs = static_cast<int64_t>(timing->sink_usec) * 1000 -
                             static_cast<int64_t>(timing->source_usec) * 1000 -
                             static_cast<int64_t>(waitingFrames * reports.periodNs());
    return static_cast<int64_t>(nowTicks) + offsetNs;
}

bool PulseIOProc::frameTime(pa_stream* stream, uint64_t nowTicks, uint64_t& ticks,
                            size_t waitingBytes) {
    if (!timing) timing = pa_stream_get_timing_info(stream);
    if (timing) takeReport(*timing);
    const bool placeable = input && timing && waitingBytes > 0 && frameBytes > 0;
    int64_t ns = 0;
    // Frames placed by a report from before the first frame came, and by it taken far earlier
    // than they came: the source started after that report.
    if (placeable && beforeFirstFrame && reports.at(sampleTime, ns) &&
        arrivalPlacementNs(nowTicks, waitingBytes) - ns > kSourceStartSlackNs) {
        reports.reset(rateHz, true);
        beforeFirstFrame = false;
    }
    // The stream's frame of the proc's next one: after the silence it was started with.
    const double frame = sampleTime + static_cast<double>(primedFrames);
    if (quantumReports ? quantumLine.at(frame, ns) : reports.at(frame, ns)) {
        ticks = static_cast<uint64_t>(ns);
        return true;
    }
    if (placeable && timing->write_index == 0 && !timing->write_index_corrupt) {
        // The only report is from before the source handed over a frame (dropped above), and
        // the library's interpolation would count the whole time since as captured: the
        // frames that wait are placed by their arrival instead (the newest just came), late
        // by the delivery's own delay, as a report is.
        ticks = static_cast<uint64_t>(arrivalPlacementNs(nowTicks, waitingBytes));
        return true;
    }
    int64_t latencyNs = 0;
    if (!signedLatencyNs(stream, latencyNs)) return false;
    ticks = addNs(nowTicks, input ? -latencyNs : latencyNs);
    return true;
}

void PulseIOProc::prepare(uint32_t rate, uint32_t channelCount, pa_sample_format_t sampleFormat) {
    rateHz = rate;
    channels = channelCount;
    format = sampleFormat;
    frameBytes = static_cast<size_t>(channels) * pa_sample_size_of_format(format);
    block.assign(static_cast<size_t>(kMaxBlockFrames) * channels, 0.0f);
    wire.assign(format == PA_SAMPLE_S16NE ? block.size() : 0, 0);
    readWithinBytes = 0;
    heldBytes = 0;
    buffer.channels = channels;
    buffer.byteSize = 0;
    buffer.data = block.data();
    list.count = 1;
    list.buffers = &buffer;
    std::array<float, PulseTapGain::kMaxChannels> unity{};
    unity.fill(1.0f);
    nativeGains.post(unity.data(), channels, 0);
    tapGain.reset(unity.data(), channels, rate);
    holdUntilTicks = 0;
    timing = nullptr;
    reports.reset(rate, input);
    quantumLine.reset(rate);
    lastTimingAskTicks = 0;
    primedFrames = 0;
    primingSinceTicks = 0;
    beforeFirstFrame = false;
    lastReportUs = 0;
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
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->running) {
        // A stream this process stops has its callbacks removed first: this one was ended by
        // the server.
        self->running = false;
        self->ended = true;
        if (self->onEnded) self->onEnded(self->owner, *self);
    }
    self->mainloop->signal();
}

void PulseIOProc::onXrun(pa_stream*, void* raw) {
    static_cast<PulseIOProc*>(raw)->xruns += 1;
}

void PulseIOProc::onTiming(pa_stream* stream, void* raw) {
    auto* self = static_cast<PulseIOProc*>(raw);
    if (!self->running || self->sampleTime != 0) return;
    if (self->input) {
        const size_t readable = pa_stream_readable_size(stream);
        if (readable != static_cast<size_t>(-1) && readable > 0) onRead(stream, readable, raw);
    } else {
        self->topUp(hostTicks(), self->pump ? self->pump->fillNs : 0, 0);
    }
}

void PulseIOProc::onWrite(pa_stream*, size_t, void* raw) {
    // The server asks for data every so often whatever the pump wrote: only a stream that
    // ran lower than a pass of the pump leaves it (the pass is late) is served here.
    auto* self = static_cast<PulseIOProc*>(raw);
    if (self->pump) self->topUp(hostTicks(), self->pump->fillNs - self->pump->periodNs, 0);
}

bool PulseIOProc::topUp(uint64_t nowTicks, int64_t fillNs, size_t atLeastBytes) {
    if (!running || !stream || channels == 0) return false;
    if (quantumReports && nowTicks - lastTimingAskTicks >= static_cast<uint64_t>(kTimingAskNs)) {
        lastTimingAskTicks = nowTicks;
        if (pa_operation* op = pa_stream_update_timing_info(stream, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
    }
    uint64_t firstHeard = 0;
    const bool timed = frameTime(stream, nowTicks, firstHeard);
    // The very first blocks wait (a few ms) for the stream's first timing information, so that
    // every block the proc gets carries the time it will be heard.
    if (!timed && sampleTime == 0) return false;
    uint64_t framesLeft = atLeastBytes / frameBytes;
    // A sink that keeps more buffered than asked (a device of fixed latency) gets its excess
    // on top, counted only once it plays the stream: a sink just loaded reports its idle
    // block of seconds until it took up the latency asked of it.
    if (timed && timing && timing->playing) {
        const int64_t deviceNs = static_cast<int64_t>(timing->sink_usec) * 1000;
        fillNs += std::clamp<int64_t>(deviceNs - sinkLatencyNs, 0, kMaxExcessNs);
    }
    if (timed) {
        // What is already queued counts from now on: after a stall (the next frame "heard" in
        // the past) the stream gets its fill again, not the time it lost on top.
        const int64_t queuedNs =
            std::max<int64_t>(static_cast<int64_t>(firstHeard) - static_cast<int64_t>(nowTicks), 0);
        if (queuedNs < fillNs) {
            const auto missing = static_cast<uint64_t>(
                (static_cast<double>(fillNs - queuedNs) * rateHz + 999'999'999.0) * 1e-9);
            framesLeft = std::max(framesLeft, missing);
        }
    }
    if (framesLeft == 0) return false;
    if (prime(nowTicks, framesLeft)) return false;
    pa_stream* const target = stream;
    const AudioTimeStamp now{sampleTime, nowTicks, kBothValid};
    uint64_t done = 0;
    while (framesLeft > 0) {
        const uint32_t frames =
            static_cast<uint32_t>(std::min<uint64_t>(framesLeft, kMaxBlockFrames));
        const size_t samples = static_cast<size_t>(frames) * channels;
        std::memset(block.data(), 0, samples * sizeof(float));
        buffer.byteSize = static_cast<uint32_t>(samples * sizeof(float));
        buffer.data = block.data();
        // The stream is queued ahead of its sink, so a proc may hand back fewer frames than
        // asked (waiting for its own source) and be asked for the rest on the next pass.
        const AudioTimeStamp outputTime{
            sampleTime,
            timed ? addNs(firstHeard, framesToNs(done, quantumReports ? quantumLine.periodNs()
                                                                      : reports.periodNs()))
                  : 0,
            timed ? kBothValid | kTimeStampFewerFramesAllowed : kTimeStampSampleTimeValid};
        fn(device, &now, nullptr, nullptr, &list, &outputTime, clientData);
        const uint32_t rendered = std::min<uint32_t>(
            frames, buffer.byteSize / static_cast<uint32_t>(sizeof(float) * channels));
        if (rendered == 0) return true;
        const void* data = block.data();
        if (!wire.empty()) {
            floatToPulseSamples(block.data(), wire.data(), static_cast<size_t>(rendered) * channels,
                                format);
            data = wire.data();
        }
        if (pa_stream_write(target, data, rendered * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) !=
            0) {
            return false;
        }
        sampleTime += rendered;
        done += rendered;
        if (rendered < frames) return true;
        framesLeft -= frames;
    }
    return false;
}

bool PulseIOProc::prime(uint64_t nowTicks, uint64_t frames) {
    if (input || quantumReports || sampleTime != 0 || reports.count() > 0) return false;
    if (primingSinceTicks == 0) primingSinceTicks = nowTicks;
    if (nowTicks - primingSinceTicks >= static_cast<uint64_t>(kMaxPrimingNs)) return false;
    const size_t wireBytes = wire.empty() ? sizeof(float) : sizeof(int16_t);
    std::memset(wire.empty() ? static_cast<void*>(block.data()) : static_cast<void*>(wire.data()),
                0, static_cast<size_t>(kMaxBlockFrames) * channels * wireBytes);
    const void* silence = wire.empty() ? static_cast<const void*>(block.data())
                                       : static_cast<const void*>(wire.data());
    while (frames > 0) {
        const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(frames, kMaxBlockFrames));
        if (pa_stream_write(stream, silence, chunk * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) !=
            0) {
            break;
        }
        primedFrames += chunk;
        frames -= chunk;
    }
    return true;
}

void PulseIOProc::onRead(pa_stream* stream, size_t readable, void* raw) {
    auto* self = static_cast<PulseIOProc*>(raw);
    if (!self->running || self->channels == 0) return;
    if (self->holdUntilTicks != 0) {
        if (hostTicks() < self->holdUntilTicks) return;
        self->holdUntilTicks = 0;
    }
    // The library hands over what it holds (each call to it costs a system call): read that
    // much, without asking again whether more is there, once the next delivery would take it
    // past a fragment.
    size_t left = readable ? readable : pa_stream_readable_size(stream);
    if (left == static_cast<size_t>(-1)) return;
    const size_t arrived = left > self->heldBytes ? left - self->heldBytes : left;
    if (left + arrived <= self->readWithinBytes) {
        self->heldBytes = left;
        return;
    }
    self->heldBytes = 0;
    const size_t frameBytes = self->frameBytes;
    // Deliveries come at the pace of the source's blocks, as long as the last.
    if (const int64_t untilNs =
            nsUntilNextRead(self->readWithinBytes, arrived, frameBytes, self->rateHz)) {
        self->nextReadNs = static_cast<int64_t>(monotonicTicks()) + untilNs;
    }
    const uint64_t nowTicks = hostTicks();
    uint64_t firstCaptured = 0;
    const bool timed = self->frameTime(stream, nowTicks, firstCaptured, left);
    if (!timed && self->sampleTime == 0) return;  // as for output
    const AudioTimeStamp now{self->sampleTime, nowTicks, kBothValid};
    uint64_t done = 0;
    while (left > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) != 0 || bytes == 0) break;
        left -= std::min(left, bytes);
        const size_t chunkFrames = bytes / frameBytes;
        for (size_t offset = 0; offset < chunkFrames;) {
            const uint32_t frames =
                static_cast<uint32_t>(std::min<size_t>(chunkFrames - offset, kMaxBlockFrames));
            const size_t samples = static_cast<size_t>(frames) * self->channels;
            float* out = self->block.data();
            if (!data) {
                std::memset(out, 0, samples * sizeof(float));  // a hole in the stream
            } else {
                pulseSamplesToFloat(static_cast<const char*>(data) + offset * frameBytes, out,
                                    samples, self->format);
                if (self->compensateVolume) {
                    self->tapGain.apply(
                        out, frames,
                        timed ? addNs(firstCaptured, framesToNs(done, self->reports.periodNs()))
                              : 0,
                        static_cast<double>(self->reports.periodNs()));
                }
            }
            self->buffer.byteSize = static_cast<uint32_t>(samples * sizeof(float));
            self->buffer.data = out;
            const AudioTimeStamp inputTime{
                self->sampleTime,
                timed ? addNs(firstCaptured, framesToNs(done, self->reports.periodNs())) : 0,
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
    if (done > 0 && self->pump) self->pump->afterCapture(nowTicks);
}

PlaybackBufferSec playbackBufferSec(double fillSec, double periodSec) {
    // The server asks for data each time the sink took a minimum request from the queue,
    // whether or not the pump already wrote it, so that request is made long (two periods,
    // and at least a quarter second). Playback starts once half the fill is queued.
    PlaybackBufferSec buffer;
    buffer.sink = (fillSec - periodSec) / 3;
    buffer.request = std::max(2 * periodSec, 0.25);
    buffer.target = buffer.sink + 2 * buffer.request;
    buffer.start = fillSec / 2;
    return buffer;
}

int64_t nsUntilNextRead(size_t readWithinBytes, size_t deliveryBytes, size_t frameBytes,
                        uint32_t rateHz) {
    if (frameBytes == 0 || deliveryBytes < frameBytes || rateHz == 0) return 0;
    // What waits after k deliveries (k × d) is read once k × d + d > within.
    const size_t deliveries = std::max<size_t>(readWithinBytes / deliveryBytes, 1);
    const double frames = static_cast<double>(deliveries * deliveryBytes / frameBytes);
    return static_cast<int64_t>(frames * 1e9 / rateHz);
}

// ---- the pump ----

void PulsePump::addOutput(PulseIOProc* proc) {
    if (std::find(outputs.begin(), outputs.end(), proc) == outputs.end()) outputs.push_back(proc);
    if (!timer && api) {
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(periodNs / 1000));
        timer = api->time_new(api, &when, &PulsePump::onTimer, this);
    }
    if (loop) loop->setGatherNs(periodNs / 4);
}

void PulsePump::addInput(PulseIOProc* proc) {
    proc->nextReadNs = 0;
    if (std::find(inputs.begin(), inputs.end(), proc) == inputs.end()) inputs.push_back(proc);
}

void PulsePump::remove(PulseIOProc* proc) {
    inputs.erase(std::remove(inputs.begin(), inputs.end(), proc), inputs.end());
    const auto output = std::find(outputs.begin(), outputs.end(), proc);
    if (output == outputs.end()) return;
    outputs.erase(output);
    if (outputs.empty()) shutDown();
}

void PulsePump::shutDown() {
    if (timer && api) api->time_free(timer);
    timer = nullptr;
    if (loop) {
        loop->setGatherNs(0);
        loop->expectMessageAt(0);
    }
}

void PulsePump::afterCapture(uint64_t nowTicks) {
    lastCaptureTicks = nowTicks;
    expectNextRead();
    if (outputs.empty()) return;
    // Two captures running side by side would otherwise serve the outputs twice a period.
    if (!hungry && nowTicks - lastRunTicks < static_cast<uint64_t>(periodNs * 3 / 4)) return;
    run(nowTicks);
}

// The input's next read, while only one input runs. Beside a second one (a microphone heard
// during a calibration) the messages are gathered by interval instead: with them held for the
// first input's reads, what a calibration heard on the second moved by about 3 ms from one run
// to the next.
void PulsePump::expectNextRead() {
    if (!loop) return;
    loop->expectMessageAt(inputs.size() == 1 ? inputs.front()->nextReadNs : 0);
}

void PulsePump::run(uint64_t nowTicks) {
    lastRunTicks = nowTicks;
    hungry = false;
    for (PulseIOProc* proc : outputs) hungry = proc->topUp(nowTicks, fillNs, 0) || hungry;
    // While a capture stream delivers, the timer only stands in for a delivery a quarter
    // period late (the streams then still hold more than their sinks' buffers). An output
    // waiting for a late capture block is asked again well before its queue runs down.
    const bool captureDrives = nowTicks - lastCaptureTicks < static_cast<uint64_t>(2 * periodNs);
    int64_t nextNs = captureDrives ? periodNs * 5 / 4 : periodNs;
    if (hungry) nextNs = periodNs / 8;
    arm(nextNs);
}

void PulsePump::arm(int64_t inNs) {
    if (!timer || !api) return;
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(inNs / 1000));
    api->time_restart(timer, &when);
}

void PulsePump::onTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* raw) {
    auto* self = static_cast<PulsePump*>(raw);
    self->run(hostTicks());
}

}  // namespace ondrel
