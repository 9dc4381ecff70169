// The engine's slot controls (delay, volume, mute, mix, test sound, equalisers), the master
// gain that follows the system volume, and the meters.

#include <algorithm>
#include <cmath>

#include "core/engine/audio_devices.h"
#include "core/engine/engine_eq.h"
#include "core/engine/mac_volume_curve.h"
#include "core/engine/multi_output_engine.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_system.h"
#include "ring_engine/ring_engine.h"

namespace ondrel {

namespace {

constexpr double kMaxDelayMs = 10'000.0;
constexpr float kMasterGainStep = 0.0001f;

float mixCoefficient(float value) {
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 2.0f);
}

}  // namespace

// ---- setters ----

void MultiOutputEngine::setDelayMs(int slot, double delayMs) {
    if (!validSlot(slot) || std::isnan(delayMs)) return;
    re_engine_set_delay_covers_late(eng_, slot, false);
    re_engine_set_delay_ms(eng_, slot, std::clamp(delayMs, 0.0, kMaxDelayMs));
}

void MultiOutputEngine::setPlannedDelayMs(int slot, double delayMs, double lateMs) {
    if (!validSlot(slot) || std::isnan(delayMs) || std::isnan(lateMs)) return;
    re_engine_set_delay_covers_late(eng_, slot, true);
    re_engine_set_delay_ms(eng_, slot,
                           std::clamp(delayMs + std::max(lateMs, 0.0), 0.0, kMaxDelayMs));
}

void MultiOutputEngine::setVolume(int slot, double volume) {
    if (!validSlot(slot) || std::isnan(volume)) return;
    volumes_[slot] = std::clamp(volume, 0.0, 1.0);
    pushVolume(slot);
}

void MultiOutputEngine::setMuted(int slot, bool muted) {
    if (!validSlot(slot)) return;
    mutes_[slot] = muted;
    pushVolume(slot);
}

void MultiOutputEngine::setMasterVolume(double volume) {
    if (std::isnan(volume)) return;
    appMasterGain_ = static_cast<float>(std::clamp(volume, 0.0, 1.0));
    for (int slot = 0; slot < maxOutputs; ++slot) pushVolume(slot);
}

void MultiOutputEngine::setMix(int slot, float ll, float rl, float lr, float rr) {
    if (!validSlot(slot)) return;
    re_engine_set_mix(eng_, slot, mixCoefficient(ll), mixCoefficient(rl), mixCoefficient(lr),
                      mixCoefficient(rr));
}

void MultiOutputEngine::setTestGain(int slot, float gain) {
    if (!validSlot(slot)) return;
    re_engine_set_test_gain(eng_, slot, mixCoefficient(gain));
}

void MultiOutputEngine::setEQ(int slot, const EQSettings& eq) {
    if (validSlot(slot)) pushSlotEQ(eng_, slot, eq);
}

void MultiOutputEngine::setMasterEQ(const EQSettings& eq) {
    pushMasterEQ(eng_, eq);
}

// ---- meters and getters ----

bool MultiOutputEngine::takeEQClip(int slot) {
    return validSlot(slot) && re_engine_take_eq_clip(eng_, slot);
}

bool MultiOutputEngine::takeMasterEQClip() {
    return re_engine_take_master_eq_clip(eng_);
}

std::pair<float, float> MultiOutputEngine::takePeak(int slot) {
    if (!validSlot(slot)) return {0.0f, 0.0f};
    float left = 0, right = 0;
    re_engine_take_peak(eng_, slot, &left, &right);
    const float gain = deviceGain(slot);
    return {left * gain, right * gain};
}

float MultiOutputEngine::rowGain(int slot) const {
    if (!validSlot(slot)) return 0.0f;
    if (hasHardwareVolume_[slot] && outputDevices_[slot] != kAudioObjectUnknown) {
        return deviceGain(slot);
    }
    return static_cast<float>(volumes_[slot]);
}

double MultiOutputEngine::volume(int slot) const {
    return validSlot(slot) ? volumes_[slot] : 0.0;
}

bool MultiOutputEngine::isMuted(int slot) const {
    return validSlot(slot) && mutes_[slot];
}

bool MultiOutputEngine::hasHardwareVolume(int slot) const {
    return validSlot(slot) && hasHardwareVolume_[slot];
}

std::optional<float> MultiOutputEngine::savedDeviceVolume(int slot) const {
    if (!validSlot(slot) || heldUIDs_[slot].empty()) return std::nullopt;
    const DeviceVolumeLevels* levels = deviceVolumes_.find(heldUIDs_[slot]);
    if (!levels || levels->empty()) return std::nullopt;
    return levels->front().scalar;
}

float MultiOutputEngine::softwareGain(int slot) const {
    return validSlot(slot) ? softwareGains_[slot] : 0.0f;
}

// A hardware-volume slot's meter includes the device's own volume.
float MultiOutputEngine::deviceGain(int slot) const {
    if (!hasHardwareVolume_[slot] || outputDevices_[slot] == kAudioObjectUnknown) return 1.0f;
    if (hardwareGains_[slot]) return hardwareGains_[slot]->gain;
    return static_cast<float>(volumes_[slot]);
}

// ---- pushing gains ----

void MultiOutputEngine::pushVolume(int slot) {
    pushVolume(slot, outputDevices_[slot]);
}

void MultiOutputEngine::pushVolume(int slot, AudioObjectId device) {
    const auto volume = static_cast<float>(volumes_[slot]);
    float gain = 0.0f;
    if (hasHardwareVolume_[slot] && device != kAudioObjectUnknown) {
        // The device applies the slot's volume itself; it is written on every push.
        AudioDevices::setVolume(device, volume);
        auto& cached = hardwareGains_[slot];
        if (!cached || cached->device != device || cached->volume != volumes_[slot]) {
            const float linear = AudioDevices::volumeLinear(device).value_or(volume);
            cached = HardwareGain{device, volumes_[slot], linear};
        }
        gain = mutes_[slot] ? 0.0f : masterGain_ * appMasterGain_;
    } else {
        gain = mutes_[slot] ? 0.0f : masterGain_ * volume * appMasterGain_;
    }
    softwareGains_[slot] = gain;
    re_engine_set_gain(eng_, slot, gain);
}

// ---- the master gain ----

void MultiOutputEngine::watchMasterVolume(AudioObjectId driver) {
    inputSourceDevice_ = driver;
    refreshMasterGain();
    const Weak weak = self_;
    for (uint32_t element : AudioDevices::volumeElements(driver)) {
        auto listener = [weak](AudioObjectId, const PropertyAddress&) {
            const auto self = weak.lock();
            if (self && (*self)->running_) (*self)->refreshMasterGain();
        };
        ListenerId id = kNoListener;
        if (audioSystem().addPropertyListener(driver, {kPropVolumeScalar, kScopeOutput, element},
                                              listener, id) == kAudioNoError) {
            masterVolumeListeners_.push_back({element, id});
        }
    }
}

void MultiOutputEngine::unwatchMasterVolume() {
    for (const VolumeListener& entry : masterVolumeListeners_) {
        audioSystem().removePropertyListener(entry.listener);
    }
    masterVolumeListeners_.clear();
    masterGain_ = 1.0f;
}

void MultiOutputEngine::refreshMasterGain() {
    const std::optional<float> scalar = AudioDevices::volume(inputSourceDevice_);
    if (!scalar) return;
    // The driver's input carries the sound after the driver's own volume (on PulseAudio and
    // PipeWire the sink's monitor does); the tap hears it before.
    const float driverGain = AudioDevices::volumeLinear(inputSourceDevice_).value_or(1.0f);
    const float gain =
        MacVolumeCurve::masterGain(*scalar, captureKind_ == CaptureKind::tap, driverGain);
    if (!(std::fabs(gain - masterGain_) > kMasterGainStep)) return;
    masterGain_ = gain;
    for (int slot = 0; slot < maxOutputs; ++slot) pushVolume(slot);
}

}  // namespace ondrel
