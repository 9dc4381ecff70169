// The engine's output slots: binding, opening on the open queue, committing on the main queue,
// watching rates, closing and giving device volumes back.

#include <algorithm>
#include <cmath>

#include "core/engine/audio_devices.h"
#include "core/engine/engine_core.h"
#include "core/engine/engine_log.h"
#include "core/engine/multi_output_engine.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "platform/dispatch/dispatch.h"
#include "ring_engine/ring_engine.h"

namespace ondrel {

namespace {

constexpr double kRecheckAfterSec = 0.3;

// A device callback started on the open queue and not yet committed. When nobody commits it
// (the open went stale, the engine is gone, or the main queue dropped the item) it is stopped
// and destroyed here, and only then lets go of the callback record it plays from.
struct StartedOutput {
    std::shared_ptr<MultiOutputEngine::Core> core;
    AudioObjectId device = kAudioObjectUnknown;
    IOProcId proc = kNoIOProc;
    bool committed = false;

    ~StartedOutput() {
        if (committed || proc == kNoIOProc) return;
        AudioSystem& system = audioSystem();
        system.stopIOProc(device, proc);
        system.destroyIOProc(device, proc);
    }
};

// Switches off the callback's use of the device's input streams, so that an output callback
// never records (the capture driver has both directions).
void muteInputStreams(AudioSystem& system, AudioObjectId device, IOProcId proc) {
    const auto streams = readProperty<ObjectList>(system, device, {kPropStreams, kScopeInput});
    if (!streams || streams->empty()) return;
    const PropertyAddress usageAddress{kPropStreamUsage, kScopeInput};
    const PropertyValue qualifier{StreamUsage{proc, {}}};
    auto usage = readProperty<StreamUsage>(system, device, usageAddress, &qualifier);
    if (!usage || usage->ioProc != proc) return;
    for (uint32_t& on : usage->streamIsOn) on = 0;
    system.setProperty(device, usageAddress, PropertyValue{*usage});
}

// Capture frames per output frame. The engine resamples to the device's own rate at every
// rate; a device above 96 kHz or below 44.1 kHz would otherwise play at the wrong speed.
double baseRatioFor(double rateHz) {
    return re_base_ratio_for_rate(rateHz);
}

}  // namespace

// ---- public ----

void MultiOutputEngine::setOutputDevice(int slot, std::optional<std::string> uid) {
    if (!validSlot(slot)) return;
    closeOutput(slot);
    if (uid != configuredUIDs_[slot]) re_engine_forget_device_rate(eng_, slot);
    configuredUIDs_[slot] = std::move(uid);
    if (configuredUIDs_[slot] && running_) openOutput(slot);
}

void MultiOutputEngine::handleDeviceListChange() {
    if (!running_) return;
    const std::vector<AudioDevice> present = AudioDevices::all();
    reconcileCapture(present);
    for (int slot = 0; slot < maxOutputs; ++slot) {
        if (!configuredUIDs_[slot]) continue;
        const std::string& uid = *configuredUIDs_[slot];
        const auto found = std::find_if(present.begin(), present.end(),
                                        [&uid](const AudioDevice& d) { return d.uid == uid; });
        const bool busy = outputProcs_[slot] != kNoIOProc || opening_[slot];
        if (busy && found != present.end() && found->id != outputDevices_[slot]) {
            // The device went away and came back before this change was seen: the slot's stream
            // went with the old one.
            closeOutput(slot);
        } else if (busy && found == present.end()) {
            closeOutput(slot);
            continue;
        }
        if (found == present.end() || outputProcs_[slot] != kNoIOProc || opening_[slot]) continue;
        try {
            openOutput(slot);
        } catch (const EngineError&) {
            // Gone again between the listing and the open: the next change tries again.
        }
    }
}

bool MultiOutputEngine::isOpening(int slot) const {
    return validSlot(slot) && opening_[slot];
}

std::optional<std::string> MultiOutputEngine::outputDeviceUID(int slot) const {
    if (!validSlot(slot)) return std::nullopt;
    return configuredUIDs_[slot];
}

AudioObjectId MultiOutputEngine::outputDevice(int slot) const {
    return validSlot(slot) ? outputDevices_[slot] : kAudioObjectUnknown;
}

bool MultiOutputEngine::isOpen(int slot) const {
    return validSlot(slot) && outputProcs_[slot] != kNoIOProc;
}

// ---- opening ----

void MultiOutputEngine::applyRate(int slot, double rateHz) {
    nominalRates_[slot] = rateHz;
    re_engine_set_base_ratio(eng_, slot, baseRatioFor(rateHz));
    re_engine_reset_reader(eng_, slot);
}

void MultiOutputEngine::openOutput(int slot) {
    if (!configuredUIDs_[slot]) return;
    const std::string uid = *configuredUIDs_[slot];
    const std::optional<AudioDevice> found = AudioDevices::find(uid);
    if (!found) throw EngineError::deviceNotFound(uid);
    const AudioObjectId device = found->id;

    AudioSystem& system = audioSystem();
    const auto rate = readProperty<double>(system, device, {kPropNominalRate});
    applyRate(slot, rate && *rate > 0 && std::isfinite(*rate) ? *rate : kReEngineRate);
    hasHardwareVolume_[slot] = !AudioDevices::volumeElements(device).empty();

    // The device's own volume and balance, before the first slot changes it: a device already
    // remembered (another slot holds it, or it went away and came back while sending) keeps
    // what was found first.
    if (hasHardwareVolume_[slot]) deviceVolumes_.remember(uid, AudioDevices::volumeLevels(device));
    heldUIDs_[slot] = uid;
    pushVolume(slot, device);

    const uint64_t token = ++openTokens_[slot];
    opening_[slot] = true;
    outputDevices_[slot] = device;

    const Weak weak = self_;
    openQueue_->async([weak, core = core_, device, slot, token, uid] {
        AudioSystem& system = audioSystem();
        const auto fail = [&](AudioStatus status) {
            mainQueue().async([weak, slot, token, status] {
                if (const auto self = weak.lock()) (*self)->openFailed(slot, token, status);
            });
        };
        IOProcId proc = kNoIOProc;
        AudioStatus status =
            system.createIOProc(device, &re_output_ioproc, core->outputs[slot].get(), proc);
        if (status != kAudioNoError || proc == kNoIOProc) {
            if (proc != kNoIOProc) system.destroyIOProc(device, proc);
            fail(status);
            return;
        }
        muteInputStreams(system, device, proc);
        status = system.startIOProc(device, proc);
        if (status != kAudioNoError) {
            system.destroyIOProc(device, proc);
            fail(status);
            return;
        }
        auto started = std::make_shared<StartedOutput>();
        started->core = core;
        started->device = device;
        started->proc = proc;
        mainQueue().async([weak, started, slot, token, uid] {
            const auto self = weak.lock();
            if (!self) return;  // torn down by `started`
            MultiOutputEngine& engine = **self;
            if (!engine.running_ || engine.openTokens_[slot] != token ||
                engine.configuredUIDs_[slot] != uid) {
                return;  // stale: torn down by `started`, without a word to the model
            }
            engine.opening_[slot] = false;
            started->committed = true;
            engine.commitOpen(slot, started->device, started->proc, token);
        });
    });
}

void MultiOutputEngine::commitOpen(int slot, AudioObjectId device, IOProcId proc, uint64_t token) {
    outputDevices_[slot] = device;
    outputProcs_[slot] = proc;

    const Weak weak = self_;
    auto listener = [weak, slot, device, token](AudioObjectId, const PropertyAddress&) {
        if (const auto self = weak.lock()) (*self)->recheckRate(slot, device, token);
    };
    ListenerId id = kNoListener;
    if (audioSystem().addPropertyListener(device, {kPropNominalRate}, listener, id) ==
        kAudioNoError) {
        rateListeners_[slot] = id;
    }

    // A stream the server ends (its device went and came back, or the server restarted) is
    // opened again, whatever else was seen of it.
    auto ended = [weak, slot, device, token](AudioObjectId, const PropertyAddress&) {
        if (const auto self = weak.lock()) (*self)->reviveSlot(slot, device, token);
    };
    ListenerId runningId = kNoListener;
    if (audioSystem().addPropertyListener(device, {kPropDeviceIsRunning}, ended, runningId) ==
        kAudioNoError) {
        runningListeners_[slot] = runningId;
    }

    // A device may change its rate while it starts, before the listener was there to see it.
    recheckRate(slot, device, token);
    mainQueue().asyncAfter(kRecheckAfterSec, [weak, slot, device, token] {
        if (const auto self = weak.lock()) (*self)->recheckRate(slot, device, token);
    });

    if (auto callback = onSlotStateChanged) callback(slot, true);
}

void MultiOutputEngine::recheckRate(int slot, AudioObjectId device, uint64_t token) {
    if (!running_ || openTokens_[slot] != token || outputDevices_[slot] != device) return;
    const auto rate = readProperty<double>(audioSystem(), device, {kPropNominalRate});
    if (!rate || !(*rate > 0) || !std::isfinite(*rate) || *rate == nominalRates_[slot]) return;
    // The device's callback keeps the rate it was made with: a reader at the new rate would play
    // at the wrong speed, so the slot is opened again at the new one.
    engineLog("output slot " + std::to_string(slot) + " moved to " + engineNumberText(*rate) +
              " Hz, opened again");
    closeOutput(slot);
    try {
        openOutput(slot);
    } catch (const EngineError&) {
        // Gone meanwhile: the device-list change that brings it back opens the slot.
    }
}

void MultiOutputEngine::reviveSlot(int slot, AudioObjectId device, uint64_t token) {
    if (!running_ || openTokens_[slot] != token || outputDevices_[slot] != device ||
        outputProcs_[slot] == kNoIOProc) {
        return;
    }
    const auto on = readProperty<uint32_t>(audioSystem(), device, {kPropDeviceIsRunning});
    if (on && *on != 0) return;
    engineLog("output slot " + std::to_string(slot) + " was ended by the sound server");
    closeOutput(slot);
    try {
        openOutput(slot);
    } catch (const EngineError&) {
        // The device is not back yet: the device-list change that brings it opens the slot.
    }
}

void MultiOutputEngine::openFailed(int slot, uint64_t token, int32_t status) {
    if (openTokens_[slot] != token) return;  // a stale failure
    opening_[slot] = false;
    releaseDevice(slot);
    engineLog("output slot " + std::to_string(slot) +
              " would not start, err=" + std::to_string(status));
    if (auto callback = onSlotFailed) callback(slot, status);
}

// ---- closing ----

void MultiOutputEngine::closeOutput(int slot) {
    ++openTokens_[slot];  // any open in flight is now stale
    opening_[slot] = false;
    AudioSystem& system = audioSystem();
    for (ListenerId* listener : {&rateListeners_[slot], &runningListeners_[slot]}) {
        if (*listener != kNoListener) system.removePropertyListener(*listener);
        *listener = kNoListener;
    }
    const AudioObjectId device = outputDevices_[slot];
    const IOProcId proc = outputProcs_[slot];
    // The callback stops before the device's own volume comes back, so that the last buffers
    // never play at the restored volume.
    if (proc != kNoIOProc) {
        system.stopIOProc(device, proc);
        system.destroyIOProc(device, proc);
        outputProcs_[slot] = kNoIOProc;
    }
    releaseDevice(slot);
    if (proc != kNoIOProc) {
        if (auto callback = onSlotStateChanged) callback(slot, false);
    }
}

void MultiOutputEngine::releaseDevice(int slot) {
    const std::string uid = std::move(heldUIDs_[slot]);
    heldUIDs_[slot].clear();
    hasHardwareVolume_[slot] = false;
    hardwareGains_[slot].reset();
    outputDevices_[slot] = kAudioObjectUnknown;
    if (uid.empty()) return;
    // The last holder gives the volume back.
    if (std::find(heldUIDs_.begin(), heldUIDs_.end(), uid) != heldUIDs_.end()) return;
    putBackDeviceVolume(uid);
}

void MultiOutputEngine::putBackDeviceVolume(const std::string& uid) {
    const DeviceVolumeLevels* levels = deviceVolumes_.find(uid);
    if (!levels) return;
    // A device that went away keeps its entry until it is back and let go again.
    const std::optional<AudioDevice> device = AudioDevices::find(uid);
    if (device && AudioDevices::setVolumeLevels(device->id, *levels)) deviceVolumes_.forget(uid);
}

void MultiOutputEngine::keepDeviceVolumesIn(Defaults& store) {
    deviceVolumes_.keepIn(store);
}

int MultiOutputEngine::putBackDeviceVolumes() {
    int putBack = 0;
    for (const std::string& uid : deviceVolumes_.uids()) {
        if (std::find(heldUIDs_.begin(), heldUIDs_.end(), uid) != heldUIDs_.end()) continue;
        putBackDeviceVolume(uid);
        if (!deviceVolumes_.find(uid)) ++putBack;
    }
    return putBack;
}

}  // namespace ondrel
