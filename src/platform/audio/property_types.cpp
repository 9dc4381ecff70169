#include "platform/audio/property_types.h"

#include "platform/audio/audio_properties.h"

namespace ondrel {

bool valueHasPropertyType(uint32_t selector, const PropertyValue& value) {
    switch (selector) {
        case kPropDefaultOutput:
        case kPropSystemOutput:
        case kPropDefaultInput:
        case kPropTransportType:
        case kPropIsAlive:
        case kPropDeviceIsRunning:
        case kPropBufferFrames:
        case kPropLatency:
        case kPropSafetyOffset:
        case kPropProcessPID:
        case kPropProcessServerIndex:
        case kPropProcessIsRunningOutput:
        case kPropProcessDevice:
        case kPropProcessMute:
            return std::holds_alternative<uint32_t>(value);
        case kPropNominalRate:
            return std::holds_alternative<double>(value);
        case kPropVolumeScalar:
        case kPropVolumeDecibels:
        case kPropVolumeScalarToDecibels:
        case kPropProcessVolume:
            return std::holds_alternative<float>(value);
        case kPropDeviceUID:
        case kPropName:
        case kPropTapUID:
        case kPropProcessAppID:
        case kPropProcessAppName:
        case kPropProcessBinary:
        case kPropProcessFlatpak:
        case kPropProcessRole:
        case kPropProcessIconName:
        case kPropProcessRestoreKey:
            return std::holds_alternative<std::string>(value);
        case kPropRememberedVolume:
            return std::holds_alternative<RememberedVolume>(value);
        case kPropDevices:
        case kPropStreams:
        case kPropProcessList:
            return std::holds_alternative<ObjectList>(value);
        case kPropStreamFormat:
            return std::holds_alternative<StreamFormat>(value);
        case kPropStreamUsage:
            return std::holds_alternative<StreamUsage>(value);
        case kPropTapDescription:
            return std::holds_alternative<TapDescription>(value);
        default:
            return false;
    }
}

}  // namespace ondrel
