#include "platform/audio/sim/sim_audio.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_properties.h"
#include "platform/audio/listener_registry.h"
#include "platform/audio/property_types.h"
#include "platform/audio/sim/sim_audio_state.h"
#include "platform/audio/volume_decibels.h"

namespace ondrel {

// ---- State helpers ----

SimAudio::State::Device* SimAudio::State::device(AudioObjectId id) {
    for (auto& device : devices) {
        if (device->id == id) return device.get();
    }
    return nullptr;
}

AudioProcessInfo* SimAudio::State::process(AudioObjectId id) {
    for (auto& [object, info] : processes) {
        if (object == id) return &info;
    }
    return nullptr;
}

SimAudio::State::Device* SimAudio::State::listedDevice(AudioObjectId id) {
    Device* found = device(id);
    return found && !found->aggregate ? found : nullptr;
}

SimAudio::State::Device* SimAudio::State::clockOf(Device& dev) {
    if (!dev.aggregate) return &dev;
    return listedDevice(dev.clockDevice);
}

double SimAudio::State::nominalRateHz(Device& dev) {
    Device* clockDevice = clockOf(dev);
    return clockDevice ? clockDevice->config.nominalRateHz : dev.config.nominalRateHz;
}

double SimAudio::State::trueRateHz(Device& dev) {
    Device* clockDevice = clockOf(dev);
    const SimDeviceConfig& config = clockDevice ? clockDevice->config : dev.config;
    return config.nominalRateHz * (1.0 + config.clockPpm * 1e-6);
}

uint32_t SimAudio::State::channels(Device& dev, bool input) {
    return input ? dev.config.inputChannels : dev.config.outputChannels;
}

std::vector<AudioObjectId> SimAudio::State::streamsOf(Device& dev, bool input) {
    std::vector<AudioObjectId> ids;
    if (Device* sub = dev.subDevice ? listedDevice(dev.subDevice) : nullptr) {
        if (AudioObjectId own = input ? sub->inputStream : sub->outputStream) ids.push_back(own);
    }
    if (AudioObjectId own = input ? dev.inputStream : dev.outputStream) ids.push_back(own);
    return ids;
}

bool SimAudio::State::cycling(Device& dev) {
    if (dev.ioRunning) return true;
    return std::any_of(devices.begin(), devices.end(), [&](const auto& other) {
        return other->subDevice == dev.id && other->ioRunning;
    });
}

bool SimAudio::State::processMuted(AudioObjectId process) {
    for (const auto& dev : devices) {
        if (!dev->aggregate || !dev->ioRunning) continue;
        auto tap = taps.find(dev->tap);
        if (tap == taps.end() || !tap->second.mutesSource) continue;
        const auto& covered = tap->second.processes;
        if (std::find(covered.begin(), covered.end(), process) != covered.end()) return true;
    }
    return false;
}

AudioObjectId SimAudio::State::firstMicrophone() const {
    for (const auto& dev : devices) {
        if (!dev->aggregate && dev->config.inputChannels > 0 && !dev->config.loopbackInput) {
            return dev->id;
        }
    }
    return kAudioObjectUnknown;
}

AudioObjectId SimAudio::State::firstOutputDevice() const {
    for (const auto& dev : devices) {
        if (!dev->aggregate && dev->config.outputChannels > 0) return dev->id;
    }
    return kAudioObjectUnknown;
}

// ---- construction ----

SimAudio::SimAudio(ManualClock& clock)
    : clock_(clock), listeners_(ListenerRegistry::create()), state_(std::make_unique<State>()) {
    observerId_ = clock_.addObserver([this](double from, double to) { onClockAdvance(from, to); });
}

SimAudio::~SimAudio() {
    clock_.removeObserver(observerId_);
}

// ---- properties ----

namespace {

enum class ObjectKind { none, system, device, stream, tap, process };

bool isIOScope(uint32_t scope) {
    return scope == kScopeInput || scope == kScopeOutput;
}

}  // namespace

namespace {

// Which object an id names.
ObjectKind kindOf(SimAudio::State& state, AudioObjectId object) {
    if (object == kAudioObjectSystem) return ObjectKind::system;
    if (state.device(object)) return ObjectKind::device;
    if (state.streams.count(object)) return ObjectKind::stream;
    if (state.taps.count(object)) return ObjectKind::tap;
    if (state.process(object)) return ObjectKind::process;
    return ObjectKind::none;
}

// Whether the object has the property, and whether it can be written.
bool lookUp(SimAudio::State& state, AudioObjectId object, const PropertyAddress& address,
            bool* settable) {
    bool canSet = false;
    bool found = false;
    const uint32_t sel = address.selector;
    const bool mainElement = address.element == kElementMain;
    switch (kindOf(state, object)) {
        case ObjectKind::none:
            return false;
        case ObjectKind::system:
            found = address.scope == kScopeGlobal && mainElement &&
                    (sel == kPropDevices || sel == kPropDefaultOutput || sel == kPropSystemOutput ||
                     sel == kPropProcessList || sel == kPropRememberedVolume ||
                     sel == kPropDefaultInput);
            canSet = sel != kPropDevices && sel != kPropProcessList;
            break;
        case ObjectKind::process:
            found = address.scope == kScopeGlobal && mainElement && isProcessSelector(sel);
            canSet = (sel == kPropProcessVolume || sel == kPropProcessMute) &&
                     state.process(object)->volumeWritable;
            break;
        case ObjectKind::stream:
            found = address.scope == kScopeGlobal && mainElement &&
                    (sel == kPropStreamFormat || sel == kPropLatency);
            break;
        case ObjectKind::tap:
            found = address.scope == kScopeGlobal && mainElement &&
                    (sel == kPropTapDescription || sel == kPropTapUID);
            canSet = sel == kPropTapDescription;
            break;
        case ObjectKind::device: {
            auto& dev = *state.device(object);
            if (address.scope == kScopeGlobal && mainElement) {
                found = sel == kPropDeviceUID || sel == kPropName || sel == kPropTransportType ||
                        sel == kPropNominalRate || sel == kPropIsAlive || sel == kPropBufferFrames;
                canSet = sel == kPropNominalRate && dev.config.rateSettable && !dev.aggregate;
            } else if (isIOScope(address.scope)) {
                const bool input = address.scope == kScopeInput;
                if (mainElement &&
                    (sel == kPropStreams || sel == kPropLatency || sel == kPropSafetyOffset)) {
                    found = true;
                } else if (mainElement && sel == kPropStreamUsage) {
                    found = !state.streamsOf(dev, input).empty();
                    canSet = true;
                } else if (!input && (sel == kPropVolumeScalar || sel == kPropVolumeDecibels ||
                                      sel == kPropVolumeScalarToDecibels)) {
                    found = dev.volumes.count(address.element) > 0 &&
                            (sel == kPropVolumeScalar || dev.config.hasDecibels);
                    canSet = sel == kPropVolumeScalar && dev.config.volumeSettable;
                }
            }
            break;
        }
    }
    if (found && settable) *settable = canSet;
    return found;
}

AudioStatus missing(SimAudio::State& state, AudioObjectId object) {
    return kindOf(state, object) == ObjectKind::none ? kAudioErrorBadObject
                                                     : kAudioErrorUnknownProperty;
}

SimAudio::State::Proc* procFor(SimAudio::State& state, AudioObjectId device,
                               const PropertyValue* qualifier) {
    const auto* usage = qualifier ? std::get_if<StreamUsage>(qualifier) : nullptr;
    if (!usage) return nullptr;
    auto it = state.procs.find(usage->ioProc);
    if (it == state.procs.end() || it->second->device != device) return nullptr;
    return it->second.get();
}

}  // namespace

bool SimAudio::hasProperty(AudioObjectId object, const PropertyAddress& address) {
    std::lock_guard lock(mutex_);
    return lookUp(*state_, object, address, nullptr);
}

AudioStatus SimAudio::isPropertySettable(AudioObjectId object, const PropertyAddress& address,
                                         bool& settable) {
    std::lock_guard lock(mutex_);
    if (!lookUp(*state_, object, address, &settable)) return missing(*state_, object);
    return kAudioNoError;
}

AudioStatus SimAudio::getProperty(AudioObjectId object, const PropertyAddress& address,
                                  PropertyValue& value, const PropertyValue* qualifier) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    if (!lookUp(st, object, address, nullptr)) return missing(st, object);
    if (auto fault = st.propertyFaults.find({object, address.selector});
        fault != st.propertyFaults.end()) {
        return fault->second;
    }
    const uint32_t sel = address.selector;
    const bool input = address.scope == kScopeInput;
    switch (kindOf(st, object)) {
        case ObjectKind::system:
            if (sel == kPropDevices) {
                ObjectList ids;
                for (auto& dev : st.devices) {
                    if (!dev->aggregate) ids.push_back(dev->id);
                }
                value = std::move(ids);
            } else if (sel == kPropProcessList) {
                ObjectList ids;
                for (const auto& entry : st.processes) ids.push_back(entry.first);
                value = std::move(ids);
            } else if (sel == kPropRememberedVolume) {
                value = RememberedVolume{};
            } else if (sel == kPropDefaultOutput) {
                value = uint32_t{st.defaultOutput};
            } else if (sel == kPropDefaultInput) {
                value = uint32_t{st.defaultInput};
            } else {
                value = uint32_t{st.systemOutputWritten ? st.systemOutput : st.defaultOutput};
            }
            return kAudioNoError;
        case ObjectKind::stream: {
            const State::Stream& stream = st.streams[object];
            State::Device* dev = st.device(stream.device);
            if (!dev) return kAudioErrorBadObject;
            if (sel == kPropStreamFormat) {
                value = StreamFormat{st.nominalRateHz(*dev), st.channels(*dev, stream.input), 32};
            } else {
                value = uint32_t{stream.input ? 0u : dev->config.streamLatencyFrames};
            }
            return kAudioNoError;
        }
        case ObjectKind::tap: {
            const TapDescription& tap = st.taps[object];
            if (sel == kPropTapDescription) {
                value = tap;
            } else {
                value = tap.uuid;
            }
            return kAudioNoError;
        }
        case ObjectKind::process:
            readProcessProperty(*st.process(object), sel, value);
            return kAudioNoError;
        case ObjectKind::device:
            break;
        case ObjectKind::none:
            return kAudioErrorBadObject;
    }
    State::Device& dev = *st.device(object);
    const SimDeviceConfig& config = dev.config;
    switch (sel) {
        case kPropDeviceUID:
            value = config.uid;
            break;
        case kPropName:
            value = dev.aggregate ? dev.aggregateName : config.name;
            break;
        case kPropTransportType:
            value = uint32_t{config.transport};
            break;
        case kPropNominalRate:
            value = st.nominalRateHz(dev);
            break;
        case kPropIsAlive:
            value = uint32_t{1};
            break;
        case kPropBufferFrames:
            value = uint32_t{config.bufferFrames};
            break;
        case kPropStreams:
            value = st.streamsOf(dev, input);
            break;
        case kPropLatency:
            value = uint32_t{input ? config.inputLatencyFrames : config.reportedLatencyFrames};
            break;
        case kPropSafetyOffset:
            value = uint32_t{input ? 0u : config.safetyOffsetFrames};
            break;
        case kPropStreamUsage: {
            State::Proc* proc = procFor(st, object, qualifier);
            if (!proc) return qualifier ? kAudioErrorBadValue : kAudioErrorBadValueType;
            value = StreamUsage{proc->id, input ? proc->inputOn : proc->outputOn};
            break;
        }
        case kPropVolumeScalar:
            value = dev.volumes[address.element];
            break;
        case kPropVolumeDecibels:
            value = volumeScalarToDecibels(dev.volumes[address.element]);
            break;
        case kPropVolumeScalarToDecibels: {
            const auto* scalar = qualifier ? std::get_if<float>(qualifier) : nullptr;
            if (!scalar) return kAudioErrorBadValueType;
            value = volumeScalarToDecibels(*scalar);
            break;
        }
        default:
            return kAudioErrorUnknownProperty;
    }
    return kAudioNoError;
}

AudioStatus SimAudio::setProperty(AudioObjectId object, const PropertyAddress& address,
                                  const PropertyValue& value) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    bool settable = false;
    if (!lookUp(st, object, address, &settable)) return missing(st, object);
    if (!settable) return kAudioErrorNotSettable;
    if (!valueHasPropertyType(address.selector, value)) return kAudioErrorBadValueType;
    if (auto fault = st.propertyFaults.find({object, address.selector});
        fault != st.propertyFaults.end()) {
        return fault->second;
    }
    const uint32_t sel = address.selector;
    if (sel == kPropRememberedVolume) {
        const auto& remembered = std::get<RememberedVolume>(value);
        if (!std::isfinite(remembered.volume)) return kAudioErrorBadValue;
        st.rememberedVolumes[remembered.key] = std::clamp(remembered.volume, 0.0f, 1.0f);
        return kAudioNoError;
    }
    if (object == kAudioObjectSystem) {
        const AudioObjectId target = std::get<uint32_t>(value);
        State::Device* dev = st.listedDevice(target);
        if (sel == kPropDefaultInput) {
            if (!dev || dev->config.inputChannels == 0 || dev->config.loopbackInput) {
                return kAudioErrorBadValue;
            }
            if (st.defaultInput != target) {
                st.defaultInput = target;
                listeners_->notify(kAudioObjectSystem, address);
            }
            return kAudioNoError;
        }
        if (!dev || dev->config.outputChannels == 0) return kAudioErrorBadValue;
        if (sel == kPropDefaultOutput) {
            const AudioObjectId shownSystem =
                st.systemOutputWritten ? st.systemOutput : st.defaultOutput;
            if (st.defaultOutput != target) {
                st.defaultOutput = target;
                listeners_->notify(kAudioObjectSystem, address);
                if (!st.systemOutputWritten && shownSystem != target) {
                    listeners_->notify(kAudioObjectSystem, {kPropSystemOutput});
                }
            }
        } else {
            const AudioObjectId before =
                st.systemOutputWritten ? st.systemOutput : st.defaultOutput;
            st.systemOutput = target;
            st.systemOutputWritten = true;
            if (before != target) listeners_->notify(kAudioObjectSystem, address);
        }
        return kAudioNoError;
    }
    if (sel == kPropProcessVolume) {
        const float volume = std::get<float>(value);
        if (!std::isfinite(volume)) return kAudioErrorBadValue;
        const float clamped = std::clamp(volume, 0.0f, 1.0f);
        const std::string& key = st.process(object)->restoreKey;
        if (!key.empty()) st.rememberedVolumes[key] = clamped;
        setProcessVolume(object, clamped);
        return kAudioNoError;
    }
    if (sel == kPropProcessMute) {
        AudioProcessInfo* info = st.process(object);
        const bool muted = std::get<uint32_t>(value) != 0;
        if (info->muted != muted) {
            info->muted = muted;
            listeners_->notify(object, address);
        }
        return kAudioNoError;
    }
    if (sel == kPropTapDescription) {
        TapDescription& tap = st.taps[object];
        if (tap != std::get<TapDescription>(value)) {
            tap = std::get<TapDescription>(value);
            listeners_->notify(object, address);
        }
        return kAudioNoError;
    }
    State::Device& dev = *st.device(object);
    switch (sel) {
        case kPropNominalRate: {
            const double rate = std::get<double>(value);
            if (!std::isfinite(rate) || rate <= 0) return kAudioErrorBadValue;
            if (dev.config.rateChangeDelaySec > 0) {
                dev.pendingRateHz = rate;
                dev.pendingRateAtSec = clock_.now() + dev.config.rateChangeDelaySec;
            } else {
                setNominalRate(object, rate);
            }
            return kAudioNoError;
        }
        case kPropVolumeScalar: {
            const float scalar = std::get<float>(value);
            if (std::isnan(scalar)) return kAudioErrorBadValue;
            setVolumeScalar(object, address.element, std::clamp(scalar, 0.0f, 1.0f));
            return kAudioNoError;
        }
        case kPropStreamUsage: {
            const auto& usage = std::get<StreamUsage>(value);
            State::Proc* proc = procFor(st, object, &value);
            const bool input = address.scope == kScopeInput;
            if (!proc || usage.streamIsOn.size() != st.streamsOf(dev, input).size()) {
                return kAudioErrorBadValue;
            }
            (input ? proc->inputOn : proc->outputOn) = usage.streamIsOn;
            return kAudioNoError;
        }
        default:
            return kAudioErrorNotSettable;
    }
}

// ---- listeners ----

AudioStatus SimAudio::addPropertyListener(AudioObjectId object, const PropertyAddress& address,
                                          PropertyListener listener, ListenerId& id,
                                          std::shared_ptr<Queue> queue) {
    std::lock_guard lock(mutex_);
    if (kindOf(*state_, object) == ObjectKind::none) return kAudioErrorBadObject;
    id = listeners_->add(object, address, std::move(listener), std::move(queue));
    return kAudioNoError;
}

AudioStatus SimAudio::removePropertyListener(ListenerId id) {
    return listeners_->remove(id) ? kAudioNoError : kAudioErrorBadId;
}

size_t SimAudio::listenerCount() const {
    return listeners_->count();
}

// ---- devices ----

AudioObjectId SimAudio::addDevice(const SimDeviceConfig& config) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    if (config.bufferFrames == 0 || !(config.nominalRateHz > 0) ||
        !std::isfinite(config.nominalRateHz) || !(config.clockPpm > -1e6)) {
        return kAudioObjectUnknown;
    }
    auto dev = std::make_unique<State::Device>();
    dev->id = st.nextObjectId++;
    dev->config = config;
    dev->jitterState = config.jitterSeed;
    for (uint32_t element : config.volumeElements) dev->volumes[element] = config.volumeScalar;
    if (config.outputChannels > 0) {
        dev->outputStream = st.nextObjectId++;
        st.streams[dev->outputStream] = {dev->id, false};
    }
    if (config.inputChannels > 0) {
        dev->inputStream = st.nextObjectId++;
        st.streams[dev->inputStream] = {dev->id, true};
    }
    const AudioObjectId id = dev->id;
    // Listed devices stay ahead of aggregates, in the order they were added.
    auto firstAggregate = std::find_if(st.devices.begin(), st.devices.end(),
                                       [](const auto& d) { return d->aggregate; });
    st.devices.insert(firstAggregate, std::move(dev));
    listeners_->notify(kAudioObjectSystem, {kPropDevices});
    if (st.defaultOutput == kAudioObjectUnknown && config.outputChannels > 0) {
        st.defaultOutput = id;
        listeners_->notify(kAudioObjectSystem, {kPropDefaultOutput});
        if (!st.systemOutputWritten) listeners_->notify(kAudioObjectSystem, {kPropSystemOutput});
    }
    if (st.defaultInput == kAudioObjectUnknown && config.inputChannels > 0 &&
        !config.loopbackInput) {
        st.defaultInput = id;
        listeners_->notify(kAudioObjectSystem, {kPropDefaultInput});
    }
    return id;
}

bool SimAudio::removeDevice(AudioObjectId device) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    State::Device* dev = st.listedDevice(device);
    if (!dev) return false;
    for (auto& [id, proc] : st.procs) {
        if (proc->device == device) proc->running = false;
    }
    // Aggregates that followed its clock stop with it.
    for (auto& other : st.devices) {
        if (other->aggregate && other->clockDevice == device) {
            other->ioRunning = false;
            for (auto& [id, proc] : st.procs) {
                if (proc->device == other->id) proc->running = false;
            }
        }
    }
    st.streams.erase(dev->outputStream);
    st.streams.erase(dev->inputStream);
    std::erase_if(st.devices, [device](const auto& d) { return d->id == device; });
    listeners_->notify(device, {kPropIsAlive});
    listeners_->notify(kAudioObjectSystem, {kPropDevices});
    if (st.defaultOutput == device) {
        st.defaultOutput = st.firstOutputDevice();
        listeners_->notify(kAudioObjectSystem, {kPropDefaultOutput});
        if (!st.systemOutputWritten) listeners_->notify(kAudioObjectSystem, {kPropSystemOutput});
    }
    if (st.defaultInput == device) {
        st.defaultInput = st.firstMicrophone();
        listeners_->notify(kAudioObjectSystem, {kPropDefaultInput});
    }
    return true;
}

namespace {

// Starts a new run of IO cycles at `atSec`, continuing the sample time, so that a new rate
// applies from there on.
void rebase(SimAudio::State::Device& dev, double atSec) {
    dev.runStartSample += static_cast<double>(dev.cycleIndex) * dev.config.bufferFrames;
    dev.runStartSec = atSec;
    dev.cycleIndex = 0;
}

}  // namespace

void SimAudio::setNominalRate(AudioObjectId device, double rateHz) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    State::Device* dev = st.listedDevice(device);
    if (!dev || !(rateHz > 0)) return;
    dev->pendingRateAtSec = -1;
    if (dev->config.nominalRateHz == rateHz) return;
    const double now = clock_.now();
    rebase(*dev, now);
    dev->config.nominalRateHz = rateHz;
    listeners_->notify(device, {kPropNominalRate});
    for (AudioObjectId stream : {dev->outputStream, dev->inputStream}) {
        if (stream) listeners_->notify(stream, {kPropStreamFormat});
    }
    for (auto& other : st.devices) {
        if (other->aggregate && other->clockDevice == device) {
            rebase(*other, now);
            listeners_->notify(other->id, {kPropNominalRate});
        }
    }
}

void SimAudio::setClockPpm(AudioObjectId device, double ppm) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    State::Device* dev = st.listedDevice(device);
    if (!dev) return;
    const double now = clock_.now();
    rebase(*dev, now);
    dev->config.clockPpm = ppm;
    for (auto& other : st.devices) {
        if (other->aggregate && other->clockDevice == device) rebase(*other, now);
    }
}

void SimAudio::setReportedLatency(AudioObjectId device, uint32_t frames) {
    std::lock_guard lock(mutex_);
    State::Device* dev = state_->listedDevice(device);
    if (!dev || dev->config.reportedLatencyFrames == frames) return;
    dev->config.reportedLatencyFrames = frames;
    listeners_->notify(device, {kPropLatency, kScopeOutput});
}

void SimAudio::setStreamLatency(AudioObjectId device, uint32_t frames) {
    std::lock_guard lock(mutex_);
    State::Device* dev = state_->listedDevice(device);
    if (!dev || dev->config.streamLatencyFrames == frames) return;
    dev->config.streamLatencyFrames = frames;
    if (dev->outputStream) listeners_->notify(dev->outputStream, {kPropLatency});
}

void SimAudio::setPresentationLatency(AudioObjectId device, uint32_t frames) {
    std::lock_guard lock(mutex_);
    if (State::Device* dev = state_->listedDevice(device)) {
        dev->config.presentationLatencyFrames = frames;
    }
}

void SimAudio::setVolumeScalar(AudioObjectId device, uint32_t element, float scalar) {
    std::lock_guard lock(mutex_);
    State::Device* dev = state_->listedDevice(device);
    if (!dev) return;
    auto it = dev->volumes.find(element);
    if (it == dev->volumes.end() || it->second == scalar) return;
    it->second = scalar;
    listeners_->notify(device, {kPropVolumeScalar, kScopeOutput, element});
    listeners_->notify(device, {kPropVolumeDecibels, kScopeOutput, element});
}

void SimAudio::setName(AudioObjectId device, const std::string& name) {
    std::lock_guard lock(mutex_);
    State::Device* dev = state_->listedDevice(device);
    if (!dev || dev->config.name == name) return;
    dev->config.name = name;
    listeners_->notify(device, {kPropName});
}

AudioObjectId SimAudio::addProcess(const AudioProcessInfo& info) {
    std::lock_guard lock(mutex_);
    const AudioObjectId id = state_->nextObjectId++;
    state_->processes.emplace_back(id, info);
    if (auto it = state_->rememberedVolumes.find(info.restoreKey);
        !info.restoreKey.empty() && it != state_->rememberedVolumes.end()) {
        state_->processes.back().second.volume = it->second;
    }
    listeners_->notify(kAudioObjectSystem, {kPropProcessList});
    return id;
}

bool SimAudio::removeProcess(AudioObjectId process) {
    std::lock_guard lock(mutex_);
    auto& list = state_->processes;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& entry) { return entry.first == process; });
    if (it == list.end()) return false;
    list.erase(it);
    state_->processSignals.erase(process);
    listeners_->notify(kAudioObjectSystem, {kPropProcessList});
    return true;
}

void SimAudio::setProcessPlaying(AudioObjectId process, bool playing) {
    std::lock_guard lock(mutex_);
    AudioProcessInfo* info = state_->process(process);
    if (!info || info->playing == playing) return;
    info->playing = playing;
    listeners_->notify(process, {kPropProcessIsRunningOutput});
}

void SimAudio::setProcessVolume(AudioObjectId process, float volume) {
    std::lock_guard lock(mutex_);
    AudioProcessInfo* info = state_->process(process);
    if (!info || info->volume == volume) return;
    info->volume = volume;
    listeners_->notify(process, {kPropProcessVolume});
}

AudioProcessInfo SimAudio::processInfo(AudioObjectId process) const {
    std::lock_guard lock(mutex_);
    const AudioProcessInfo* info = state_->process(process);
    return info ? *info : AudioProcessInfo{};
}

void SimAudio::setProcessSignal(AudioObjectId process, Signal signal) {
    std::lock_guard lock(mutex_);
    if (state_->process(process)) state_->processSignals[process] = std::move(signal);
}

std::optional<float> SimAudio::rememberedVolume(const std::string& restoreKey) const {
    std::lock_guard lock(mutex_);
    auto it = state_->rememberedVolumes.find(restoreKey);
    if (it == state_->rememberedVolumes.end()) return std::nullopt;
    return it->second;
}

AudioObjectId SimAudio::deviceWithUID(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    for (const auto& dev : state_->devices) {
        if (!dev->aggregate && dev->config.uid == uid) return dev->id;
    }
    return kAudioObjectUnknown;
}

void SimAudio::setSignal(AudioObjectId device, Signal signal) {
    std::lock_guard lock(mutex_);
    if (State::Device* dev = state_->listedDevice(device)) dev->signal = std::move(signal);
}

void SimAudio::setOutputObserver(AudioObjectId device, OutputObserver observer) {
    std::lock_guard lock(mutex_);
    if (State::Device* dev = state_->device(device)) dev->observer = std::move(observer);
}

// ---- faults ----

void SimAudio::failIOProcCreate(AudioObjectId device, AudioStatus status) {
    std::lock_guard lock(mutex_);
    if (State::Device* dev = state_->device(device)) dev->createFault = status;
}

void SimAudio::failIOProcStart(AudioObjectId device, AudioStatus status) {
    std::lock_guard lock(mutex_);
    if (State::Device* dev = state_->device(device)) dev->startFault = status;
}

void SimAudio::failProperty(AudioObjectId object, uint32_t selector, AudioStatus status) {
    std::lock_guard lock(mutex_);
    if (status == kAudioNoError) {
        state_->propertyFaults.erase({object, selector});
    } else {
        state_->propertyFaults[{object, selector}] = status;
    }
}

void SimAudio::failTapCreate(AudioStatus status) {
    std::lock_guard lock(mutex_);
    state_->tapFault = status;
}

void SimAudio::failAggregateCreate(AudioStatus status) {
    std::lock_guard lock(mutex_);
    state_->aggregateFault = status;
}

void SimAudio::stallAggregates(bool stalled) {
    std::lock_guard lock(mutex_);
    state_->aggregatesStalled = stalled;
}

void SimAudio::silenceProcessTaps(bool silent) {
    std::lock_guard lock(mutex_);
    state_->processTapsSilent = silent;
}

// ---- taps and aggregates ----

AudioStatus SimAudio::createProcessTap(const TapDescription& description, AudioObjectId& tap) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    if (st.tapFault != kAudioNoError) return st.tapFault;
    if (description.uuid.empty()) return kAudioErrorBadValue;
    if (description.deviceUID.empty() == description.processes.empty()) return kAudioErrorBadValue;
    for (AudioObjectId process : description.processes) {
        if (!st.process(process)) return kAudioErrorBadObject;
    }
    for (const auto& [id, existing] : st.taps) {
        if (existing.uuid == description.uuid) return kAudioErrorBadValue;
    }
    tap = st.nextObjectId++;
    st.taps[tap] = description;
    return kAudioNoError;
}

AudioStatus SimAudio::destroyProcessTap(AudioObjectId tap) {
    std::lock_guard lock(mutex_);
    return state_->taps.erase(tap) ? kAudioNoError : kAudioErrorBadObject;
}

AudioStatus SimAudio::createAggregateDevice(const AggregateDescription& description,
                                            AudioObjectId& device) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    if (st.aggregateFault != kAudioNoError) return st.aggregateFault;
    if (description.subDeviceUIDs.size() > 1) return kAudioErrorUnsupported;
    if (description.taps.size() != 1 || description.uid.empty()) return kAudioErrorBadValue;
    AudioObjectId tapId = kAudioObjectUnknown;
    for (const auto& [id, tap] : st.taps) {
        if (tap.uuid == description.taps[0].uuid) tapId = id;
    }
    if (!tapId) return kAudioErrorBadValue;
    const TapDescription& tap = st.taps[tapId];
    // A process tap plays into a sub-device; a device tap is read on its own.
    if (tap.processes.empty() != description.subDeviceUIDs.empty()) return kAudioErrorUnsupported;
    const std::string& sourceUID =
        tap.processes.empty() ? tap.deviceUID : description.subDeviceUIDs[0];
    const std::string clockUID =
        description.clockDeviceUID.empty() ? sourceUID : description.clockDeviceUID;
    State::Device* clockDevice = nullptr;
    State::Device* source = nullptr;
    for (auto& dev : st.devices) {
        if (dev->config.uid == description.uid) return kAudioErrorBadValue;
        if (dev->aggregate) continue;
        if (dev->config.uid == clockUID) clockDevice = dev.get();
        if (dev->config.uid == sourceUID) source = dev.get();
    }
    if (!clockDevice || !source) return kAudioErrorBadValue;
    if (!tap.processes.empty() && (clockDevice != source || source->config.outputChannels == 0)) {
        return kAudioErrorUnsupported;
    }

    auto agg = std::make_unique<State::Device>();
    agg->id = st.nextObjectId++;
    agg->aggregate = true;
    agg->tap = tapId;
    agg->clockDevice = clockDevice->id;
    agg->aggregateName = description.name;
    agg->config.uid = description.uid;
    agg->config.name = description.name;
    agg->config.transport = kTransportAggregate;
    agg->config.nominalRateHz = clockDevice->config.nominalRateHz;
    agg->config.bufferFrames = clockDevice->config.bufferFrames;
    agg->config.outputChannels = 0;
    agg->config.inputChannels = std::max<uint32_t>(source->config.outputChannels, 1);
    if (!tap.processes.empty()) {
        agg->subDevice = source->id;
        agg->config.inputChannels = 2;  // the tap's stereo mixdown
    }
    agg->config.volumeElements.clear();
    agg->inputStream = st.nextObjectId++;
    st.streams[agg->inputStream] = {agg->id, true};
    device = agg->id;
    st.devices.push_back(std::move(agg));
    return kAudioNoError;
}

AudioStatus SimAudio::destroyAggregateDevice(AudioObjectId device) {
    std::lock_guard lock(mutex_);
    State& st = *state_;
    State::Device* dev = st.device(device);
    if (!dev || !dev->aggregate) return kAudioErrorBadObject;
    std::erase_if(st.procs, [device](const auto& entry) { return entry.second->device == device; });
    st.streams.erase(dev->inputStream);
    std::erase_if(st.devices, [device](const auto& d) { return d->id == device; });
    return kAudioNoError;
}

size_t SimAudio::tapCount() const {
    std::lock_guard lock(mutex_);
    return state_->taps.size();
}

size_t SimAudio::aggregateCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(state_->devices.begin(), state_->devices.end(),
                                             [](const auto& d) { return d->aggregate; }));
}

}  // namespace ondrel
