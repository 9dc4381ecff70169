#pragma once
// One IO proc on the sound server: its stream and the stream callbacks that call it. The
// callbacks run on the server's thread with its lock held; they use only the memory prepared
// here and never allocate, lock, log or wait.

#include <pulse/pulseaudio.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/audio/audio_system.h"

namespace ondrel {

struct PulseIOProc {
    // No block handed to an IO proc is longer than this.
    static constexpr uint32_t kMaxBlockFrames = 4096;

    IOProcId id = kNoIOProc;
    AudioObjectId device = kAudioObjectUnknown;
    AudioDeviceIOProc fn = nullptr;
    void* clientData = nullptr;
    std::vector<uint32_t> inputOn, outputOn;

    // Set at start (under the server lock).
    bool input = false;
    pa_stream* stream = nullptr;
    pa_threaded_mainloop* mainloop = nullptr;
    bool running = false;  // false again once the stream fails (its sink went away)
    uint32_t rateHz = 0;
    uint32_t channels = 0;
    double sampleTime = 0;
    uint64_t xruns = 0;
    // Input from a tap: each channel is multiplied by its gain (undoing the sink's volume).
    bool compensateVolume = false;
    std::array<float, PA_CHANNELS_MAX> channelGain{};

    std::vector<float> block;  // kMaxBlockFrames × channels, interleaved
    AudioBuffer buffer{};
    AudioBufferList list{};

    // Sizes the block for a stream format (not on the audio path).
    void prepare(uint32_t rate, uint32_t channelCount);
    // Installs the callbacks on `stream` (and removes them when `stream` is null).
    void attach(pa_stream* newStream);

    static void onWrite(pa_stream* stream, size_t bytes, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    static void onXrun(pa_stream* stream, void* self);
    // The first timing information has arrived: serve what waited for it.
    static void onTiming(pa_stream* stream, void* self);
};

}  // namespace ondrel
