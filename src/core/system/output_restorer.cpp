#include "core/system/output_restorer.h"

#include <vector>

#include "core/engine/audio_devices.h"
#include "core/engine/multi_output_engine.h"
#include "core/engine/system_output.h"
#include "core/settings/settings.h"
#include "platform/audio/audio_status.h"

namespace ondrel {

namespace {

std::optional<std::string> uidOf(const std::vector<AudioDevice>& devices,
                                 std::optional<AudioObjectId> id) {
    if (!id) return std::nullopt;
    for (const AudioDevice& device : devices) {
        if (device.id == *id) return device.uid;
    }
    return std::nullopt;
}

}  // namespace

std::optional<AudioDevice> OutputRestorer::usable(const std::optional<std::string>& uid) {
    if (!uid) return std::nullopt;
    std::optional<AudioDevice> device = AudioDevices::find(*uid);
    if (!device || AudioDevices::isCaptureDevice(*device)) return std::nullopt;
    return device;
}

std::optional<AudioDevice> OutputRestorer::firstRealOutput() {
    for (const AudioDevice& device : AudioDevices::outputs()) {
        if (!AudioDevices::isCaptureDevice(device)) return device;
    }
    return std::nullopt;
}

void OutputRestorer::switchToBlackHole() {
    const std::optional<AudioDevice> driver = AudioDevices::captureDevice();
    if (!driver) throw MultiOutputEngine::EngineError::blackHoleMissing();

    const std::vector<AudioDevice> devices = AudioDevices::all();
    savedDefaultUID_ = uidOf(devices, SystemOutput::defaultOutput());
    savedSystemUID_ = uidOf(devices, SystemOutput::systemOutput());

    if (savedDefaultUID_ && *savedDefaultUID_ == driver->uid) {
        // Already on the driver (a crash while sending): find the device the user had before.
        if (auto pending = usable(settings_.pendingRestoreUID())) {
            savedDefaultUID_ = pending->uid;
        } else if (auto last = usable(settings_.lastOutputUID())) {
            savedDefaultUID_ = last->uid;
        } else if (auto first = firstRealOutput()) {
            savedDefaultUID_ = first->uid;
        } else {
            savedDefaultUID_.reset();
        }
    }
    if (savedSystemUID_ && *savedSystemUID_ == driver->uid) savedSystemUID_ = savedDefaultUID_;

    if (savedDefaultUID_) {
        settings_.setPendingRestoreUID(savedDefaultUID_);
        settings_.setLastOutputUID(savedDefaultUID_);
        if (auto device = AudioDevices::find(*savedDefaultUID_)) {
            if (auto volume = AudioDevices::volume(device->id)) {
                AudioDevices::setVolume(driver->id, *volume);
            }
        }
    }

    // Without the default output on the driver nothing would reach the capture: that is a
    // failed start, not a quiet one.
    if (!SystemOutput::setDefaultOutput(driver->id)) {
        throw MultiOutputEngine::EngineError::coreAudio(kAudioErrorUnspecified);
    }
    SystemOutput::setSystemOutput(driver->id);
}

bool OutputRestorer::switchBackToBlackHole() {
    const std::optional<AudioDevice> driver = AudioDevices::captureDevice();
    if (!driver) return false;
    const bool switched =
        SystemOutput::defaultOutput() == driver->id || SystemOutput::setDefaultOutput(driver->id);
    SystemOutput::setSystemOutput(driver->id);
    return switched;
}

void OutputRestorer::restore() {
    bool defaultBack = false;
    if (savedDefaultUID_) {
        if (auto device = AudioDevices::find(*savedDefaultUID_)) {
            if (auto driver = AudioDevices::blackHole()) {
                if (auto volume = AudioDevices::volume(driver->id)) {
                    AudioDevices::setVolume(device->id, *volume);
                }
            }
            defaultBack = SystemOutput::setDefaultOutput(device->id);
        }
    }
    if (savedSystemUID_) {
        if (auto device = AudioDevices::find(*savedSystemUID_)) {
            SystemOutput::setSystemOutput(device->id);
        }
    }
    savedDefaultUID_.reset();
    savedSystemUID_.reset();
    if (defaultBack) settings_.setPendingRestoreUID(std::nullopt);
}

std::optional<std::string> OutputRestorer::handBackIfStranded() {
    const std::optional<AudioDevice> driver = AudioDevices::captureDevice();
    if (!driver) return std::nullopt;
    const std::optional<AudioObjectId> current = SystemOutput::defaultOutput();
    if (!current || *current != driver->id) return std::nullopt;

    // A pending restore that names a capture device would hand the output straight back to the
    // driver; the first real output takes its place.
    std::optional<AudioDevice> target = usable(settings_.pendingRestoreUID());
    if (!target) target = firstRealOutput();
    if (!target) return std::nullopt;

    SystemOutput::setDefaultOutput(target->id);
    SystemOutput::setSystemOutput(target->id);
    settings_.setPendingRestoreUID(std::nullopt);
    savedDefaultUID_.reset();
    savedSystemUID_.reset();
    return target->name;
}

}  // namespace ondrel
