// PulseAudioSystem's IO procs (streams), process taps and aggregate devices.

#include <algorithm>
#include <cstdlib>

#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pipewire_channels.h"
#include "platform/audio/linux/pulse_samples.h"
#include "platform/audio/linux/pulse_state.h"

namespace ondrel {

namespace {

using Impl = PulseAudioSystem::Impl;

// Disconnects and frees a proc's stream; its callbacks never run again afterwards.
void releaseStream(PulseIOProc& proc) {
    proc.running = false;
    proc.ended = false;
    proc.native.reset();
    if (proc.pump) proc.pump->remove(&proc);
    if (!proc.stream) return;
    proc.attach(nullptr);
    pa_stream_disconnect(proc.stream);
    pa_stream_unref(proc.stream);
    proc.stream = nullptr;
}

// An output stream's report line that found its sink's rate: kept for the sink's next stream.
void keepSettledRate(Impl& impl, const PulseIOProc& proc) {
    if (proc.sinkName.empty() || !proc.reports.rateSettled() || proc.rateHz == 0) return;
    impl.settledRates[proc.sinkName] = proc.reports.periodNs() * proc.rateHz * 1e-9;
}

PulseIOProc* findProc(Impl& impl, AudioObjectId device, IOProcId id) {
    auto it = impl.procs.find(id);
    return it == impl.procs.end() || it->second->device != device ? nullptr : it->second.get();
}

// The proc, once no native start of it waits for its link (with the server lock held once).
PulseIOProc* settledProc(Impl& impl, AudioObjectId device, IOProcId id) {
    PulseIOProc* proc = findProc(impl, device, id);
    while (proc && proc->startingOn) {
        impl.mainloop->wait();
        proc = findProc(impl, device, id);
    }
    return proc;
}

// Starts a proc's stream as a native PipeWire one: a sink's monitor is recorded through the
// sink itself, a microphone by its own name.
AudioStatus startNative(Impl& impl, PipeWireLoop& loop, PulseIOProc& proc, const PulseSink& sink,
                        bool compensate) {
    PipeWireStream::Setup setup;
    setup.input = proc.input;
    setup.monitor = proc.input && !sink.isSource;
    setup.target = proc.input && sink.isSource ? sink.monitorSource : sink.name;
    setup.name = proc.input ? "Ondrel capture" : "Ondrel output";
    setup.rateHz = impl.streamRateHz(sink);
    setup.channels = sink.channels;
    setup.positions.resize(sink.channels);
    if (!pipewireChannelPositions(sink.channelMap, sink.channels, setup.positions.data())) {
        setup.positions.clear();
    }
    setup.device = proc.device;
    setup.fn = proc.fn;
    setup.clientData = proc.clientData;
    setup.gains = compensate ? &proc.nativeGains : nullptr;
    setup.owner = &proc;
    setup.onEnded = [](void* owner) {
        auto* ended = static_cast<PulseIOProc*>(owner);
        if (ended->onEnded) ended->onEnded(ended->owner, *ended);
    };
    AudioStatus status = kAudioNoError;
    // The link can take seconds: device events and other calls go on meanwhile.
    proc.startingOn = &loop;
    impl.mainloop->unlock();
    std::unique_ptr<PipeWireStream> native =
        PipeWireStream::start(loop, std::move(setup), impl.options.operationTimeoutSec, status);
    impl.mainloop->lock();
    proc.startingOn = nullptr;
    impl.mainloop->signal();
    proc.native = std::move(native);
    if (!proc.native) return status;
    proc.running = true;
    return kAudioNoError;
}

}  // namespace

PipeWireLoop* Impl::pipewireLoop() {
    if (!options.nativePipeWireStreams || !quantumReports) return nullptr;
    // A connection the server broke is kept until the last stream made on it is gone (their
    // procs stop them once told they ended); new streams go on a new one.
    const auto inUse = [this](const PipeWireLoop* loop) {
        return std::any_of(procs.begin(), procs.end(), [loop](const auto& entry) {
            return (entry.second->native && &entry.second->native->loop() == loop) ||
                   entry.second->startingOn == loop;
        });
    };
    retiredPipewire.erase(std::remove_if(retiredPipewire.begin(), retiredPipewire.end(),
                                         [&](const auto& loop) { return !inUse(loop.get()); }),
                          retiredPipewire.end());
    if (pipewire && pipewire->broken()) {
        if (inUse(pipewire.get())) retiredPipewire.push_back(std::move(pipewire));
        pipewire.reset();
    }
    // Tried again at each start while there is none (the server may be coming back).
    if (!pipewire) {
        std::string address = options.serverAddress;
        if (address.empty()) {
            if (const char* env = std::getenv("PULSE_SERVER")) address = env;
        }
        std::string remote;
        if (pipewireRemoteFor(address, remote)) {
            pipewire = PipeWireLoop::connect(remote, options.clientName);
        }
    }
    return pipewire.get();
}

AudioStatus PulseAudioSystem::createIOProc(AudioObjectId device, AudioDeviceIOProc fn,
                                           void* clientData, IOProcId& id) {
    PulseLock lock(impl_->mainloop);
    Impl& impl = *impl_;
    PulseSink* sink = impl.deviceById(device);
    const bool aggregate = impl.aggregates.count(device) > 0;
    if (!sink && !aggregate) return kAudioErrorBadObject;
    if (!fn) return kAudioErrorBadValue;
    auto proc = std::make_unique<PulseIOProc>();
    proc->id = impl.nextProcId++;
    proc->device = device;
    proc->fn = fn;
    proc->clientData = clientData;
    proc->mainloop = impl.mainloop;
    proc->pump = &impl.pump;
    proc->owner = &impl;
    proc->onEnded = [](void* owner, PulseIOProc& ended) {
        static_cast<Impl*>(owner)->listeners->notify(ended.device, {kPropDeviceIsRunning});
    };
    if (aggregate || sink->inputStream) proc->inputOn = {1};
    if (sink && !sink->isSource) proc->outputOn = {1};
    id = proc->id;
    impl.procs[id] = std::move(proc);
    return kAudioNoError;
}

AudioStatus PulseAudioSystem::destroyIOProc(AudioObjectId device, IOProcId id) {
    PulseLock lock(impl_->mainloop);
    if (!lock.canWait()) return kAudioErrorIllegalOperation;
    PulseIOProc* proc = settledProc(*impl_, device, id);
    if (!proc) return kAudioErrorBadId;
    keepSettledRate(*impl_, *proc);
    releaseStream(*proc);
    impl_->procs.erase(id);
    return kAudioNoError;
}

AudioStatus PulseAudioSystem::startIOProc(AudioObjectId device, IOProcId id) {
    PulseLock lock(impl_->mainloop);
    if (!lock.canWait()) return kAudioErrorIllegalOperation;
    Impl& impl = *impl_;
    PulseIOProc* proc = settledProc(impl, device, id);
    if (!proc) return kAudioErrorBadId;
    if (proc->isRunning()) return kAudioNoError;
    keepSettledRate(impl, *proc);
    releaseStream(*proc);  // one that failed earlier
    // Just reconnected, the devices are known a moment before the connection is ready.
    if (!impl.ready && impl.context && PA_CONTEXT_IS_GOOD(pa_context_get_state(impl.context))) {
        impl.waitFor(
            [&impl] {
                return impl.ready || !impl.context ||
                       !PA_CONTEXT_IS_GOOD(pa_context_get_state(impl.context));
            },
            impl.options.operationTimeoutSec);
    }
    if (!impl.ready) return kAudioErrorDeviceUnavailable;

    const bool input = !proc->inputOn.empty() && proc->inputOn[0] != 0;
    const bool output = !input && !proc->outputOn.empty() && proc->outputOn[0] != 0;
    if (!input && !output) return kAudioErrorIllegalOperation;
    PulseSink* sink = impl.deviceById(device);
    auto aggregate = impl.aggregates.find(device);
    const bool fromTap = aggregate != impl.aggregates.end();
    if (fromTap) sink = impl.tapSource(aggregate->second);
    if (!sink) return kAudioErrorDeviceUnavailable;
    // The engine expects a tap to hear the sound before the sink's volume and the sink's own
    // input to carry it after.
    const bool compensate =
        fromTap || (input && !sink->isSource && !impl.monitorCarriesVolume(*sink));
    if (PipeWireLoop* native = impl.pipewireLoop()) {
        proc->input = input;
        proc->prepare(impl.streamRateHz(*sink), sink->channels, PA_SAMPLE_FLOAT32NE);
        proc->compensateVolume = compensate;
        proc->fromTap = fromTap;
        proc->sampleTime = 0;
        proc->xruns = 0;
        if (compensate) impl.refreshTapGains(*sink);
        return startNative(impl, *native, *proc, *sink, compensate);
    }

    // The device's own sample format where the stream can carry it: the server then passes the
    // blocks through instead of converting each one.
    const pa_sample_format_t format =
        pulseCarriesFormat(sink->format) ? sink->format : PA_SAMPLE_FLOAT32NE;
    const uint32_t rateHz = impl.streamRateHz(*sink);
    pa_sample_spec sampleSpec{format, rateHz, static_cast<uint8_t>(sink->channels)};
    if (!pa_sample_spec_valid(&sampleSpec)) return kAudioErrorDeviceUnavailable;
    const pa_channel_map* map =
        pa_channel_map_compatible(&sink->channelMap, &sampleSpec) ? &sink->channelMap : nullptr;
    proc->input = input;  // before prepare, which sets the stream's timing up by it
    proc->quantumReports = !input && impl.quantumReports;
    proc->prepare(rateHz, sink->channels, format);
    proc->sinkName = output && !proc->quantumReports ? sink->name : std::string();
    if (const auto known = impl.settledRates.find(proc->sinkName);
        !proc->sinkName.empty() && known != impl.settledRates.end()) {
        proc->reports.seedPeriod(known->second * 1e9 / rateHz);
    }
    proc->compensateVolume = compensate;
    proc->fromTap = fromTap;
    proc->sampleTime = 0;
    proc->xruns = 0;
    if (compensate) impl.refreshTapGains(*sink, true);

    pa_stream* stream =
        pa_stream_new(impl.context, input ? "Ondrel capture" : "Ondrel output", &sampleSpec, map);
    if (!stream) return kAudioErrorDeviceUnavailable;
    proc->running = true;
    proc->attach(stream);
    const auto common = PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING |
                        PA_STREAM_DONT_MOVE | PA_STREAM_START_UNMUTED;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int connected;
    if (input) {
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(
            static_cast<pa_usec_t>(impl.options.recordFragmentSec * 1e6), &sampleSpec));
        proc->readWithinBytes = attr.fragsize;
        connected = pa_stream_connect_record(
            stream, sink->monitorSource.c_str(), &attr,
            static_cast<pa_stream_flags_t>(common | PA_STREAM_ADJUST_LATENCY));
    } else {
        // The pump keeps the stream filled ahead and comes back a period later.
        const PlaybackBufferSec buffer =
            playbackBufferSec(static_cast<double>(impl.pump.fillNs) * 1e-9,
                              static_cast<double>(impl.pump.periodNs) * 1e-9);
        const auto bytes = [&](double sec) {
            return static_cast<uint32_t>(
                pa_usec_to_bytes(static_cast<pa_usec_t>(sec * 1e6), &sampleSpec));
        };
        attr.minreq = bytes(buffer.request);
        attr.tlength = bytes(buffer.target);
        attr.prebuf = bytes(buffer.start);
        proc->sinkLatencyNs = static_cast<int64_t>(buffer.sink * 1e9);
        // An explicit full volume keeps a restored per-application volume from applying.
        pa_cvolume volume;
        pa_cvolume_set(&volume, sampleSpec.channels, PA_VOLUME_NORM);
        connected =
            pa_stream_connect_playback(stream, sink->name.c_str(), &attr,
                                       static_cast<pa_stream_flags_t>(common), &volume, nullptr);
    }
    proc->stream = stream;
    const bool ready =
        connected == 0 && impl.waitFor(
                              [stream] {
                                  const pa_stream_state_t state = pa_stream_get_state(stream);
                                  return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                              },
                              impl.options.operationTimeoutSec);
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) {
        releaseStream(*proc);
        return ready || connected != 0 ? kAudioErrorDeviceUnavailable : kAudioErrorTimeout;
    }
    if (output) impl.pump.addOutput(proc);
    if (input) impl.pump.addInput(proc);
    return kAudioNoError;
}

AudioStatus PulseAudioSystem::stopIOProc(AudioObjectId device, IOProcId id) {
    PulseLock lock(impl_->mainloop);
    if (!lock.canWait()) return kAudioErrorIllegalOperation;
    PulseIOProc* proc = settledProc(*impl_, device, id);
    if (!proc) return kAudioErrorBadId;
    keepSettledRate(*impl_, *proc);
    releaseStream(*proc);
    return kAudioNoError;
}

// ---- taps and aggregates ----

AudioStatus PulseAudioSystem::createProcessTap(const TapDescription& description,
                                               AudioObjectId& tap) {
    PulseLock lock(impl_->mainloop);
    Impl& impl = *impl_;
    if (description.uuid.empty() || description.stream != 0) return kAudioErrorBadValue;
    // Streams are reached through their volumes, not tapped one by one.
    if (!description.processes.empty()) return kAudioErrorUnsupported;
    if (!impl.sinkByName(description.deviceUID)) return kAudioErrorBadValue;
    for (const auto& [id, existing] : impl.taps) {
        if (existing.uuid == description.uuid) return kAudioErrorBadValue;
    }
    // The server has no way to silence a sink for everyone but a tap.
    if (description.mutesSource) return kAudioErrorUnsupported;
    tap = impl.nextObjectId++;
    impl.taps[tap] = description;
    return kAudioNoError;
}

AudioStatus PulseAudioSystem::destroyProcessTap(AudioObjectId tap) {
    PulseLock lock(impl_->mainloop);
    return impl_->taps.erase(tap) ? kAudioNoError : kAudioErrorBadObject;
}

AudioStatus PulseAudioSystem::createAggregateDevice(const AggregateDescription& description,
                                                    AudioObjectId& device) {
    PulseLock lock(impl_->mainloop);
    Impl& impl = *impl_;
    if (!description.subDeviceUIDs.empty()) return kAudioErrorUnsupported;
    if (description.taps.size() != 1 || description.uid.empty()) return kAudioErrorBadValue;
    if (impl.sinkByName(description.uid)) return kAudioErrorBadValue;
    for (const auto& [id, aggregate] : impl.aggregates) {
        if (aggregate.description.uid == description.uid) return kAudioErrorBadValue;
    }
    AudioObjectId tapId = kAudioObjectUnknown;
    for (const auto& [id, tap] : impl.taps) {
        if (tap.uuid == description.taps[0].uuid) tapId = id;
    }
    if (!tapId) return kAudioErrorBadValue;
    // A monitor runs on its own sink's clock: no other clock can be chosen.
    const std::string& source = impl.taps[tapId].deviceUID;
    if (!description.clockDeviceUID.empty() && description.clockDeviceUID != source) {
        return kAudioErrorUnsupported;
    }
    PulseAggregate aggregate;
    aggregate.id = impl.nextObjectId++;
    aggregate.inputStream = impl.nextObjectId++;
    aggregate.description = description;
    aggregate.tap = tapId;
    device = aggregate.id;
    impl.aggregates[device] = std::move(aggregate);
    return kAudioNoError;
}

AudioStatus PulseAudioSystem::destroyAggregateDevice(AudioObjectId device) {
    PulseLock lock(impl_->mainloop);
    if (!lock.canWait()) return kAudioErrorIllegalOperation;
    Impl& impl = *impl_;
    if (!impl.aggregates.erase(device)) return kAudioErrorBadObject;
    const auto starting = [&impl, device] {
        return std::any_of(impl.procs.begin(), impl.procs.end(), [device](const auto& entry) {
            return entry.second->device == device && entry.second->startingOn;
        });
    };
    while (starting()) impl.mainloop->wait();
    for (auto it = impl.procs.begin(); it != impl.procs.end();) {
        if (it->second->device == device) {
            releaseStream(*it->second);
            it = impl.procs.erase(it);
        } else {
            ++it;
        }
    }
    return kAudioNoError;
}

}  // namespace ondrel
