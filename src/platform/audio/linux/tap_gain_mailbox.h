#pragma once
// A tap's newest gains and the host time its sink's change was told, handed from the thread
// that reads the sink's state to a native stream's real-time thread without a lock: one writer
// (under the sound server's lock), one reader. A sequence count odd while the writer is at work
// (a seqlock); the reader takes a copy only if the count was even and unchanged across it, and
// tries again with its next block otherwise.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace ondrel {

class TapGainMailbox {
  public:
    static constexpr uint32_t kMaxChannels = 32;

    struct Letter {
        std::array<float, kMaxChannels> gains{};
        uint64_t learntTicks = 0;  // 0: taken on at once (a stream starting)
        bool atOnce = false;       // no step in the sound to wait for
    };

    void post(const float* gains, uint32_t channels, uint64_t learntTicks, bool atOnce = false) {
        const uint32_t at = sequence_.load(std::memory_order_relaxed);
        sequence_.store(at + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        const uint32_t count = std::min(channels, kMaxChannels);
        for (uint32_t c = 0; c < kMaxChannels; ++c) {
            gains_[c].store(c < count ? gains[c] : 1.0f, std::memory_order_relaxed);
        }
        learntTicks_.store(learntTicks, std::memory_order_relaxed);
        atOnce_.store(atOnce, std::memory_order_relaxed);
        sequence_.store(at + 2, std::memory_order_release);
    }

    // True with a letter posted since `seen` (updated); false when nothing new or the writer
    // was at work (asked again later).
    bool take(uint32_t& seen, Letter& letter) const {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before == seen || (before & 1u) != 0) return false;
        for (uint32_t c = 0; c < kMaxChannels; ++c) {
            letter.gains[c] = gains_[c].load(std::memory_order_relaxed);
        }
        letter.learntTicks = learntTicks_.load(std::memory_order_relaxed);
        letter.atOnce = atOnce_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) != before) return false;
        seen = before;
        return true;
    }

  private:
    std::atomic<uint32_t> sequence_{0};
    std::array<std::atomic<float>, kMaxChannels> gains_{};
    std::atomic<uint64_t> learntTicks_{0};
    std::atomic<bool> atOnce_{false};
};

}  // namespace ondrel
