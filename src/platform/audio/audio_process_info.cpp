#include "platform/audio/audio_process_info.h"

#include "platform/audio/audio_properties.h"

namespace ondrel {

bool isProcessSelector(uint32_t selector) {
    switch (selector) {
        case kPropProcessPID:
        case kPropProcessAppID:
        case kPropProcessAppName:
        case kPropProcessBinary:
        case kPropProcessFlatpak:
        case kPropProcessRole:
        case kPropProcessIconName:
        case kPropProcessDevice:
        case kPropProcessRestoreKey:
        case kPropProcessServerIndex:
        case kPropProcessIsRunningOutput:
        case kPropProcessVolume:
        case kPropProcessMute:
            return true;
        default:
            return false;
    }
}

bool readProcessProperty(const AudioProcessInfo& process, uint32_t selector, PropertyValue& value) {
    switch (selector) {
        case kPropProcessPID:
            value = process.pid;
            return true;
        case kPropProcessAppID:
            value = process.appId;
            return true;
        case kPropProcessAppName:
            value = process.appName;
            return true;
        case kPropProcessBinary:
            value = process.binary;
            return true;
        case kPropProcessFlatpak:
            value = process.flatpakId;
            return true;
        case kPropProcessRole:
            value = process.role;
            return true;
        case kPropProcessIconName:
            value = process.iconName;
            return true;
        case kPropProcessDevice:
            value = process.device;
            return true;
        case kPropProcessRestoreKey:
            value = process.restoreKey;
            return true;
        case kPropProcessServerIndex:
            value = process.serverIndex;
            return true;
        case kPropProcessIsRunningOutput:
            value = uint32_t{process.playing ? 1u : 0u};
            return true;
        case kPropProcessVolume:
            value = process.volume;
            return true;
        case kPropProcessMute:
            value = uint32_t{process.muted ? 1u : 0u};
            return true;
        default:
            return false;
    }
}

}  // namespace ondrel
