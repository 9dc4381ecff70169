#pragma once
// Plain data types shared by the audio layer and the real-time callbacks: buffer lists,
// time stamps and the IO-proc signature. Nothing here allocates, locks or logs.

#include <cstdint>

#include "platform/clock/host_clock.h"

namespace ondrel {

using AudioObjectId = uint32_t;
inline constexpr AudioObjectId kAudioObjectUnknown = 0;
inline constexpr AudioObjectId kAudioObjectSystem = 1;

// One buffer of 32-bit float samples; `channels` interleaved channels per frame.
struct AudioBuffer {
    uint32_t channels = 0;
    uint32_t byteSize = 0;
    void* data = nullptr;
};

struct AudioBufferList {
    uint32_t count = 0;
    AudioBuffer* buffers = nullptr;
};

// Flags of AudioTimeStamp::flags.
inline constexpr uint32_t kTimeStampSampleTimeValid = 1u << 0;
inline constexpr uint32_t kTimeStampHostTimeValid = 1u << 1;
// Output time only: the proc may fill fewer frames than the buffers hold (none, even), saying
// how many by lowering the first buffer's byteSize; the layer then queues only those and asks
// for the rest on a later pass. Set by layers whose outputs queue ahead of the device.
inline constexpr uint32_t kTimeStampFewerFramesAllowed = 1u << 2;

struct AudioTimeStamp {
    double sampleTime = 0;  // device frames
    uint64_t hostTime = 0;  // host ticks (see host_clock.h)
    uint32_t flags = 0;
};

// A device callback: (device, now, input data, input time, output data, output time,
// client data) -> status (0 = success). Runs on the device's real-time IO thread.
using AudioDeviceIOProc = int32_t (*)(AudioObjectId device, const AudioTimeStamp* now,
                                      const AudioBufferList* inputData,
                                      const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                                      const AudioTimeStamp* outputTime, void* clientData);

// Status codes of the audio layer (0 = no error).
using AudioStatus = int32_t;
inline constexpr AudioStatus kAudioNoError = 0;

}  // namespace ondrel
