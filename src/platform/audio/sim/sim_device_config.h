#pragma once
// What a simulated audio device is: its identity, clock, buffers, latencies and volume.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio_properties.h"
#include "platform/audio/property_address.h"

namespace ondrel {

struct SimDeviceConfig {
    std::string uid;
    std::string name;
    uint32_t transport = kTransportVirtual;

    double nominalRateHz = 48000;
    bool rateSettable = false;
    // A written rate takes effect (and its listeners fire) this long after the write.
    double rateChangeDelaySec = 0;
    // The device's true clock runs at nominal × (1 + clockPpm / 1e6); positive is fast.
    double clockPpm = 0;

    uint32_t outputChannels = 2;
    uint32_t inputChannels = 0;
    bool planarBuffers = false;  // one single-channel buffer per channel
    uint32_t bufferFrames = 512;

    // Frames between the moment an output block leaves the IO cycle and the moment it is
    // heard; part of the output time stamps, like the safety offset.
    uint32_t presentationLatencyFrames = 0;
    uint32_t safetyOffsetFrames = 0;     // 'saft', output scope
    uint32_t reportedLatencyFrames = 0;  // 'ltnc', output scope (not in the time stamps)
    uint32_t streamLatencyFrames = 0;    // 'ltnc' of the first output stream
    uint32_t inputLatencyFrames = 0;     // 'ltnc', input scope; in the input time stamps

    // Elements with an output volume scalar ('volm'); empty for a device without volume.
    std::vector<uint32_t> volumeElements = {kElementMain};
    float volumeScalar = 1.0f;
    bool volumeSettable = true;
    bool hasDecibels = true;  // 'vold' and 'v2db'

    // Each host time in the IO proc's time stamps is moved by up to ± this much
    // (deterministic for a given seed); the IO cycles themselves stay exact.
    double timestampJitterSec = 0;
    uint64_t jitterSeed = 1;

    // The input hears what output IO procs play into this device, as a sink's monitor does
    // (added to the signal), with the output's presentation delay. Such an input is a monitor:
    // it is never the default input.
    bool loopbackInput = false;

    static SimDeviceConfig output(std::string uid, std::string name, double rateHz = 48000);
    // The capture driver: UID "Ondrel_UID", name "Ondrel", 48 kHz, 2 channels in and out,
    // rate fixed. Its input streams (and taps on it) hear the device's signal.
    static SimDeviceConfig captureDriver();
    // A microphone: one input channel, no output, no volume. It hears the device's signal.
    static SimDeviceConfig microphone(std::string uid, std::string name);
};

}  // namespace ondrel
