#pragma once
// One IO proc's native PipeWire stream: a playback stream on a sink, or a capture stream on a
// source or a sink's monitor. The graph calls it once a cycle on its real-time data thread;
// each block handed to the IO proc carries the time its first frame is heard (playback) or
// left the device (capture), from the graph clock the stream reports for that cycle. An
// output is asked for the whole block the graph wants (the graph plays it a fixed delay
// later), an input gets what the device gave in the cycle, in blocks of at most
// kMaxBlockFrames.
//
// Threads: made and destroyed with the PipeWireLoop's lock free (taken here); the process
// callback never allocates, locks, logs or makes a system call; the end of a stream the server
// ended is told on the loop's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_status.h"
#include "platform/audio/linux/pulse_tap_gain.h"
#include "platform/audio/linux/tap_gain_mailbox.h"
#include "platform/audio/types.h"

struct pw_stream;

namespace ondrel {

class PipeWireLoop;
struct PipeWireCycle;

class PipeWireStream {
  public:
    static constexpr uint32_t kMaxBlockFrames = 4096;
    static constexpr uint32_t kMaxChannels = 32;  // as many as a PulseAudio device has at most

    struct Setup {
        bool input = false;
        std::string target;    // the node's name: a sink, a source, or the sink monitored
        bool monitor = false;  // input: record what the target sink plays
        std::string name;      // the stream's own name, as the server lists it
        uint32_t rateHz = 0;
        uint32_t channels = 0;
        std::vector<uint32_t> positions;  // PipeWire channel positions; empty: unpositioned
        AudioObjectId device = kAudioObjectUnknown;
        AudioDeviceIOProc fn = nullptr;
        void* clientData = nullptr;
        // Input: a gain per channel applied before the proc sees the frames (a tap undoing its
        // sink's volume), the newest posted before the start taken on at once, each later one
        // from the frame where the recorded sound changes; null: none.
        const TapGainMailbox* gains = nullptr;
        // Told once, on the loop's thread, when the server ends a running stream.
        void (*onEnded)(void* owner) = nullptr;
        void* owner = nullptr;
    };

    // Connects and waits (up to `timeoutSec`) until the server has linked the stream to its
    // target. Null with `status` set when it could not.
    static std::unique_ptr<PipeWireStream> start(PipeWireLoop& loop, Setup setup, double timeoutSec,
                                                 AudioStatus& status);
    ~PipeWireStream();  // disconnects; the IO proc is never called again afterwards
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // The server ended the stream (its device went away, or the server did).
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    // Cycles the stream could not be served in (no free buffer, or nothing to hand over).
    uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }
    PipeWireLoop& loop() const { return loop_; }
    // Frames handed to or taken from the IO proc since the start.
    uint64_t frames() const { return framesDone_.load(std::memory_order_relaxed); }
    // The graph the stream last ran in: its clock's rate (Hz) and its period (ticks), each 0
    // until the graph has run the stream (the period: two cycles in a row).
    uint32_t graphRateHz() const { return graphRateHz_.load(std::memory_order_relaxed); }
    uint32_t graphPeriodTicks() const { return graphPeriodTicks_.load(std::memory_order_relaxed); }

  private:
    explicit PipeWireStream(PipeWireLoop& loop, Setup setup);
    struct Events;

    static void onProcess(void* self);
    static void onStateChanged(void* self, int oldState, int state, const char* error);
    void processOutput();
    void processInput();
    // A stream at another rate than the graph's: its resampler takes its first frames to fill
    // its history, which the first cycle's report does not count, so that block's stamps
    // would stand a few frames off all later ones. True (once) for that cycle, whose block
    // is then played silent (output) or left out (input).
    bool firstResampledCycle(const PipeWireCycle& cycle);
    void noteGraphClock(const PipeWireCycle& cycle);
    // Moves the sample time on by the frames the graph played without this output, as its
    // cycle's heard time shows them.
    void followGraphSkips(int64_t heardNs, uint64_t frames);

    PipeWireLoop& loop_;
    Setup setup_;
    pw_stream* stream_ = nullptr;
    std::unique_ptr<Events> events_;
    size_t frameBytes_ = 0;
    // Loop thread and the starting thread, under the loop's lock.
    int state_ = 0;
    bool linked_ = false;
    bool stopping_ = false;
    std::atomic<bool> ended_{false};
    // Data thread only.
    double sampleTime_ = 0;
    int64_t nextHeardNs_ = 0;  // where the next block would be heard after the last one
    int skipCycles_ = 0;       // cycles in a row heard a block or more after that
    bool resamplerPrimed_ = false;
    uint64_t lastTicks_ = 0, lastStepTicks_ = 0;
    std::vector<float> block_;  // kMaxBlockFrames × channels: an input's frames with gains
    PulseTapGain tapGain_;
    uint32_t gainsSeen_ = 0;
    // Hands a newly posted letter's gains to the tap gain, once a cycle of `cycleFrames`.
    void takeNewGains(uint64_t cycleFrames);
    AudioBuffer buffer_{};
    AudioBufferList list_{};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<uint64_t> framesDone_{0};
    std::atomic<uint32_t> graphRateHz_{0};
    std::atomic<uint32_t> graphPeriodTicks_{0};
};

}  // namespace ondrel
