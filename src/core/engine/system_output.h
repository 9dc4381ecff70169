#pragma once
// The system's two output choices: the default output (where applications play; on Linux the
// default sink) and the system output (where alert sounds play). Any thread.

#include <optional>

#include "platform/audio/types.h"

namespace ondrel {

struct SystemOutput {
    // None when the read fails or names no device.
    static std::optional<AudioObjectId> defaultOutput();
    static std::optional<AudioObjectId> systemOutput();
    // True when the audio layer accepted the write.
    static bool setDefaultOutput(AudioObjectId device);
    static bool setSystemOutput(AudioObjectId device);
};

}  // namespace ondrel
