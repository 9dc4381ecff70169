// PulseAudioSystem's objects and properties, answered from the cached server state.

#include <pulse/ext-stream-restore.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pipewire_stream.h"
#include "platform/audio/linux/pulse_state.h"
#include "platform/audio/property_types.h"
#include "platform/audio/volume_decibels.h"

namespace ondrel {

namespace {

using Impl = PulseAudioSystem::Impl;

// How long a volume write waits for the stream's change event (a server that changed nothing
// sends none).
constexpr double kChangeEventWaitSec = 1.0;

enum class Kind { none, system, sink, aggregate, stream, tap, process };

struct Object {
    Kind kind = Kind::none;
    PulseSink* sink = nullptr;            // a sink, or the sink a stream belongs to
    PulseAggregate* aggregate = nullptr;  // an aggregate, or the one a stream belongs to
    bool inputStream = false;
    PulseProcess* process = nullptr;
};

Object resolve(Impl& impl, AudioObjectId id) {
    Object object;
    if (id == kAudioObjectSystem) {
        object.kind = Kind::system;
        return object;
    }
    for (PulseSink& sink : impl.sinks) {
        if (sink.id == id) return {Kind::sink, &sink, nullptr, false};
        if (sink.outputStream == id) return {Kind::stream, &sink, nullptr, false};
        if (sink.inputStream == id) return {Kind::stream, &sink, nullptr, true};
    }
    for (PulseSink& source : impl.sources) {
        if (source.id == id) return {Kind::sink, &source, nullptr, false};
        if (source.inputStream == id) return {Kind::stream, &source, nullptr, true};
    }
    for (auto& [aggregateId, aggregate] : impl.aggregates) {
        if (aggregateId == id) return {Kind::aggregate, nullptr, &aggregate, true};
        if (aggregate.inputStream == id) return {Kind::stream, nullptr, &aggregate, true};
    }
    if (impl.taps.count(id)) object.kind = Kind::tap;
    if (PulseProcess* process = impl.processById(id)) {
        object.kind = Kind::process;
        object.process = process;
    }
    return object;
}

bool isIOScope(uint32_t scope) {
    return scope == kScopeInput || scope == kScopeOutput;
}

float scalarOf(pa_volume_t volume) {
    return static_cast<float>(std::min(1.0, static_cast<double>(volume) / PA_VOLUME_NORM));
}

// The volume of an element: 0 is the loudest channel, 1... the channels.
bool elementVolume(const PulseSink& sink, uint32_t element, pa_volume_t& volume) {
    if (element == kElementMain) {
        volume = pa_cvolume_max(&sink.volume);
        return true;
    }
    if (element > sink.volume.channels) return false;
    volume = sink.volume.values[element - 1];
    return true;
}

bool lookUp(const Object& object, const PropertyAddress& address, bool* settable) {
    bool found = false;
    bool canSet = false;
    const uint32_t sel = address.selector;
    const bool mainElement = address.element == kElementMain;
    const bool global = address.scope == kScopeGlobal && mainElement;
    switch (object.kind) {
        case Kind::none:
            return false;
        case Kind::system:
            found = global && (sel == kPropDevices || sel == kPropDefaultOutput ||
                               sel == kPropSystemOutput || sel == kPropProcessList ||
                               sel == kPropRememberedVolume || sel == kPropDefaultInput);
            canSet = sel != kPropDevices && sel != kPropProcessList && sel != kPropDefaultInput;
            break;
        case Kind::process:
            found = global && isProcessSelector(sel);
            canSet = (sel == kPropProcessVolume || sel == kPropProcessMute) &&
                     object.process->info.volumeWritable;
            break;
        case Kind::stream:
            found = global && (sel == kPropStreamFormat || sel == kPropLatency);
            break;
        case Kind::tap:
            found = global && (sel == kPropTapDescription || sel == kPropTapUID);
            canSet = sel == kPropTapDescription;
            break;
        case Kind::sink:
        case Kind::aggregate: {
            const bool isSink = object.kind == Kind::sink;
            if (global) {
                found = sel == kPropDeviceUID || sel == kPropName || sel == kPropTransportType ||
                        sel == kPropNominalRate || sel == kPropIsAlive ||
                        sel == kPropDeviceIsRunning;
            } else if (isIOScope(address.scope)) {
                const bool input = address.scope == kScopeInput;
                const bool hasStreams =
                    input ? (!isSink || object.sink->inputStream != kAudioObjectUnknown)
                          : isSink && !object.sink->isSource;
                if (mainElement &&
                    (sel == kPropStreams || sel == kPropLatency || sel == kPropSafetyOffset)) {
                    found = true;
                } else if (mainElement && sel == kPropStreamUsage) {
                    found = hasStreams;
                    canSet = true;
                } else if (!input && isSink && !object.sink->isSource &&
                           (sel == kPropVolumeScalar || sel == kPropVolumeDecibels ||
                            sel == kPropVolumeScalarToDecibels)) {
                    pa_volume_t unused;
                    found = elementVolume(*object.sink, address.element, unused);
                    canSet = sel == kPropVolumeScalar;
                }
            }
            break;
        }
    }
    if (found && settable) *settable = canSet;
    return found;
}

AudioStatus missing(const Object& object) {
    return object.kind == Kind::none ? kAudioErrorBadObject : kAudioErrorUnknownProperty;
}

PulseIOProc* procFor(Impl& impl, AudioObjectId device, const PropertyValue* qualifier) {
    const auto* usage = qualifier ? std::get_if<StreamUsage>(qualifier) : nullptr;
    if (!usage) return nullptr;
    auto it = impl.procs.find(usage->ioProc);
    if (it == impl.procs.end() || it->second->device != device) return nullptr;
    return it->second.get();
}

// The remembered entry of one restore key set to a volume, its device and mute kept, live
// streams left alone. A key the server lists no entry for is written all the same: PipeWire's
// server lists none, yet its session manager takes the write as the key's volume.
AudioStatus writeRememberedVolume(Impl& impl, const PulseLock& lock,
                                  const RememberedVolume& remembered) {
    if (!lock.canWait()) return kAudioErrorIllegalOperation;
    if (!impl.ready) return kAudioErrorDeviceUnavailable;
    if (!std::isfinite(remembered.volume)) return kAudioErrorBadValue;
    const std::string& key = remembered.key;
    struct Found {
        const std::string* key = nullptr;
        bool done = false;
        pa_channel_map map{};
        std::string device;
        bool hasDevice = false;
        int mute = 0;
        PulseLoop* mainloop = nullptr;
    } found;
    found.key = &key;
    found.mainloop = impl.mainloop;
    pa_operation* read = pa_ext_stream_restore_read(
        impl.context,
        [](pa_context*, const pa_ext_stream_restore_info* info, int eol, void* raw) {
            auto* f = static_cast<Found*>(raw);
            if (eol || !info) {
                f->done = true;
                f->mainloop->signal();
                return;
            }
            if (!info->name || *f->key != info->name) return;
            f->map = info->channel_map;
            f->hasDevice = info->device != nullptr;
            f->device = info->device ? info->device : "";
            f->mute = info->mute;
        },
        &found);
    if (!read) return kAudioErrorUnsupported;  // the server keeps no stream memory
    const bool answered =
        impl.waitFor([&] { return found.done; }, impl.options.operationTimeoutSec);
    if (!answered) pa_operation_cancel(read);
    pa_operation_unref(read);
    if (!answered) return kAudioErrorTimeout;
    pa_ext_stream_restore_info entry{};
    entry.name = key.c_str();
    entry.channel_map = found.map;
    if (entry.channel_map.channels == 0) pa_channel_map_init_stereo(&entry.channel_map);
    entry.device = found.hasDevice ? found.device.c_str() : nullptr;
    entry.mute = remembered.muted ? int(*remembered.muted) : found.mute;
    auto write = [&](pa_volume_t volume) {
        pa_cvolume_set(&entry.volume, entry.channel_map.channels, volume);
        // Replace only this entry (a full set would clear the others); do not apply it to
        // streams that play now.
        PulseOperationResult result{impl.mainloop};
        return impl.runOperation(
            pa_ext_stream_restore_write(impl.context, PA_UPDATE_REPLACE, &entry, 1, 0,
                                        &PulseOperationResult::onSuccess, &result),
            result.ok);
    };
    const pa_volume_t volume = pa_sw_volume_from_linear(std::clamp(remembered.volume, 0.0f, 1.0f));
    // PipeWire's server keeps the entry as a note its session manager follows, and writing what
    // the note already says changes nothing there, although the session manager may since have
    // saved another volume of a stream of the key: a write one step away comes first, so that
    // the wanted one is always a change.
    const AudioStatus status = write(volume > 0 ? volume - 1 : volume + 1);
    if (status != kAudioNoError) return status;
    return write(volume);
}

// The server's acknowledgement of a stream volume, and how many reports and change events of
// the stream had come by then.
struct VolumeAck {
    PulseOperationResult result;
    Impl* impl = nullptr;
    AudioObjectId id = kAudioObjectUnknown;
    uint64_t reports = 0;
    uint64_t changes = 0;

    static void onAck(pa_context* context, int success, void* raw) {
        auto* ack = static_cast<VolumeAck*>(raw);
        if (const PulseProcess* process = ack->impl->processById(ack->id)) {
            ack->reports = process->reports;
            ack->changes = process->changes;
        }
        PulseOperationResult::onSuccess(context, success, &ack->result);
    }
};

// Every channel of a playback stream at one linear amplitude; the server keeps its mute flag.
AudioStatus setProcessVolume(Impl& impl, const PulseLock& lock, PulseProcess& process,
                             const PropertyValue& value) {
    const float linear = std::get<float>(value);
    if (!std::isfinite(linear)) return kAudioErrorBadValue;
    if (!lock.canWait()) return kAudioErrorIllegalOperation;
    if (!impl.ready) return kAudioErrorDeviceUnavailable;
    pa_cvolume next = process.volume;
    const uint8_t channels = next.channels ? next.channels : process.channelMap.channels;
    pa_cvolume_set(&next, channels ? channels : 2,
                   pa_sw_volume_from_linear(std::clamp(linear, 0.0f, 1.0f)));
    const uint32_t index = process.info.serverIndex;
    const AudioObjectId id = process.id;
    const bool changing = !pa_cvolume_equal(&next, &process.volume);
    VolumeAck ack{{impl.mainloop}, &impl, id};
    const AudioStatus status = impl.runOperation(
        pa_context_set_sink_input_volume(impl.context, index, &next, &VolumeAck::onAck, &ack),
        ack.result.ok);
    if (status != kAudioNoError) return status;
    impl.recheckVolumeLater(index);
    // PulseAudio's stream memory saves a client's volume when the server hands out the stream's
    // change event, which can come after several more requests of this client have been served:
    // a remembered volume written right after this one was then overwritten by it (another app
    // of the stream's role started silent). The next change event of the stream comes once every
    // module has taken the change.
    if (changing) {
        impl.waitFor(
            [&] {
                const PulseProcess* still = impl.processById(id);
                return !still || still->changes > ack.changes;
            },
            kChangeEventWaitSec);
    }
    // The stream may have ended while waiting; otherwise show the new volume at once, unless the
    // server has reported the stream since it acknowledged: that report is newer than the write
    // (PipeWire's session manager can set a young stream back right after it), and overwriting
    // it would hide the set-back until the stream's next change.
    if (PulseProcess* still = impl.processById(id); still && still->reports == ack.reports) {
        still->volume = next;
        const float shown =
            static_cast<float>(std::min(1.0, pa_sw_volume_to_linear(pa_cvolume_max(&next))));
        if (shown != still->info.volume) {
            still->info.volume = shown;
            impl.listeners->notify(id, {kPropProcessVolume});
        }
    }
    return kAudioNoError;
}

// The stream's mute flag; its volume is kept.
AudioStatus setProcessMute(Impl& impl, const PulseLock& lock, PulseProcess& process,
                           const PropertyValue& value) {
    if (!lock.canWait()) return kAudioErrorIllegalOperation;
    if (!impl.ready) return kAudioErrorDeviceUnavailable;
    const bool muted = std::get<uint32_t>(value) != 0;
    const AudioObjectId id = process.id;
    PulseOperationResult result{impl.mainloop};
    const AudioStatus status = impl.runOperation(
        pa_context_set_sink_input_mute(impl.context, process.info.serverIndex, muted ? 1 : 0,
                                       &PulseOperationResult::onSuccess, &result),
        result.ok);
    if (status != kAudioNoError) return status;
    if (PulseProcess* still = impl.processById(id); still && still->info.muted != muted) {
        still->info.muted = muted;
        impl.listeners->notify(id, {kPropProcessMute});
    }
    return kAudioNoError;
}

}  // namespace

PulseAudioSystem::PulseAudioSystem() : PulseAudioSystem(Options{}) {}

PulseAudioSystem::PulseAudioSystem(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

PulseAudioSystem::~PulseAudioSystem() = default;

bool PulseAudioSystem::isConnected() const {
    PulseLock lock(impl_->mainloop);
    return impl_->ready;
}

bool PulseAudioSystem::isPipeWire() const {
    PulseLock lock(impl_->mainloop);
    return impl_->ready && impl_->quantumReports;
}

uint64_t PulseAudioSystem::xruns(IOProcId id) const {
    PulseLock lock(impl_->mainloop);
    auto it = impl_->procs.find(id);
    if (it == impl_->procs.end()) return 0;
    const PulseIOProc& proc = *it->second;
    return proc.native ? proc.native->xruns() : proc.xruns;
}

PulseAudioSystem::GraphClockReport PulseAudioSystem::graphClock(AudioObjectId device) const {
    PulseLock lock(impl_->mainloop);
    GraphClockReport report;
    for (const auto& [id, proc] : impl_->procs) {
        if (proc->device != device || proc->input || !proc->native) continue;
        report.rateHz = proc->native->graphRateHz();
        report.periodTicks = proc->native->graphPeriodTicks();
        if (report.rateHz && report.periodTicks) break;
    }
    return report;
}

bool PulseAudioSystem::hasProperty(AudioObjectId object, const PropertyAddress& address) {
    PulseLock lock(impl_->mainloop);
    return lookUp(resolve(*impl_, object), address, nullptr);
}

AudioStatus PulseAudioSystem::isPropertySettable(AudioObjectId object,
                                                 const PropertyAddress& address, bool& settable) {
    PulseLock lock(impl_->mainloop);
    const Object resolved = resolve(*impl_, object);
    return lookUp(resolved, address, &settable) ? kAudioNoError : missing(resolved);
}

AudioStatus PulseAudioSystem::getProperty(AudioObjectId object, const PropertyAddress& address,
                                          PropertyValue& value, const PropertyValue* qualifier) {
    PulseLock lock(impl_->mainloop);
    Impl& impl = *impl_;
    const Object resolved = resolve(impl, object);
    if (!lookUp(resolved, address, nullptr)) return missing(resolved);
    const uint32_t sel = address.selector;
    const bool input = address.scope == kScopeInput;
    switch (resolved.kind) {
        case Kind::system:
            if (sel == kPropDevices) {
                ObjectList ids;
                for (const PulseSink& sink : impl.sinks) ids.push_back(sink.id);
                value = std::move(ids);
            } else if (sel == kPropProcessList) {
                ObjectList ids;
                for (const PulseProcess& process : impl.processes) ids.push_back(process.id);
                value = std::move(ids);
            } else if (sel == kPropRememberedVolume) {
                value = RememberedVolume{};
            } else if (sel == kPropDefaultInput) {
                value = uint32_t{impl.defaultInputId()};
            } else {
                value = uint32_t{sel == kPropDefaultOutput ? impl.defaultOutputId()
                                                           : impl.systemOutputId()};
            }
            return kAudioNoError;
        case Kind::stream: {
            if (sel == kPropLatency) {
                value = uint32_t{0};
                return kAudioNoError;
            }
            const PulseSink* sink =
                resolved.sink ? resolved.sink : impl.tapSource(*resolved.aggregate);
            if (!sink) return kAudioErrorDeviceUnavailable;
            value = StreamFormat{static_cast<double>(impl.streamRateHz(*sink)), sink->channels, 32};
            return kAudioNoError;
        }
        case Kind::process:
            readProcessProperty(resolved.process->info, sel, value);
            return kAudioNoError;
        case Kind::tap:
            if (sel == kPropTapDescription) {
                value = impl.taps[object];
            } else {
                value = impl.taps[object].uuid;
            }
            return kAudioNoError;
        case Kind::aggregate: {
            const PulseAggregate& aggregate = *resolved.aggregate;
            switch (sel) {
                case kPropDeviceUID:
                    value = aggregate.description.uid;
                    return kAudioNoError;
                case kPropName:
                    value = aggregate.description.name;
                    return kAudioNoError;
                case kPropTransportType:
                    value = uint32_t{kTransportAggregate};
                    return kAudioNoError;
                case kPropNominalRate: {
                    const PulseSink* source = impl.tapSource(aggregate);
                    if (!source) return kAudioErrorDeviceUnavailable;
                    value = static_cast<double>(impl.streamRateHz(*source));
                    return kAudioNoError;
                }
                case kPropStreams:
                    value = input ? ObjectList{aggregate.inputStream} : ObjectList{};
                    return kAudioNoError;
                default:
                    break;
            }
            break;
        }
        case Kind::sink: {
            const PulseSink& sink = *resolved.sink;
            switch (sel) {
                case kPropDeviceUID:
                    value = sink.name;
                    return kAudioNoError;
                case kPropName:
                    value = sink.isDriver ? impl.options.driverName : sink.description;
                    return kAudioNoError;
                case kPropTransportType:
                    value = uint32_t{sink.transport};
                    return kAudioNoError;
                case kPropNominalRate:
                    value = static_cast<double>(impl.streamRateHz(sink));
                    return kAudioNoError;
                case kPropStreams: {
                    const AudioObjectId stream = input ? sink.inputStream : sink.outputStream;
                    value = stream ? ObjectList{stream} : ObjectList{};
                    return kAudioNoError;
                }
                case kPropVolumeScalar:
                case kPropVolumeDecibels: {
                    pa_volume_t volume = PA_VOLUME_NORM;
                    elementVolume(sink, address.element, volume);
                    const float scalar = scalarOf(volume);
                    if (sel == kPropVolumeScalar) {
                        value = scalar;
                    } else {
                        value = volumeScalarToDecibels(scalar);
                    }
                    return kAudioNoError;
                }
                case kPropVolumeScalarToDecibels: {
                    const auto* scalar = qualifier ? std::get_if<float>(qualifier) : nullptr;
                    if (!scalar) return kAudioErrorBadValueType;
                    value = volumeScalarToDecibels(*scalar);
                    return kAudioNoError;
                }
                default:
                    break;
            }
            break;
        }
        case Kind::none:
            return kAudioErrorBadObject;
    }
    // Left for both kinds of device.
    switch (sel) {
        case kPropIsAlive:
            value = uint32_t{1};
            return kAudioNoError;
        case kPropDeviceIsRunning: {
            const bool anyEnded = std::any_of(impl.procs.begin(), impl.procs.end(), [&](auto& p) {
                return p.second->device == object && p.second->hasEnded();
            });
            value = uint32_t{anyEnded ? 0u : 1u};
            return kAudioNoError;
        }
        case kPropLatency:
        case kPropSafetyOffset:
            value = uint32_t{0};
            return kAudioNoError;
        case kPropStreamUsage: {
            PulseIOProc* proc = procFor(impl, object, qualifier);
            if (!proc) return qualifier ? kAudioErrorBadValue : kAudioErrorBadValueType;
            value = StreamUsage{proc->id, input ? proc->inputOn : proc->outputOn};
            return kAudioNoError;
        }
        default:
            return kAudioErrorUnknownProperty;
    }
}

AudioStatus PulseAudioSystem::setProperty(AudioObjectId object, const PropertyAddress& address,
                                          const PropertyValue& value) {
    PulseLock lock(impl_->mainloop);
    Impl& impl = *impl_;
    const Object resolved = resolve(impl, object);
    bool settable = false;
    if (!lookUp(resolved, address, &settable)) return missing(resolved);
    if (!settable) return kAudioErrorNotSettable;
    if (!valueHasPropertyType(address.selector, value)) return kAudioErrorBadValueType;
    const uint32_t sel = address.selector;

    if (resolved.kind == Kind::tap) {
        TapDescription& tap = impl.taps[object];
        const auto& next = std::get<TapDescription>(value);
        // The tap keeps its identity and source; only what it leaves out can change.
        if (next.uuid != tap.uuid || next.deviceUID != tap.deviceUID) return kAudioErrorBadValue;
        if (next != tap) {
            tap = next;
            impl.listeners->notify(object, address);
        }
        return kAudioNoError;
    }
    if (sel == kPropStreamUsage) {
        const auto& usage = std::get<StreamUsage>(value);
        PulseIOProc* proc = procFor(impl, object, &value);
        if (!proc) return kAudioErrorBadValue;
        std::vector<uint32_t>& flags =
            address.scope == kScopeInput ? proc->inputOn : proc->outputOn;
        if (usage.streamIsOn.size() != flags.size()) return kAudioErrorBadValue;
        flags = usage.streamIsOn;
        return kAudioNoError;
    }
    if (sel == kPropRememberedVolume) {
        return writeRememberedVolume(impl, lock, std::get<RememberedVolume>(value));
    }
    if (resolved.kind == Kind::system) {
        PulseSink* target = impl.sinkById(std::get<uint32_t>(value));
        if (!target) return kAudioErrorBadValue;
        if (sel == kPropSystemOutput) {
            impl.systemOutput = target->id;
            impl.systemOutputWritten = true;
            impl.noteDefaultOutput();
            return kAudioNoError;
        }
        if (!lock.canWait()) return kAudioErrorIllegalOperation;
        if (!impl.ready) return kAudioErrorDeviceUnavailable;
        const std::string name = target->name;
        PulseOperationResult result{impl.mainloop};
        const AudioStatus status = impl.runOperation(
            pa_context_set_default_sink(impl.context, name.c_str(),
                                        &PulseOperationResult::onSuccess, &result),
            result.ok);
        if (status != kAudioNoError) return status;
        // The server may tell of the change later (PipeWire applies it asynchronously); a read
        // right after the write already gives the new default.
        impl.expectDefaultSink(name);
        return kAudioNoError;
    }
    if (resolved.kind == Kind::process) {
        if (sel == kPropProcessMute) return setProcessMute(impl, lock, *resolved.process, value);
        return setProcessVolume(impl, lock, *resolved.process, value);
    }
    // A sink's volume scalar.
    const float scalar = std::get<float>(value);
    if (std::isnan(scalar)) return kAudioErrorBadValue;
    if (!lock.canWait()) return kAudioErrorIllegalOperation;
    if (!impl.ready) return kAudioErrorDeviceUnavailable;
    const auto volume =
        static_cast<pa_volume_t>(std::lround(std::clamp(scalar, 0.0f, 1.0f) * PA_VOLUME_NORM));
    PulseSink& sink = *resolved.sink;
    pa_cvolume next = sink.volume;
    if (next.channels == 0) pa_cvolume_set(&next, sink.channels, PA_VOLUME_NORM);
    if (address.element == kElementMain) {
        pa_cvolume_scale(&next, volume);
    } else {
        next.values[address.element - 1] = volume;
    }
    const uint32_t index = sink.index;
    const AudioObjectId id = sink.id;
    PulseOperationResult result{impl.mainloop};
    const AudioStatus status = impl.runOperation(
        pa_context_set_sink_volume_by_index(impl.context, index, &next,
                                            &PulseOperationResult::onSuccess, &result),
        result.ok);
    if (status != kAudioNoError) return status;
    // The sink may have gone while waiting; otherwise show the new volume at once.
    if (PulseSink* still = impl.sinkById(id); still && !pa_cvolume_equal(&still->volume, &next)) {
        still->volume = next;
        for (uint32_t element = 0; element <= still->channels; ++element) {
            impl.listeners->notify(id, {kPropVolumeScalar, kScopeOutput, element});
            impl.listeners->notify(id, {kPropVolumeDecibels, kScopeOutput, element});
        }
        impl.refreshTapGains(*still);
    }
    return kAudioNoError;
}

AudioStatus PulseAudioSystem::addPropertyListener(AudioObjectId object,
                                                  const PropertyAddress& address,
                                                  PropertyListener listener, ListenerId& id,
                                                  std::shared_ptr<Queue> queue) {
    PulseLock lock(impl_->mainloop);
    if (resolve(*impl_, object).kind == Kind::none) return kAudioErrorBadObject;
    id = impl_->listeners->add(object, address, std::move(listener), std::move(queue));
    return kAudioNoError;
}

AudioStatus PulseAudioSystem::removePropertyListener(ListenerId id) {
    return impl_->listeners->remove(id) ? kAudioNoError : kAudioErrorBadId;
}

}  // namespace ondrel
