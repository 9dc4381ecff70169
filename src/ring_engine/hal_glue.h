#pragma once
// The device callbacks that connect the ring engine to the audio layer: the capture callback
// feeds the ring and the capture clock, each output callback fills its device's buffer from its
// slot. Both run on the device's real-time IO thread and never allocate, lock, log or make
// system calls; their client records are written before installation and not changed after.

#include <cstdint>

#include "platform/audio/types.h"
#include "ring_engine/ring_engine_types.h"

namespace ondrel {

// Frames a callback handles per buffer (the length of its scratch).
inline constexpr uint32_t kReCallbackFrames = 4096;

// Client data of re_input_ioproc; owned by the engine object, read by the capture IO thread.
struct re_input_ctx {
    re_engine* eng = nullptr;
    float scratch[kReCallbackFrames * 2] = {};  // interleaved stereo
};

// Client data of re_output_ioproc; owned by the engine object, read by one device's IO thread.
struct re_output_ctx {
    re_engine* eng = nullptr;
    int32_t slot = 0;
    double next_sample_time = -1.0;  // the device's sample time after the last render; -1: none
    float scratch[kReCallbackFrames * 2] = {};  // interleaved stereo
};

// AudioDeviceIOProc: client data = re_input_ctx. Always returns 0.
int32_t re_input_ioproc(AudioObjectId device, const AudioTimeStamp* now,
                        const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                        AudioBufferList* outputData, const AudioTimeStamp* outputTime,
                        void* clientData);

// AudioDeviceIOProc: client data = re_output_ctx. Always returns 0.
int32_t re_output_ioproc(AudioObjectId device, const AudioTimeStamp* now,
                         const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                         AudioBufferList* outputData, const AudioTimeStamp* outputTime,
                         void* clientData);

}  // namespace ondrel
