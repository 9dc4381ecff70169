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
    // Where the stream's frame 0 meets the sink (playback) or left the source (record), in host
    // ns, by each of the server's last timing reports. Playback stamps follow their median and
    // record stamps their earliest, so a stray report does not move them; a step (an underrun)
    // is followed once two reports agree on it.
    static constexpr int kReports = 7;
    std::array<int64_t, kReports> frameZeroNs{};
    int reportCount = 0;
    bool stepCandidate = false;  // the last report was far from the others
    int64_t stepZeroNs = 0;
    int64_t lastReportUs = 0;  // the newest report's own time stamp, to tell a new one apart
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

    // The host time of the next frame handed over (`sampleTime`, counted from the stream's
    // start): by the server's timing reports once one has come for the stream's current
    // indexes, else by the stream's interpolated latency now. False while it has no timing yet.
    bool frameTime(pa_stream* stream, uint64_t nowTicks, uint64_t& ticks);

    static void onWrite(pa_stream* stream, size_t bytes, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    static void onXrun(pa_stream* stream, void* self);
    // The first timing information has arrived: serve what waited for it.
    static void onTiming(pa_stream* stream, void* self);
};

}  // namespace ondrel
