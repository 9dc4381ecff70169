#pragma once
// The pump every network output runs. On its own thread it renders one block of the output's
// slot, makes it 16-bit little-endian stereo PCM (samples that are not finite become silence;
// the rest are limited to full scale and dithered), hands it to the output's sink, and waits
// for the block's deadline. Deadlines are absolute (start + blocks × block length on the
// injected clock), so late wake-ups never add up; a pump more than `stallResetSec` behind
// restarts its schedule from now and says so to the sink, instead of bursting to catch up.
// A sender supplies only its sink: the packing and sending of each block. A pump on the real
// clock runs at real-time priority where the system grants it.
//
// Threads: start() and stop() from the owner's thread; the render, the sink and the trace run
// on the pump thread, which holds the render and the sink until it ends, so a pump that
// outlives its object (a bounded stop) still has them. One scheme for every output: stop()
// asks the pump to end within one block and waits for its thread, for as long as the owner
// allows. The destructor stops a pump its owner has not stopped, waiting without limit
// (except on the pump thread itself).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/netout/network_render.h"
#include "platform/clock/clock.h"

namespace ondrel {

class NetworkPump {
  public:
    static constexpr uint64_t ditherSeed = 0x9E3779B97F4A7C15ull;
    static constexpr double stallResetSec = 0.5;
    static constexpr int traceBlocks = 200;  // the trace's level covers this many blocks
    static constexpr size_t stackBytes = 512 * 1024;
    // Pumps paced by the real clock ask for real-time scheduling at this priority: a low one,
    // below the sound server's own threads where it has real time too (PulseAudio's are at 5
    // unless set otherwise), since a receiver buffers what a pump sends.
    static constexpr int32_t realtimePriority = 3;

    // One block as the sink gets it.
    struct Block {
        std::span<const uint8_t> pcm;  // 16-bit little-endian, left then right
        uint64_t frame = 0;            // frames sent before this block since the schedule began
        bool scheduleBegan = false;    // the first block, or the first after a stall reset
        // When the block was due on the pump's clock (the schedule's start and the blocks
        // before it), which the engine's pull of the block also goes by: a block rendered or
        // sent late is still due then.
        double dueSec = 0;
    };
    // Packs and sends a block; false ends the pump.
    using Sink = std::function<bool(const Block& block)>;

    struct Options {
        std::string threadName;  // at most 15 characters are shown
        int sampleRate = 44'100;
        uint32_t blockFrames = 441;
        Clock* clock = nullptr;  // paces the pump; clock() when null
        // Called every traceBlocks blocks with the RMS level of those blocks (after the
        // non-finite guard); none when empty.
        std::function<void(double rms)> trace;
    };

    NetworkPump(Options options, NetworkRender render, Sink sink);
    ~NetworkPump();
    NetworkPump(const NetworkPump&) = delete;
    NetworkPump& operator=(const NetworkPump&) = delete;

    // Starts the pump thread once; false when the system refused the thread or the pump has
    // already run.
    bool start();
    // Asks the pump to end and waits until its thread has ended.
    void stop();
    // The same, waiting at most `maxWaitSec`; true when the thread has ended.
    bool stop(double maxWaitSec);
    bool isRunning() const;

  private:
    struct State;
    static void run(State& state);

    std::shared_ptr<State> state_;
    bool started_ = false;
    bool stopped_ = false;  // by the owner
};

}  // namespace ondrel
