// A guest phone playing a Mac's stream in virtual time: the Mac stamps 10 ms chunks a
// lead ahead of its clock, the network delivers them late and unevenly, and the phone,
// whose clock is offset from the Mac's and runs at its own rate, renders 10 ms buffers
// through its render clock and jitter buffer. Every sample carries the number of the
// Mac's frame it came from, so the test can tell exactly when each frame is heard.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dispatch/test_loop.h"
#include "remotekit/guestplay/guest_speaker.h"
#include "remotekit/guestplay/sendspin_jitter_buffer.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {
namespace {

constexpr double kChunkSec = 0.01;
constexpr int kChunkFrames = 480;
constexpr double kLeadUs = 500'000;
constexpr double kFrameUs = SendspinJitterBuffer::frameUs;

struct Scenario {
    const char* what;
    double skewPpm = 0;           // phone clock rate minus the Mac's, parts per million
    double estimateErrorUs = 0;   // error of the phone's offset estimate until corrected
    double correctedAtSec = 1e9;  // when the estimate becomes exact
    double jitterMs = 0;          // extra network delay, spread evenly
    double maxErrorUs = 0;        // allowed once settled
    double settledAtSec = 2.0;    // when to start checking
    int maxJumps = 0;             // reads that jumped instead of slewing
};

struct Result {
    double maxErrorUs = 0;
    int silentFrames = 0;
    int jumps = 0;
    int largestSlewFrames = 0;  // largest step between reads that was not a jump
    int checkedReads = 0;
};

class Playout {
  public:
    explicit Playout(const Scenario& s) : s_(s), t0_(loop_.now()) {}

    Result run(double seconds) {
        mainQueue().async([this] { sendChunk(0); });
        mainQueue().asyncAfter(0.005, [this] { render(); });
        loop_.advance(seconds);
        return result_;
    }

  private:
    double elapsed() const { return loop_.now() - t0_; }
    // The Mac's clock, in µs, far from the phone's.
    double macUs(double elapsedSec) const { return 7.0e11 + elapsedSec * 1e6; }
    // The phone's clock, in seconds.
    double phoneSec(double elapsedSec) const {
        return 100.0 + elapsedSec * (1 + s_.skewPpm * 1e-6);
    }

    // The Mac's pump: one chunk every 10 ms, stamped the lead ahead, frames numbered.
    void sendChunk(int64_t n) {
        const int64_t playAtUs = static_cast<int64_t>(macUs(0) + kLeadUs) + n * 10'000;
        std::vector<int16_t> samples;
        for (int i = 0; i < kChunkFrames; ++i) {
            const int64_t frame = n * kChunkFrames + i;
            samples.push_back(static_cast<int16_t>(frame & 0x7FFF));
            samples.push_back(static_cast<int16_t>((frame >> 15) & 0x7FFF));
        }
        // The bytes travel as a Sendspin chunk, in order, late by 2 ms plus jitter.
        const auto wire = SendspinProtocol::audioChunk(
            playAtUs, std::vector<uint8_t>(
                          reinterpret_cast<const uint8_t*>(samples.data()),
                          reinterpret_cast<const uint8_t*>(samples.data()) + samples.size() * 2));
        seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
        const double jitter = s_.jitterMs * 1e-3 * static_cast<double>(seed_ >> 11) * 0x1p-53;
        const double arrival = std::max(lastArrival_, elapsed() + 0.002 + jitter);
        lastArrival_ = arrival;
        mainQueue().asyncAfter(arrival - elapsed(), [this, wire] {
            const auto chunk = SendspinProtocol::parseAudioChunk(wire);
            ASSERT_TRUE(chunk.has_value());
            buffer_.push(chunk->playAtUs, chunk->pcm);
        });
        mainQueue().asyncAfter(kChunkSec, [this, n] { sendChunk(n + 1); });
    }

    // The phone's render callback: 10 ms of its own clock apart.
    void render() {
        const double now = elapsed();
        const double phoneNow = phoneSec(now);
        // The phone re-estimates the offset once a second and publishes it to the render path.
        std::optional<std::optional<double>> news;
        if (phoneNow >= nextEstimate_) {
            const double trueOffset = macUs(now) * 1e-6 - phoneNow;
            const double error = now < s_.correctedAtSec ? s_.estimateErrorUs * 1e-6 : 0.0;
            news = trueOffset + error;
            nextEstimate_ = phoneNow + 1.0;
        }
        const double latency = 0.030;
        const auto [offset, outputLatency] = renderClock_.read(news, latency);
        if (offset) {
            const double heardAt = phoneNow + outputLatency;
            const int64_t startUs =
                GuestSpeaker::playoutStartUs(heardAt, *offset, SendspinProtocol::clientHeadroomMs);
            std::vector<float> out(2 * kChunkFrames);
            buffer_.read(out.data(), kChunkFrames, startUs);
            check(out, now + outputLatency / (1 + s_.skewPpm * 1e-6));
        }
        mainQueue().asyncAfter(kChunkSec / (1 + s_.skewPpm * 1e-6), [this] { render(); });
    }

    void check(const std::vector<float>& out, double heardAtElapsed) {
        const auto frameOf = [&](int f) -> std::optional<int64_t> {
            const auto low = std::lround(out[2 * f] * 32768.0f);
            const auto high = std::lround(out[2 * f + 1] * 32768.0f);
            if (low == 0 && high == 0 && out[2 * f] == 0.0f) return std::nullopt;
            return (high << 15) | low;
        };
        const std::optional<int64_t> first = frameOf(0);
        const std::optional<int64_t> last = frameOf(kChunkFrames - 1);
        if (first && previousLast_) {
            const int64_t step = *first - *previousLast_ - 1;
            if (std::abs(step) > 1) {
                ++result_.jumps;
            } else {
                result_.largestSlewFrames =
                    std::max<int>(result_.largestSlewFrames, std::abs(step));
            }
        }
        previousLast_ = last;
        if (heardAtElapsed < s_.settledAtSec) return;
        for (int f = 0; f < kChunkFrames; ++f) {
            if (!frameOf(f)) ++result_.silentFrames;
        }
        if (!first) return;
        ++result_.checkedReads;
        // A frame must be heard the client headroom after its stamp, on the Mac's clock.
        const double stampUs = macUs(0) + kLeadUs + static_cast<double>(*first) * kFrameUs;
        const double wantedUs = macUs(heardAtElapsed) - SendspinProtocol::clientHeadroomMs * 1e3;
        result_.maxErrorUs = std::max(result_.maxErrorUs, std::abs(stampUs - wantedUs));
    }

    Scenario s_;
    TestLoop loop_;
    double t0_;
    SendspinJitterBuffer buffer_;
    GuestRenderClock renderClock_;
    double nextEstimate_ = 0;
    double lastArrival_ = 0;
    uint64_t seed_ = 42;
    std::optional<int64_t> previousLast_;
    Result result_;
};

TEST(GuestPlayout, HearsEveryFrameOnTimeAcrossClockOffsetsAndRates) {
    // A frame is allowed the offset estimate's error, one frame of slewing, the drift of a
    // skewed clock between two estimates (1 s), and rounding.
    const Scenario scenarios[] = {
        {.what = "clocks far apart, same rate", .maxErrorUs = 2 * kFrameUs},
        {.what = "network jitter of 40 ms", .jitterMs = 40, .maxErrorUs = 2 * kFrameUs},
        {.what = "phone 200 ppm fast", .skewPpm = 200, .maxErrorUs = 200 + 2 * kFrameUs},
        {.what = "phone 300 ppm slow", .skewPpm = -300, .maxErrorUs = 300 + 2 * kFrameUs},
        {.what = "estimate 3 ms off, corrected at 3 s: slews back",
         .estimateErrorUs = 3000,
         .correctedAtSec = 3.0,
         .jitterMs = 10,
         .maxErrorUs = 2 * kFrameUs,
         .settledAtSec = 3.0 + 1.0 + 144 * 0.01 + 0.1},
        {.what = "estimate 30 ms off, corrected at 3 s: jumps once",
         .estimateErrorUs = -30000,
         .correctedAtSec = 3.0,
         .maxErrorUs = 2 * kFrameUs,
         .settledAtSec = 4.2,
         .maxJumps = 1},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        const Result r = Playout(s).run(8.0);
        EXPECT_LE(r.maxErrorUs, s.maxErrorUs);
        EXPECT_EQ(r.silentFrames, 0);
        EXPECT_LE(r.jumps, s.maxJumps);
        EXPECT_LE(r.largestSlewFrames, 1);
        EXPECT_GT(r.checkedReads, 200);
    }
}

}  // namespace
}  // namespace ondrel
