// SimAudio's IO side: IO procs and the IO cycles that the virtual clock drives.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/listener_registry.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/audio/sim/sim_audio_state.h"

namespace ondrel {

namespace {

using Device = SimAudio::State::Device;
using Proc = SimAudio::State::Proc;

// The same conversion ManualClock uses, so that a time stamp's host time equals hostTicks()
// read at that moment.
uint64_t ticksAt(double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * 1e9));
}

// Uniform in [-1, 1], reproducible per device (splitmix64).
double nextJitterUnit(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
}

double jitter(Device& dev) {
    if (dev.config.timestampJitterSec <= 0) return 0;
    return nextJitterUnit(dev.jitterState) * dev.config.timestampJitterSec;
}

// Lays the proc's buffers out for `frames` frames of `channels` channels.
void layOut(Proc& proc, uint32_t frames, uint32_t channels, bool planar) {
    proc.samples.assign(static_cast<size_t>(frames) * channels, 0.0f);
    const uint32_t bufferCount = planar ? channels : 1;
    proc.buffers.assign(bufferCount, AudioBuffer{});
    for (uint32_t b = 0; b < bufferCount; ++b) {
        AudioBuffer& buffer = proc.buffers[b];
        buffer.channels = planar ? 1 : channels;
        buffer.byteSize = frames * buffer.channels * 4;
        buffer.data = proc.samples.data() + static_cast<size_t>(b) * frames * buffer.channels;
    }
    proc.list.count = bufferCount;
    proc.list.buffers = proc.buffers.data();
}

void resetByteSizes(Proc& proc, uint32_t frames) {
    for (uint32_t b = 0; b < proc.list.count; ++b) {
        proc.buffers[b].byteSize = frames * proc.buffers[b].channels * 4;
    }
}

// Lays a duplex proc's input out: one interleaved buffer per input stream, of these widths.
void layOutInputs(Proc& proc, uint32_t frames, const std::vector<uint32_t>& widths) {
    size_t total = 0;
    for (uint32_t w : widths) total += static_cast<size_t>(frames) * w;
    proc.inSamples.assign(total, 0.0f);
    proc.inBuffers.assign(widths.size(), AudioBuffer{});
    size_t at = 0;
    for (size_t b = 0; b < widths.size(); ++b) {
        proc.inBuffers[b].channels = widths[b];
        proc.inBuffers[b].byteSize = frames * widths[b] * 4;
        proc.inBuffers[b].data = proc.inSamples.data() + at;
        at += static_cast<size_t>(frames) * widths[b];
    }
    proc.inList.count = static_cast<uint32_t>(widths.size());
    proc.inList.buffers = proc.inBuffers.data();
}

}  // namespace

AudioStatus SimAudio::createIOProc(AudioObjectId device, AudioDeviceIOProc fn, void* clientData,
                                   IOProcId& id) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    Device* dev = st.device(device);
    if (!dev) return kAudioErrorBadObject;
    if (!fn) return kAudioErrorBadValue;
    if (dev->createFault != kAudioNoError) return dev->createFault;
    auto proc = std::make_unique<Proc>();
    proc->id = st.nextProcId++;
    proc->device = device;
    proc->fn = fn;
    proc->clientData = clientData;
    if (dev->subDevice) {
        proc->duplex = true;
        proc->inputOn.assign(st.streamsOf(*dev, true).size(), 1);
        proc->outputOn.assign(st.streamsOf(*dev, false).size(), 1);
    } else {
        if (st.channels(*dev, true) > 0) proc->inputOn = {1};
        if (st.channels(*dev, false) > 0) proc->outputOn = {1};
    }
    id = proc->id;
    st.procs[id] = std::move(proc);
    return kAudioNoError;
}

AudioStatus SimAudio::destroyIOProc(AudioObjectId device, IOProcId id) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    auto it = st.procs.find(id);
    if (it == st.procs.end() || it->second->device != device) return kAudioErrorBadId;
    st.procs.erase(it);
    if (Device* dev = st.device(device)) {
        dev->ioRunning = std::any_of(st.procs.begin(), st.procs.end(), [device](const auto& p) {
            return p.second->device == device && p.second->running;
        });
    }
    return kAudioNoError;
}

AudioStatus SimAudio::startIOProc(AudioObjectId device, IOProcId id) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    Device* dev = st.device(device);
    if (!dev) return kAudioErrorBadObject;
    auto it = st.procs.find(id);
    if (it == st.procs.end() || it->second->device != device) return kAudioErrorBadId;
    Proc& proc = *it->second;
    if (proc.running) return kAudioNoError;
    if (dev->startFault != kAudioNoError) return dev->startFault;
    if (dev->aggregate && !st.clockOf(*dev)) return kAudioErrorDeviceUnavailable;
    if (proc.duplex) {
        Device* sub = st.listedDevice(dev->subDevice);
        if (!sub) return kAudioErrorDeviceUnavailable;
        std::vector<uint32_t> widths;
        if (sub->inputStream) widths.push_back(sub->config.inputChannels);
        widths.push_back(dev->config.inputChannels);
        layOutInputs(proc, sub->config.bufferFrames, widths);
        layOut(proc, sub->config.bufferFrames, sub->config.outputChannels,
               sub->config.planarBuffers);
        if (!st.cycling(*sub)) {
            sub->runStartSec = clock_.now();
            sub->runStartSample = 0;
            sub->cycleIndex = 0;
            sub->cycles = 0;
        }
        proc.running = true;
        dev->ioRunning = true;
        return kAudioNoError;
    }
    const bool input = !proc.inputOn.empty() && proc.inputOn[0] != 0;
    const bool output = !input && !proc.outputOn.empty() && proc.outputOn[0] != 0;
    if (!input && !output) return kAudioErrorIllegalOperation;
    proc.input = input;
    layOut(proc, dev->config.bufferFrames, st.channels(*dev, input), dev->config.planarBuffers);
    const bool wasCycling = st.cycling(*dev);
    proc.running = true;
    dev->ioRunning = true;
    if (!wasCycling) {
        dev->runStartSec = clock_.now();
        dev->runStartSample = 0;
        dev->cycleIndex = 0;
        dev->cycles = 0;
    }
    return kAudioNoError;
}

AudioStatus SimAudio::stopIOProc(AudioObjectId device, IOProcId id) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    auto it = st.procs.find(id);
    if (it == st.procs.end() || it->second->device != device) return kAudioErrorBadId;
    it->second->running = false;
    if (Device* dev = st.device(device)) {
        dev->ioRunning = std::any_of(st.procs.begin(), st.procs.end(), [device](const auto& p) {
            return p.second->device == device && p.second->running;
        });
    }
    return kAudioNoError;
}

size_t SimAudio::ioProcCount() const {
    std::lock_guard lock(mutex_);
    return state_->procs.size();
}

uint64_t SimAudio::ioCycles(AudioObjectId device) const {
    std::lock_guard lock(mutex_);
    Device* dev = state_->device(device);
    return dev ? dev->cycles : 0;
}

bool SimAudio::isRunning(AudioObjectId device) const {
    std::lock_guard lock(mutex_);
    Device* dev = state_->device(device);
    return dev && dev->ioRunning;
}

namespace {

// Keeps about two seconds of what was played for a loopback input.
void rememberPlayed(Device& dev, const float* interleaved, uint32_t frames, uint32_t channels,
                    double presentedSec, double rate) {
    const auto first = static_cast<int64_t>(std::llround(presentedSec * rate));
    dev.played.push_back({first, std::vector<float>(interleaved, interleaved + frames * channels)});
    while (!dev.played.empty() &&
           dev.played.front().firstFrame + static_cast<int64_t>(rate * 2) < first) {
        dev.played.pop_front();
    }
}

// Adds what was played into `source` during the frames that start at `firstSec`.
void addPlayed(Device& source, float* out, uint32_t frames, uint32_t channels, double firstSec,
               double rate) {
    const auto first = static_cast<int64_t>(std::llround(firstSec * rate));
    const uint32_t sourceChannels = source.config.outputChannels;
    if (sourceChannels == 0) return;
    for (const auto& block : source.played) {
        const auto blockFrames = static_cast<int64_t>(block.samples.size() / sourceChannels);
        const int64_t from = std::max(first, block.firstFrame);
        const int64_t to = std::min(first + frames, block.firstFrame + blockFrames);
        for (int64_t f = from; f < to; ++f) {
            for (uint32_t c = 0; c < channels; ++c) {
                out[static_cast<size_t>(f - first) * channels + c] +=
                    block.samples[static_cast<size_t>(f - block.firstFrame) * sourceChannels +
                                  c % sourceChannels];
            }
        }
    }
}

// Fills `out` (interleaved, `channels` wide) with what the device's input hears; `firstSec` is
// when its first frame was heard.
void fillInput(SimAudio::State& st, Device& dev, float* out, uint32_t frames, uint32_t channels,
               double firstSampleTime, double firstSec) {
    std::fill(out, out + static_cast<size_t>(frames) * channels, 0.0f);
    Device* source = &dev;
    if (dev.aggregate) {
        source = nullptr;
        auto tap = st.taps.find(dev.tap);
        if (tap == st.taps.end()) return;
        for (auto& candidate : st.devices) {
            if (!candidate->aggregate && candidate->config.uid == tap->second.deviceUID) {
                source = candidate.get();
            }
        }
    }
    if (source && source->signal) source->signal(out, frames, channels, firstSampleTime);
    if (source && source->config.loopbackInput) {
        addPlayed(*source, out, frames, channels, firstSec, st.trueRateHz(*source));
    }
}

// Adds `gain` × what the process plays now into `out` (interleaved, `channels` wide; its left
// and right go to the first two channels).
void addProcess(SimAudio::State& st, AudioObjectId process, float* out, uint32_t frames,
                uint32_t channels, double sampleTime) {
    auto signal = st.processSignals.find(process);
    const AudioProcessInfo* info = st.process(process);
    if (signal == st.processSignals.end() || !signal->second || !info || !info->playing) return;
    st.processScratch.assign(static_cast<size_t>(frames) * 2, 0.0f);
    signal->second(st.processScratch.data(), frames, 2, sampleTime);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < std::min<uint32_t>(channels, 2); ++c) {
            out[static_cast<size_t>(f) * channels + c] +=
                st.processScratch[static_cast<size_t>(f) * 2 + c] * info->volume;
        }
    }
}

// Runs the procs of aggregates that ride on `dev`: each reads the device's input streams and
// its tap and plays into the device. Their output is added to `mix` when it is given.
void runRiders(SimAudio::State& st, Device& dev, const AudioTimeStamp& now,
               const AudioTimeStamp& inputTime, double inputFirstSec,
               const AudioTimeStamp& outputTime, float* mix) {
    const uint32_t frames = dev.config.bufferFrames;
    const uint32_t outChannels = dev.config.outputChannels;
    std::vector<Device*> riders;
    for (auto& other : st.devices) {
        if (other->subDevice == dev.id && other->ioRunning) riders.push_back(other.get());
    }
    for (Device* agg : riders) {
        agg->cycles += 1;
        if (st.aggregatesStalled) continue;
        std::vector<IOProcId> ids;
        for (auto& [id, proc] : st.procs) {
            if (proc->device == agg->id && proc->running && proc->duplex) ids.push_back(id);
        }
        for (IOProcId id : ids) {
            auto it = st.procs.find(id);
            if (it == st.procs.end() || !it->second->running) continue;
            Proc& proc = *it->second;
            size_t at = 0;
            for (uint32_t b = 0; b < proc.inList.count; ++b) {
                AudioBuffer& buffer = proc.inBuffers[b];
                const size_t size = static_cast<size_t>(frames) * buffer.channels;
                float* data = proc.inSamples.data() + at;
                at += size;
                const bool on = b >= proc.inputOn.size() || proc.inputOn[b] != 0;
                buffer.data = on ? data : nullptr;
                buffer.byteSize = on ? static_cast<uint32_t>(size * 4) : 0;
                if (!on) continue;
                std::fill(data, data + size, 0.0f);
                const bool tapStream = b + 1 == proc.inList.count;
                if (!tapStream) {
                    fillInput(st, dev, data, frames, buffer.channels, inputTime.sampleTime,
                              inputFirstSec);
                } else if (auto tap = st.taps.find(agg->tap);
                           tap != st.taps.end() && !st.processTapsSilent) {
                    for (AudioObjectId process : tap->second.processes) {
                        addProcess(st, process, data, frames, buffer.channels, now.sampleTime);
                    }
                }
            }
            std::fill(proc.samples.begin(), proc.samples.end(), 0.0f);
            resetByteSizes(proc, frames);
            proc.fn(agg->id, &now, &proc.inList, &inputTime, &proc.list, &outputTime,
                    proc.clientData);
            if (!mix) continue;
            for (uint32_t f = 0; f < frames; ++f) {
                for (uint32_t c = 0; c < outChannels; ++c) {
                    const size_t from = dev.config.planarBuffers
                                            ? static_cast<size_t>(c) * frames + f
                                            : static_cast<size_t>(f) * outChannels + c;
                    mix[static_cast<size_t>(f) * outChannels + c] += proc.samples[from];
                }
            }
        }
    }
}

// Runs one IO cycle of `dev`, which happens at `t`.
void runCycle(SimAudio::State& st, Device& dev, double t) {
    dev.cycleIndex += 1;
    dev.cycles += 1;
    const uint32_t frames = dev.config.bufferFrames;
    const double rate = st.trueRateHz(dev);
    const double sampleNow = dev.runStartSample + static_cast<double>(dev.cycleIndex) * frames;
    const uint32_t flags = kTimeStampSampleTimeValid | kTimeStampHostTimeValid;
    const AudioTimeStamp now{sampleNow, ticksAt(t + jitter(dev)), flags};

    std::vector<IOProcId> ids;
    for (auto& [id, proc] : st.procs) {
        if (proc->device == dev.id && proc->running) ids.push_back(id);
    }
    if (dev.aggregate && st.aggregatesStalled) return;

    const uint32_t outChannels = dev.config.outputChannels;
    bool producedOutput = false;
    AudioTimeStamp lastOutputTime{};
    for (IOProcId id : ids) {
        auto it = st.procs.find(id);
        if (it == st.procs.end() || !it->second->running) continue;
        Proc& proc = *it->second;
        resetByteSizes(proc, frames);
        if (proc.input) {
            const uint32_t channels = dev.config.inputChannels;
            dev.signalScratch.resize(static_cast<size_t>(frames) * channels);
            const double inputLatency = dev.config.inputLatencyFrames;
            const double firstSec = t - (frames + inputLatency) / rate;
            fillInput(st, dev, dev.signalScratch.data(), frames, channels, sampleNow - frames,
                      firstSec);
            if (dev.config.planarBuffers) {
                for (uint32_t f = 0; f < frames; ++f) {
                    for (uint32_t c = 0; c < channels; ++c) {
                        proc.samples[static_cast<size_t>(c) * frames + f] =
                            dev.signalScratch[static_cast<size_t>(f) * channels + c];
                    }
                }
            } else {
                std::copy(dev.signalScratch.begin(), dev.signalScratch.end(), proc.samples.begin());
            }
            const AudioTimeStamp inputTime{sampleNow - frames, ticksAt(firstSec + jitter(dev)),
                                           flags};
            proc.fn(dev.id, &now, &proc.list, &inputTime, nullptr, nullptr, proc.clientData);
        } else {
            std::fill(proc.samples.begin(), proc.samples.end(), 0.0f);
            const double safety = dev.config.safetyOffsetFrames;
            const double heardAfter =
                frames + safety + static_cast<double>(dev.config.presentationLatencyFrames);
            const AudioTimeStamp outputTime{sampleNow + frames + safety,
                                            ticksAt(t + heardAfter / rate + jitter(dev)), flags};
            proc.fn(dev.id, &now, nullptr, nullptr, &proc.list, &outputTime, proc.clientData);
            // The proc may have destroyed itself.
            auto again = st.procs.find(id);
            if (again == st.procs.end() || (!dev.observer && !dev.config.loopbackInput)) continue;
            Proc& done = *again->second;
            if (!producedOutput) dev.mix.assign(static_cast<size_t>(frames) * outChannels, 0.0f);
            producedOutput = true;
            lastOutputTime = outputTime;
            for (uint32_t f = 0; f < frames; ++f) {
                for (uint32_t c = 0; c < outChannels; ++c) {
                    const size_t at = dev.config.planarBuffers
                                          ? static_cast<size_t>(c) * frames + f
                                          : static_cast<size_t>(f) * outChannels + c;
                    dev.mix[static_cast<size_t>(f) * outChannels + c] += done.samples[at];
                }
            }
        }
    }
    // What processes play on the default output, and the aggregates that ride on the device.
    const bool hasRiders = std::any_of(st.devices.begin(), st.devices.end(), [&](const auto& d) {
        return d->subDevice == dev.id && d->ioRunning;
    });
    const bool hasProcesses = dev.id == st.defaultOutput && !st.processSignals.empty();
    if ((hasRiders || hasProcesses) && outChannels > 0) {
        const bool keep = dev.observer || dev.config.loopbackInput;
        if (keep && !producedOutput) {
            dev.mix.assign(static_cast<size_t>(frames) * outChannels, 0.0f);
            const double heardAfter = frames + static_cast<double>(dev.config.safetyOffsetFrames) +
                                      dev.config.presentationLatencyFrames;
            lastOutputTime = {sampleNow + frames + dev.config.safetyOffsetFrames,
                              ticksAt(t + heardAfter / rate + jitter(dev)), flags};
            producedOutput = true;
        }
        if (keep && hasProcesses) {
            for (const auto& [process, signal] : st.processSignals) {
                if (st.processMuted(process)) continue;
                addProcess(st, process, dev.mix.data(), frames, outChannels, sampleNow);
            }
        }
        if (hasRiders) {
            const double inputFirstSec = t - (frames + dev.config.inputLatencyFrames) / rate;
            const AudioTimeStamp inputTime{sampleNow - frames, ticksAt(inputFirstSec), flags};
            const double heardAfter = frames + static_cast<double>(dev.config.safetyOffsetFrames) +
                                      dev.config.presentationLatencyFrames;
            const AudioTimeStamp outputTime{sampleNow + frames + dev.config.safetyOffsetFrames,
                                            ticksAt(t + heardAfter / rate), flags};
            runRiders(st, dev, now, inputTime, inputFirstSec, outputTime,
                      keep ? dev.mix.data() : nullptr);
        }
    }
    if (producedOutput && dev.config.loopbackInput) {
        const double heardAfter = frames + static_cast<double>(dev.config.safetyOffsetFrames) +
                                  dev.config.presentationLatencyFrames;
        rememberPlayed(dev, dev.mix.data(), frames, outChannels, t + heardAfter / rate, rate);
    }
    if (producedOutput && dev.observer) {
        dev.observer(dev.id, dev.mix.data(), frames, outChannels, lastOutputTime);
    }
}

}  // namespace

void SimAudio::onClockAdvance(double /*from*/, double to) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    for (;;) {
        // The earliest thing due by `to`; on equal times a rate change goes first.
        Device* next = nullptr;
        double nextTime = 0;
        bool isRateChange = false;
        auto consider = [&](Device* dev, double time, bool rateChange) {
            if (time > to) return;
            if (!next || time < nextTime || (time == nextTime && rateChange && !isRateChange)) {
                next = dev;
                nextTime = time;
                isRateChange = rateChange;
            }
        };
        for (auto& dev : st.devices) {
            if (dev->pendingRateAtSec >= 0) consider(dev.get(), dev->pendingRateAtSec, true);
            if (dev->subDevice || !st.cycling(*dev) || !st.clockOf(*dev)) continue;
            consider(dev.get(),
                     dev->runStartSec + static_cast<double>(dev->cycleIndex + 1) *
                                            dev->config.bufferFrames / st.trueRateHz(*dev),
                     false);
        }
        if (!next) break;
        clock_.setNow(nextTime);
        if (isRateChange) {
            setNominalRate(next->id, next->pendingRateHz);
        } else {
            runCycle(st, *next, nextTime);
        }
    }
    clock_.setNow(to);
}

}  // namespace ondrel
