// PulseAudioSystem's connection to the server and its cached picture of the sinks, kept up to
// date by the server's change events.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_state.h"
#include "platform/audio/linux/pulse_transport.h"
#include "platform/audio/sink_names.h"
#include "platform/clock/host_clock.h"

namespace ondrel {

namespace {

constexpr pa_usec_t kReconnectDelayUsec = 1'000'000;
constexpr double kDefaultsWaitSec = 0.5;

std::string proplistText(pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

struct Timeout {
    PulseLoop* mainloop;
    bool expired = false;
};

void onTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* raw) {
    auto* timeout = static_cast<Timeout*>(raw);
    timeout->expired = true;
    timeout->mainloop->signal();
}

}  // namespace

PulseAudioSystem::Impl::Impl(Options opts) : options(std::move(opts)) {
    pump.api = mainloop->api();
    pump.loop = mainloop;
    const double fillSec = std::max(options.playbackLatencySec, 0.005);
    pump.fillNs = static_cast<int64_t>(fillSec * 1e9);
    pump.periodNs = static_cast<int64_t>(std::clamp(options.periodSec, 0.001, fillSec / 1.4) * 1e9);
    mainloop->start();
    PulseLock lock(mainloop);
    connect();
    waitFor([this] { return ready || reconnectTimer != nullptr; }, options.connectTimeoutSec);
    // When the server named placeholders for its defaults, its real ones are a moment away
    // (pulse_defaults.cpp): the first look at the defaults should find them.
    if (ready) waitFor([this] { return !defaultsMissing(); }, kDefaultsWaitSec);
}

PulseAudioSystem::Impl::~Impl() {
    {
        PulseLock lock(mainloop);
        shuttingDown = true;
        pump.outputs.clear();
        pump.inputs.clear();
        pump.shutDown();
        for (auto& [id, proc] : procs) {
            proc->native.reset();
            if (!proc->stream) continue;
            proc->attach(nullptr);
            pa_stream_disconnect(proc->stream);
            pa_stream_unref(proc->stream);
            proc->stream = nullptr;
        }
        pipewire.reset();
        retiredPipewire.clear();
        pa_mainloop_api* api = mainloop->api();
        if (reconnectTimer) api->time_free(reconnectTimer);
        reconnectTimer = nullptr;
        if (pendingDefaultTimer) api->time_free(pendingDefaultTimer);
        pendingDefaultTimer = nullptr;
        if (defaultsProbeTimer) api->time_free(defaultsProbeTimer);
        defaultsProbeTimer = nullptr;
        releaseDefaultsProbe();
        for (VolumeRecheck& recheck : volumeRechecks) api->time_free(recheck.timer);
        volumeRechecks.clear();
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
    }
    mainloop->stop();
}

bool PulseAudioSystem::Impl::waitFor(const std::function<bool()>& done, double timeoutSec) {
    if (done()) return true;
    Timeout timeout{mainloop};
    pa_time_event* timer = mainloop->timerIn(
        static_cast<pa_usec_t>(std::max(timeoutSec, 0.0) * 1e6), &onTimeout, &timeout);
    while (!done() && !timeout.expired) mainloop->wait();
    mainloop->api()->time_free(timer);
    return done();
}

void PulseOperationResult::onSuccess(pa_context*, int success, void* raw) {
    auto* result = static_cast<PulseOperationResult*>(raw);
    result->ok = success;
    result->mainloop->signal();
}

AudioStatus PulseAudioSystem::Impl::runOperation(pa_operation* operation, const int& ok) {
    if (!operation) return kAudioErrorDeviceUnavailable;
    const bool finished =
        waitFor([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
                options.operationTimeoutSec);
    if (!finished) pa_operation_cancel(operation);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    if (!finished) return kAudioErrorTimeout;
    if (!done) return kAudioErrorDeviceUnavailable;
    return ok ? kAudioNoError : kAudioErrorBadValue;
}

// ---- connecting ----

void PulseAudioSystem::Impl::connect() {
    pa_mainloop_api* api = mainloop->api();
    context = pa_context_new(api, options.clientName.c_str());
    if (!context) {
        scheduleReconnect();
        return;
    }
    pa_context_set_state_callback(
        context, [](pa_context*, void* self) { static_cast<Impl*>(self)->onContextState(); }, this);
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
            static_cast<Impl*>(self)->onSubscription(type, index);
        },
        this);
    const char* server = options.serverAddress.empty() ? nullptr : options.serverAddress.c_str();
    if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        scheduleReconnect();
    }
}

void PulseAudioSystem::Impl::scheduleReconnect() {
    if (shuttingDown || reconnectTimer) return;
    reconnectTimer = mainloop->timerIn(
        kReconnectDelayUsec,
        [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* raw) {
            auto* self = static_cast<Impl*>(raw);
            a->time_free(event);
            self->reconnectTimer = nullptr;
            // The old context and its streams are released here, outside their own callbacks.
            for (auto& [id, proc] : self->procs) {
                if (!proc->stream) continue;
                proc->attach(nullptr);
                pa_stream_unref(proc->stream);
                proc->stream = nullptr;
            }
            if (self->context) {
                pa_context_set_state_callback(self->context, nullptr, nullptr);
                pa_context_set_subscribe_callback(self->context, nullptr, nullptr);
                pa_context_unref(self->context);
                self->context = nullptr;
            }
            self->connect();
        },
        this);
}

void PulseAudioSystem::Impl::onContextState() {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        pa_operation* op =
            pa_context_subscribe(context,
                                 static_cast<pa_subscription_mask_t>(
                                     PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                     PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                                 nullptr, nullptr);
        if (op) pa_operation_unref(op);
        pendingLoads = 4;
        op = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* raw) {
                auto* self = static_cast<Impl*>(raw);
                if (info) self->onServerInfo(*info);
                self->finishInitialLoad();
            },
            this);
        if (op) pa_operation_unref(op);
        op = pa_context_get_sink_info_list(
            context,
            [](pa_context*, const pa_sink_info* info, int eol, void* raw) {
                auto* self = static_cast<Impl*>(raw);
                if (!eol && info) {
                    self->onSinkInfo(*info);
                    return;
                }
                self->finishInitialLoad();
            },
            this);
        if (op) pa_operation_unref(op);
        op = pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* raw) {
                auto* self = static_cast<Impl*>(raw);
                if (!eol && info) {
                    self->onSourceInfo(*info);
                    return;
                }
                self->finishInitialLoad();
            },
            this);
        if (op) pa_operation_unref(op);
        op = pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* raw) {
                auto* self = static_cast<Impl*>(raw);
                if (!eol && info) {
                    self->onSinkInputInfo(*info);
                    return;
                }
                self->finishInitialLoad();
            },
            this);
        if (op) pa_operation_unref(op);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        forgetServer();
        scheduleReconnect();
    }
    mainloop->signal();
}

void PulseAudioSystem::Impl::forgetServer() {
    ready = false;
    pendingLoads = 0;
    for (auto& [id, proc] : procs) {
        if (!proc->isRunning()) continue;
        proc->running = false;
        proc->ended = true;
        listeners->notify(proc->device, {kPropDeviceIsRunning});
    }
    if (!processes.empty()) {
        processes.clear();
        listeners->notify(kAudioObjectSystem, {kPropProcessList});
    }
    forgetSources();
    std::vector<PulseSink> gone;
    gone.swap(sinks);
    for (const PulseSink& sink : gone) listeners->notify(sink.id, {kPropIsAlive});
    if (!gone.empty()) listeners->notify(kAudioObjectSystem, {kPropDevices});
    defaultSinkName.clear();
    pendingDefaultSink.clear();
    defaultProbes = 0;
    placeholdersNamed = false;
    noteDefaultOutput();
}

// ---- change events ----

void PulseAudioSystem::Impl::onSubscription(pa_subscription_event_type_t type, uint32_t index) {
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    pa_operation* op = nullptr;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            onSinkRemoved(index);
            return;
        }
        // A tap learns its sink's new volume from the answer: its frames wait until then, and
        // the answer is taken as it comes rather than with the next capture read.
        if (kind == PA_SUBSCRIPTION_EVENT_CHANGE && holdTaps(index)) {
            mainloop->expectMessageAt(static_cast<int64_t>(monotonicTicks()));
        }
        // A change may come before the addition: both just (re)read the sink.
        op = pa_context_get_sink_info_by_index(
            context, index,
            [](pa_context*, const pa_sink_info* info, int eol, void* raw) {
                if (!eol && info) static_cast<Impl*>(raw)->onSinkInfo(*info);
            },
            this);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            onSinkInputRemoved(index);
            return;
        }
        for (PulseProcess& process : processes) {
            if (process.info.serverIndex != index) continue;
            ++process.changes;
            mainloop->signal();  // a volume write may wait for it
        }
        op = pa_context_get_sink_input_info(
            context, index,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* raw) {
                if (!eol && info) static_cast<Impl*>(raw)->onSinkInputInfo(*info);
            },
            this);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            onSourceRemoved(index);
            return;
        }
        op = pa_context_get_source_info_by_index(
            context, index,
            [](pa_context*, const pa_source_info* info, int eol, void* raw) {
                if (!eol && info) static_cast<Impl*>(raw)->onSourceInfo(*info);
            },
            this);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        requestServerInfo();
    }
    if (op) pa_operation_unref(op);
}

void PulseAudioSystem::Impl::onSinkInfo(const pa_sink_info& info) {
    PulseSink* sink = sinkByIndex(info.index);
    const bool added = sink == nullptr;
    if (added) {
        sinks.emplace_back();
        sink = &sinks.back();
        sink->id = nextObjectId++;
        sink->outputStream = nextObjectId++;
        sink->index = info.index;
    }
    const PulseSink before = *sink;
    sink->name = info.name ? info.name : "";
    sink->description = info.description ? info.description : "";
    sink->monitorSource = info.monitor_source_name ? info.monitor_source_name : "";
    sink->rateHz = info.sample_spec.rate;
    sink->channels = info.sample_spec.channels;
    sink->format = info.sample_spec.format;
    sink->channelMap = info.channel_map;
    sink->volume = info.volume;
    sink->muted = info.mute != 0;
    sink->monitorVolumesOff = proplistText(info.proplist, "monitor.channel-volumes") == "false";
    markDriver();
    SinkTraits traits;
    traits.sinkName = sink->name;
    traits.bus = proplistText(info.proplist, "device.bus");
    traits.api = proplistText(info.proplist, "device.api");
    traits.formFactor = proplistText(info.proplist, "device.form_factor");
    traits.deviceClass = proplistText(info.proplist, "device.class");
    traits.activePort = info.active_port && info.active_port->name ? info.active_port->name : "";
    sink->transport = pulseTransport(traits);

    const AudioObjectId id = sink->id;
    if (added) {
        listeners->notify(kAudioObjectSystem, {kPropDevices});
        noteDefaultOutput();
        probeDefaultsIfMissing();
        return;
    }
    if (before.description != sink->description) listeners->notify(id, {kPropName});
    if (before.transport != sink->transport) listeners->notify(id, {kPropTransportType});
    if (before.rateHz != sink->rateHz || before.channels != sink->channels) {
        if (before.rateHz != sink->rateHz) listeners->notify(id, {kPropNominalRate});
        listeners->notify(sink->outputStream, {kPropStreamFormat});
        if (sink->inputStream) listeners->notify(sink->inputStream, {kPropStreamFormat});
    }
    const bool volumeChanged =
        !pa_cvolume_equal(&before.volume, &sink->volume) || before.muted != sink->muted;
    if (volumeChanged) {
        const uint32_t elements = std::max(before.channels, sink->channels);
        for (uint32_t element = 0; element <= elements; ++element) {
            listeners->notify(id, {kPropVolumeScalar, kScopeOutput, element});
            listeners->notify(id, {kPropVolumeDecibels, kScopeOutput, element});
        }
    }
    if (volumeChanged || before.monitorVolumesOff != sink->monitorVolumesOff) {
        refreshTapGains(*sink);
    }
    releaseTaps(*sink);
}

void PulseAudioSystem::Impl::onSinkRemoved(uint32_t index) {
    auto it = std::find_if(sinks.begin(), sinks.end(),
                           [index](const PulseSink& sink) { return sink.index == index; });
    if (it == sinks.end()) return;
    const AudioObjectId id = it->id;
    sinks.erase(it);
    markDriver();
    listeners->notify(id, {kPropIsAlive});
    listeners->notify(kAudioObjectSystem, {kPropDevices});
    noteDefaultOutput();
}

void PulseAudioSystem::Impl::markDriver() {
    const std::string& asked = options.driverName;
    auto driver = std::find_if(sinks.begin(), sinks.end(),
                               [&](const PulseSink& sink) { return sink.name == asked; });
    if (driver == sinks.end()) {
        driver = std::find_if(sinks.begin(), sinks.end(), [&](const PulseSink& sink) {
            return isServerSinkNameOf(sink.name, asked);
        });
    }
    for (auto it = sinks.begin(); it != sinks.end(); ++it) {
        const bool isDriver = it == driver;
        if (it->isDriver == isDriver) continue;
        it->isDriver = isDriver;
        it->inputStream = isDriver ? nextObjectId++ : kAudioObjectUnknown;
        listeners->notify(it->id, {kPropName});
    }
}

void PulseAudioSystem::Impl::onSinkInputInfo(const pa_sink_input_info& info) {
    auto it = std::find_if(processes.begin(), processes.end(),
                           [&](const PulseProcess& p) { return p.info.serverIndex == info.index; });
    const bool added = it == processes.end();
    PulseProcess* process = nullptr;
    if (added) {
        processes.emplace_back();
        process = &processes.back();
        process->id = nextObjectId++;
    } else {
        process = &*it;
    }
    const AudioProcessInfo before = process->info;
    AudioProcessInfo& next = process->info;
    next.serverIndex = info.index;
    const std::string pid = proplistText(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    char* end = nullptr;
    const unsigned long parsed = pid.empty() ? 0 : std::strtoul(pid.c_str(), &end, 10);
    next.pid = end && *end == 0 && parsed <= 0x7FFFFFFFul ? static_cast<uint32_t>(parsed) : 0;
    next.appId = proplistText(info.proplist, PA_PROP_APPLICATION_ID);
    next.appName = proplistText(info.proplist, PA_PROP_APPLICATION_NAME);
    next.binary = proplistText(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    next.flatpakId = proplistText(info.proplist, "pipewire.access.portal.app_id");
    if (next.flatpakId.empty())
        next.flatpakId = proplistText(info.proplist, "application.flatpak.id");
    next.role = proplistText(info.proplist, PA_PROP_MEDIA_ROLE);
    next.iconName = proplistText(info.proplist, PA_PROP_APPLICATION_ICON_NAME);
    next.device = info.sink;
    next.restoreKey = proplistText(info.proplist, "module-stream-restore.id");
    next.playing = info.corked == 0;
    next.volumeWritable = info.volume_writable != 0;
    next.muted = info.mute != 0;
    // Linear amplitude, as the mixer's gains are. PipeWire's server reports a young stream that
    // has not started yet at volume 0 (or with no channels) until its node is set up: that is
    // no volume of its own, so the last one known stands (full for a new stream).
    if (!info.corked) process->started = true;
    const bool unset = !process->started && pa_cvolume_max(&info.volume) == PA_VOLUME_MUTED;
    if (pa_cvolume_valid(&info.volume) && !unset) {
        next.volume =
            static_cast<float>(std::min(1.0, pa_sw_volume_to_linear(pa_cvolume_max(&info.volume))));
    }
    process->volume = info.volume;
    process->channelMap = info.channel_map;
    ++process->reports;
    const AudioObjectId id = process->id;
    if (added || before.device != next.device) {
        // A stream that moved is as new to whoever sets its volume on each sink.
        listeners->notify(kAudioObjectSystem, {kPropProcessList});
        if (added) return;
    }
    if (before.playing != next.playing) listeners->notify(id, {kPropProcessIsRunningOutput});
    if (before.volume != next.volume) listeners->notify(id, {kPropProcessVolume});
    if (before.muted != next.muted) listeners->notify(id, {kPropProcessMute});
}

void PulseAudioSystem::Impl::recheckVolumeLater(uint32_t serverIndex) {
    static constexpr pa_usec_t kAfterUsec[] = {250'000, 1'000'000, 3'000'000};
    if (shuttingDown) return;
    pa_mainloop_api* api = mainloop->api();
    // A later write starts the stream's checks afresh (a dragged slider writes many times).
    volumeRechecks.remove_if([&](const VolumeRecheck& r) {
        if (r.serverIndex != serverIndex) return false;
        api->time_free(r.timer);
        return true;
    });
    for (const pa_usec_t after : kAfterUsec) {
        VolumeRecheck& recheck =
            volumeRechecks.emplace_back(VolumeRecheck{this, serverIndex, nullptr});
        recheck.timer = mainloop->timerIn(
            after,
            [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* raw) {
                auto* done = static_cast<VolumeRecheck*>(raw);
                Impl* self = done->impl;
                const uint32_t index = done->serverIndex;
                a->time_free(event);
                self->volumeRechecks.remove_if(
                    [done](const VolumeRecheck& r) { return &r == done; });
                if (!self->ready) return;
                pa_operation* op = pa_context_get_sink_input_info(
                    self->context, index,
                    [](pa_context*, const pa_sink_input_info* info, int eol, void* me) {
                        if (!eol && info) static_cast<Impl*>(me)->onSinkInputInfo(*info);
                    },
                    self);
                if (op) pa_operation_unref(op);
            },
            &recheck);
    }
}

void PulseAudioSystem::Impl::onSinkInputRemoved(uint32_t index) {
    auto it = std::find_if(processes.begin(), processes.end(),
                           [index](const PulseProcess& p) { return p.info.serverIndex == index; });
    if (it == processes.end()) return;
    processes.erase(it);
    listeners->notify(kAudioObjectSystem, {kPropProcessList});
}

void PulseAudioSystem::Impl::finishInitialLoad() {
    if (--pendingLoads != 0) return;
    ready = true;
    noteDefaultOutput();
    probeDefaultsIfMissing();
    mainloop->signal();
}

bool PulseAudioSystem::Impl::holdTaps(uint32_t index) {
    bool any = false;
    for (auto& [id, proc] : procs) {
        if (!proc->compensateVolume || !proc->running) continue;
        const PulseSink* sink = recordedSink(*proc);
        if (!sink || sink->index != index) continue;
        proc->changeToldTicks = hostTicks();
        proc->holdUntilTicks = proc->changeToldTicks + PulseIOProc::kHoldTicks;
        any = true;
    }
    return any;
}

void PulseAudioSystem::Impl::releaseTaps(const PulseSink& sink) {
    for (auto& [id, proc] : procs) {
        if (!proc->compensateVolume || recordedSink(*proc) != &sink) continue;
        proc->changeToldTicks = 0;
        if (proc->holdUntilTicks == 0) continue;
        proc->holdUntilTicks = 0;
        if (proc->running && proc->stream) PulseIOProc::onRead(proc->stream, 0, proc.get());
    }
}

void PulseAudioSystem::Impl::refreshTapGains(const PulseSink& sink, bool atOnce) {
    const bool carries = monitorCarriesVolume(sink);
    for (auto& [id, proc] : procs) {
        if (!proc->compensateVolume || recordedSink(*proc) != &sink) continue;
        std::array<float, PulseTapGain::kMaxChannels> gains{};
        for (uint32_t channel = 0; channel < gains.size(); ++channel) {
            const pa_volume_t volume =
                channel < sink.volume.channels ? sink.volume.values[channel] : PA_VOLUME_NORM;
            const double linear = pa_sw_volume_to_linear(volume);
            if (sink.muted) {
                gains[channel] = 0.0f;
            } else if (!proc->fromTap) {
                gains[channel] = static_cast<float>(linear);
            } else if (carries) {
                gains[channel] = linear < 1e-9 ? 0.0f : static_cast<float>(1.0 / linear);
            } else {
                gains[channel] = 1.0f;
            }
        }
        const uint64_t told = proc->changeToldTicks ? proc->changeToldTicks : hostTicks();
        // A native stream takes them on its own thread (also while it is being made, before
        // `native` is set: it starts with the newest). A monitor before the volume shows no
        // step to wait for.
        proc->nativeGains.post(gains.data(), proc->channels, told, !carries);
        if (atOnce) {
            proc->tapGain.reset(gains.data(), proc->channels, proc->rateHz);
        } else if (!carries) {
            proc->tapGain.set(gains.data(), proc->channels);
        } else {
            proc->tapGain.change(gains.data(), proc->channels, told);
        }
    }
}

// ---- lookups ----

PulseSink* PulseAudioSystem::Impl::sinkById(AudioObjectId id) {
    for (PulseSink& sink : sinks) {
        if (sink.id == id) return &sink;
    }
    return nullptr;
}

PulseProcess* PulseAudioSystem::Impl::processById(AudioObjectId id) {
    for (PulseProcess& process : processes) {
        if (process.id == id) return &process;
    }
    return nullptr;
}

PulseSink* PulseAudioSystem::Impl::sinkByIndex(uint32_t index) {
    for (PulseSink& sink : sinks) {
        if (sink.index == index) return &sink;
    }
    return nullptr;
}

PulseSink* PulseAudioSystem::Impl::sinkByName(const std::string& name) {
    for (PulseSink& sink : sinks) {
        if (sink.name == name) return &sink;
    }
    return nullptr;
}

AudioObjectId PulseAudioSystem::Impl::defaultOutputId() {
    PulseSink* sink = defaultSinkName.empty() ? nullptr : sinkByName(defaultSinkName);
    return sink ? sink->id : kAudioObjectUnknown;
}

AudioObjectId PulseAudioSystem::Impl::systemOutputId() {
    return systemOutputWritten ? systemOutput : defaultOutputId();
}

PulseSink* PulseAudioSystem::Impl::tapSource(const PulseAggregate& aggregate) {
    auto tap = taps.find(aggregate.tap);
    return tap == taps.end() ? nullptr : sinkByName(tap->second.deviceUID);
}

PulseSink* PulseAudioSystem::Impl::recordedSink(const PulseIOProc& proc) {
    auto aggregate = aggregates.find(proc.device);
    if (aggregate != aggregates.end()) return tapSource(aggregate->second);
    return proc.input ? sinkById(proc.device) : nullptr;
}

}  // namespace ondrel
