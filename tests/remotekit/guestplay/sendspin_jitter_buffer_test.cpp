#include "remotekit/guestplay/sendspin_jitter_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace ondrel {
namespace {

using Buffer = SendspinJitterBuffer;
constexpr double kFrameUs = Buffer::frameUs;

// A chunk whose left samples count its frames from `firstFrame` and whose right samples
// are the negated count, so every output frame tells where it came from.
std::vector<int16_t> ramp(int frames, int firstFrame = 0) {
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(static_cast<int16_t>(firstFrame + i));
        s.push_back(static_cast<int16_t>(-(firstFrame + i)));
    }
    return s;
}

struct Read {
    std::vector<float> lr;
    int frameAt(int f) const { return static_cast<int>(std::lround(lr[2 * f] * 32768.0f)); }
    bool silentAt(int f) const { return lr[2 * f] == 0.0f && lr[2 * f + 1] == 0.0f; }
};

Read read(Buffer& b, int frames, int64_t startUs) {
    Read r{std::vector<float>(2 * frames, -9.0f)};
    b.read(r.lr.data(), frames, startUs);
    return r;
}

constexpr int64_t kT0 = 1'000'000'000;

TEST(SendspinJitterBuffer, FirstReadStartsAtItsTimeAndReadsAcrossChunks) {
    Buffer b;
    b.push(kT0, ramp(240, 1));
    b.push(kT0 + 5000, ramp(240, 241));
    const Read r = read(b, 480, kT0);
    for (int f = 0; f < 480; ++f) ASSERT_EQ(r.frameAt(f), f + 1) << f;
    EXPECT_EQ(r.lr[1], -1.0f / 32768.0f);
    EXPECT_DOUBLE_EQ(*b.cursorUs(), kT0 + 480 * kFrameUs);

    // Without the second chunk its half is silence; after clear() a read starts afresh.
    b.clear();
    EXPECT_EQ(b.cursorUs(), std::nullopt);
    b.push(kT0, ramp(240, 1));
    const Read gap = read(b, 480, kT0);
    EXPECT_EQ(gap.frameAt(239), 240);
    for (int f = 240; f < 480; ++f) ASSERT_TRUE(gap.silentAt(f)) << f;
}

TEST(SendspinJitterBuffer, FollowsTheCallerOneFrameAtATimeAndJumpsWhenFarOff) {
    const struct {
        const char* what;
        int64_t offsetUs;  // from the cursor
        int firstFrame;    // frame number the read starts at; the cursor is at frame 1000
    } cases[] = {
        {"on time", 0, 1000},
        {"half a frame ahead", 10, 1000},
        {"5 frames ahead: skip one", 104, 1001},
        {"5 frames behind: repeat one", -104, 999},
        {"exactly 480 frames ahead: still slews", 10000, 1001},
        {"exactly 480 frames behind: still slews", -10000, 999},
        {"481 frames ahead: jumps", 10021, 1481},
        {"481 frames behind: jumps", -10021, 519},
    };
    for (const auto& c : cases) {
        Buffer b;
        b.push(kT0, ramp(4000));
        read(b, 0, kT0 + 1000 * 10000 / 480);  // places the cursor at frame 1000
        ASSERT_DOUBLE_EQ(*b.cursorUs(), kT0 + 1000 * 10000 / 480);
        const int64_t start = static_cast<int64_t>(*b.cursorUs()) + c.offsetUs;
        EXPECT_EQ(read(b, 4, start).frameAt(0), c.firstFrame) << c.what;
    }
}

TEST(SendspinJitterBuffer, FramesNearAChunkStart) {
    Buffer b;
    b.push(kT0, ramp(480, 100));
    // Less than half a frame early still takes the first frame; more is silence.
    EXPECT_EQ(read(b, 1, kT0 - 10).frameAt(0), 100);
    b.clear();
    b.push(kT0, ramp(480, 100));
    EXPECT_TRUE(read(b, 1, kT0 - 11).silentAt(0));
}

TEST(SendspinJitterBuffer, PushingReplacesAndTrims) {
    Buffer b;
    b.push(kT0, ramp(480, 1));
    b.push(kT0 + 10000, ramp(480, 481));
    b.push(kT0 + 20000, ramp(480, 961));
    // A chunk starting where one already starts replaces it and every later one.
    b.push(kT0 + 10000, ramp(480, 5001));
    EXPECT_EQ(b.chunkCount(), 2u);
    EXPECT_EQ(read(b, 1, kT0 + 10000).frameAt(0), 5001);
    EXPECT_TRUE(read(b, 1, kT0 + 20000 + 104).silentAt(0));

    // Kept while the oldest ends exactly 3 s before the newest start; dropped 1 µs later.
    Buffer t;
    t.push(kT0, ramp(480));  // ends at kT0 + 10000
    t.push(kT0 + 10000 + 3'000'000, ramp(480));
    EXPECT_EQ(t.chunkCount(), 2u);
    t.push(kT0 + 10000 + 3'000'001, ramp(480));
    EXPECT_EQ(t.chunkCount(), 2u);

    // With the cursor at 10 s, a chunk ending at 8.9 s goes at the next push; 9 s stays.
    for (const auto& [endUs, kept] : {std::pair{8'900'000, false}, std::pair{9'000'000, true}}) {
        Buffer r;
        r.push(endUs - 10000, ramp(480));
        read(r, 0, 10'000'000);
        r.push(10'000'000, ramp(480));
        EXPECT_EQ(r.chunkCount(), kept ? 2u : 1u) << endUs;
    }
}

TEST(SendspinJitterBuffer, ShortAndOddInput) {
    Buffer b;
    b.push(kT0, std::vector<int16_t>{7});
    b.push(kT0, std::vector<int16_t>{});
    EXPECT_EQ(b.chunkCount(), 0u);
    b.push(kT0, std::vector<int16_t>{-32768, 16384, 5});
    ASSERT_EQ(b.chunkCount(), 1u);
    const Read r = read(b, 2, kT0);
    EXPECT_EQ(r.lr[0], -1.0f);
    EXPECT_EQ(r.lr[1], 0.5f);
    EXPECT_TRUE(r.silentAt(1));  // one frame stored, the odd sample dropped

    const uint8_t bytes[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x40};
    const struct {
        std::size_t size;
        std::vector<int16_t> samples;
    } cases[] = {
        {8, {1, -1, -32768, 16384}},
        {6, {1, -1}},
        {3, {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Buffer::samples(std::span(bytes, c.size)), c.samples) << c.size;
    }
    Buffer p;
    p.push(kT0, std::span<const uint8_t>(bytes, 8));
    EXPECT_EQ(read(p, 1, kT0).lr[1], -1.0f / 32768.0f);
}

}  // namespace
}  // namespace ondrel
