#pragma once
// The inside of SimAudio, shared by its property side (sim_audio.cpp) and its IO side
// (sim_io.cpp). Guarded by SimAudio's lock.

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/audio/sim/sim_audio.h"

namespace ondrel {

struct SimAudio::State {
    struct Proc {
        IOProcId id = kNoIOProc;
        AudioObjectId device = kAudioObjectUnknown;
        AudioDeviceIOProc fn = nullptr;
        void* clientData = nullptr;
        bool running = false;
        bool input = false;  // the direction chosen at start
        std::vector<uint32_t> inputOn, outputOn;
        std::vector<float> samples;  // frames × channels of the chosen direction
        std::vector<AudioBuffer> buffers;
        AudioBufferList list;
        // Procs of an aggregate with a sub-device run both ways: its input streams here, the
        // sub-device's output above.
        bool duplex = false;
        std::vector<float> inSamples;
        std::vector<AudioBuffer> inBuffers;
        AudioBufferList inList;
    };

    struct Device {
        AudioObjectId id = kAudioObjectUnknown;
        SimDeviceConfig config;
        AudioObjectId outputStream = kAudioObjectUnknown;
        AudioObjectId inputStream = kAudioObjectUnknown;
        std::map<uint32_t, float> volumes;  // by element
        bool aggregate = false;
        AudioObjectId tap = kAudioObjectUnknown;          // aggregates: the tap they carry
        AudioObjectId clockDevice = kAudioObjectUnknown;  // aggregates: whose clock they follow
        // Aggregates with a sub-device: it, whose cycles also run the aggregate's procs.
        AudioObjectId subDevice = kAudioObjectUnknown;
        std::string aggregateName;

        double pendingRateHz = 0;
        double pendingRateAtSec = -1;  // < 0: no rate change pending

        // IO cycle k of the current run happens at runStartSec + k × bufferFrames / trueRate,
        // with device sample time runStartSample + k × bufferFrames.
        bool ioRunning = false;
        double runStartSec = 0;
        double runStartSample = 0;
        uint64_t cycleIndex = 0;
        uint64_t cycles = 0;
        uint64_t jitterState = 0;

        Signal signal;
        OutputObserver observer;
        // What output procs played, for a loopback input: blocks by the absolute frame
        // (presentation host seconds × rate) of their first frame, interleaved.
        struct PlayedBlock {
            int64_t firstFrame = 0;
            std::vector<float> samples;
        };
        std::deque<PlayedBlock> played;
        std::vector<float> mix, signalScratch;
        AudioStatus createFault = kAudioNoError;
        AudioStatus startFault = kAudioNoError;
    };

    struct Stream {
        AudioObjectId device = kAudioObjectUnknown;
        bool input = false;
    };

    std::vector<std::unique_ptr<Device>> devices;  // listed ones in 'dev#' order, then aggregates
    std::map<AudioObjectId, Stream> streams;
    std::map<IOProcId, std::unique_ptr<Proc>> procs;
    std::map<AudioObjectId, TapDescription> taps;
    std::vector<std::pair<AudioObjectId, AudioProcessInfo>> processes;  // in 'prs#' order
    std::map<std::string, float> rememberedVolumes;                     // by restore key
    std::map<AudioObjectId, Signal> processSignals;
    std::vector<float> processScratch;
    bool processTapsSilent = false;

    AudioObjectId defaultOutput = kAudioObjectUnknown;
    AudioObjectId systemOutput = kAudioObjectUnknown;
    bool systemOutputWritten = false;
    AudioObjectId defaultInput = kAudioObjectUnknown;

    std::map<std::pair<AudioObjectId, uint32_t>, AudioStatus> propertyFaults;
    AudioStatus tapFault = kAudioNoError;
    AudioStatus aggregateFault = kAudioNoError;
    bool aggregatesStalled = false;

    AudioObjectId nextObjectId = 2;  // 1 is the system object
    IOProcId nextProcId = 1;

    Device* device(AudioObjectId id);
    AudioProcessInfo* process(AudioObjectId id);
    Device* listedDevice(AudioObjectId id);
    // The device whose clock drives `device` (itself, or an aggregate's clock device).
    Device* clockOf(Device& device);
    double trueRateHz(Device& device);
    double nominalRateHz(Device& device);
    uint32_t channels(Device& device, bool input);
    // The input or output streams of a device, in 'stm#' order.
    std::vector<AudioObjectId> streamsOf(Device& device, bool input);
    // Whether the device's IO cycles run: its own procs, or an aggregate riding on it.
    bool cycling(Device& device);
    // Whether a running aggregate reads a tap that mutes the process.
    bool processMuted(AudioObjectId process);
    AudioObjectId firstOutputDevice() const;
    // The first listed device whose input is not a monitor (0: none).
    AudioObjectId firstMicrophone() const;
};

}  // namespace ondrel
