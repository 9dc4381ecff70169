#pragma once
// One per-app mix: a small state block and the device callback that copies a tapped stereo (or
// mono) stream into an output's left and right channels at a ramped gain, counting the cycles it
// ran and the cycles in which it heard sound. Independent of the ring engine: one block per mix,
// no globals.
//
// Threads: the owner creates, routes and destroys the block; re_app_mix_set_gain may come from
// any thread while the block lives; re_app_mix_ioproc runs on the device's real-time IO thread
// and never allocates, locks, logs or makes system calls.

#include <cstdint>

#include "platform/audio/types.h"

namespace ondrel {

struct re_app_mix;

// A zero-filled block playing at `gain` from its first frame; null when allocation fails. Until
// a route is set it plays silence (its source names no input buffer).
re_app_mix* re_app_mix_create(float gain);
// Null is allowed. Only after the callback has been stopped and removed.
void re_app_mix_destroy(re_app_mix* mix);
// Any thread: the gain the callback ramps toward (1/240 per frame), from its next cycle.
void re_app_mix_set_gain(re_app_mix* mix, float gain);
// Once, before the callback is registered: the input buffer of the tapped stream and the
// (buffer, channel) of the left and right destinations.
void re_app_mix_set_route(re_app_mix* mix, uint32_t sourceBuffer, uint32_t leftBuffer,
                          uint32_t leftChannel, uint32_t rightBuffer, uint32_t rightChannel);
// Any thread: cycles run, and cycles whose input held a non-zero sample (both wrap).
uint32_t re_app_mix_blocks(const re_app_mix* mix);
uint32_t re_app_mix_heard(const re_app_mix* mix);

// AudioDeviceIOProc: client data = re_app_mix. Always returns 0.
int32_t re_app_mix_ioproc(AudioObjectId device, const AudioTimeStamp* now,
                          const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                          AudioBufferList* outputData, const AudioTimeStamp* outputTime,
                          void* clientData);

}  // namespace ondrel
