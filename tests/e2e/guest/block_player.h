#pragma once
// A player that feeds a sink in blocks of one fixed size from start to end, silence when it has
// nothing queued. A null sink moves its clock on by each block's length in whole microseconds,
// rounded down, so a 48 kHz null sink fed only by this player keeps a steady rate of its own
// against the system's clock (blocks of 128 frames: some 280 ppm fast, measured): a second clock
// for the guest timing test that does not change with what other clients write.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ondrel::testkit {

class BlockPlayer {
  public:
    // Throws when the sink cannot be reached.
    BlockPlayer(const std::string& serverAddress, const std::string& sink, uint32_t rateHz,
                uint32_t blockFrames);
    ~BlockPlayer();
    BlockPlayer(const BlockPlayer&) = delete;
    BlockPlayer& operator=(const BlockPlayer&) = delete;

    // Plays interleaved stereo `samples` after what is queued.
    void play(const std::vector<float>& samples);
    // Waits up to `timeoutSec` until everything queued was written; true when it was.
    bool waitPlayed(double timeoutSec);

  private:
    void run(void* stream);

    uint32_t blockFrames_;
    std::mutex lock_;
    std::condition_variable drained_;
    std::deque<float> queued_;
    std::atomic<bool> stopping_{false};
    std::string error_;
    std::thread thread_;
};

}  // namespace ondrel::testkit
