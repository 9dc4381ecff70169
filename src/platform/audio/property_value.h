#pragma once
// The typed values of audio properties. Every property has one value type (listed in
// audio_properties.h); reads give that type and writes must use it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio/types.h"

namespace ondrel {

// Identifies an IO proc on its device; 0 is none.
using IOProcId = uint64_t;
inline constexpr IOProcId kNoIOProc = 0;

// The format a stream offers its IO procs: 32-bit float samples.
struct StreamFormat {
    double sampleRate = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 32;

    friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

// Which of a device's streams (of one scope) an IO proc uses: one flag per stream, in the
// order of 'stm#'. Every stream is on until switched off.
struct StreamUsage {
    IOProcId ioProc = kNoIOProc;
    std::vector<uint32_t> streamIsOn;

    friend bool operator==(const StreamUsage&, const StreamUsage&) = default;
};

// A process tap: listens to one output stream of a device, leaving out some processes; or, when
// `processes` is not empty, to those processes alone, mixed down to stereo wherever they play.
struct TapDescription {
    std::string name;
    std::string uuid;  // chosen by the caller; aggregate devices name the tap by it
    std::string deviceUID;
    uint32_t stream = 0;
    std::vector<AudioObjectId> excludedProcesses;
    std::vector<AudioObjectId> processes;  // a stereo mixdown of these (deviceUID unused)
    bool isPrivate = true;
    // false: the device keeps playing what the tap hears; true: the tapped sound is silent at
    // its usual output while an aggregate device that carries the tap runs.
    bool mutesSource = false;

    friend bool operator==(const TapDescription&, const TapDescription&) = default;
};

// What the sound server remembers for one restore key (the volume the next stream of the key
// starts at): linear 0...1, and whether it starts muted (none: as the entry says now).
struct RememberedVolume {
    std::string key;
    float volume = 1;
    std::optional<bool> muted{};

    friend bool operator==(const RememberedVolume&, const RememberedVolume&) = default;
};

using ObjectList = std::vector<AudioObjectId>;

// The value of a property: empty (monostate) before a read.
using PropertyValue = std::variant<std::monostate, uint32_t, double, float, std::string, ObjectList,
                                   StreamFormat, StreamUsage, TapDescription, RememberedVolume>;

}  // namespace ondrel
