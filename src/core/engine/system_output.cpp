#include "core/engine/system_output.h"

#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/property_access.h"

namespace ondrel {

namespace {

std::optional<AudioObjectId> readDevice(uint32_t selector) {
    const auto id = readProperty<uint32_t>(audioSystem(), kAudioObjectSystem, {selector});
    if (!id || *id == kAudioObjectUnknown) return std::nullopt;
    return *id;
}

bool writeDevice(uint32_t selector, AudioObjectId device) {
    return audioSystem().setProperty(kAudioObjectSystem, {selector}, PropertyValue{device}) ==
           kAudioNoError;
}

}  // namespace

std::optional<AudioObjectId> SystemOutput::defaultOutput() {
    return readDevice(kPropDefaultOutput);
}

std::optional<AudioObjectId> SystemOutput::systemOutput() {
    return readDevice(kPropSystemOutput);
}

bool SystemOutput::setDefaultOutput(AudioObjectId device) {
    return writeDevice(kPropDefaultOutput, device);
}

bool SystemOutput::setSystemOutput(AudioObjectId device) {
    return writeDevice(kPropSystemOutput, device);
}

}  // namespace ondrel
