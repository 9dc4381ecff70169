// A tap's gains that undo its sink's volume take a new volume on at the frame where the
// recorded sound changes, whether the server handed that frame over before the change was
// learnt or after it.

#include "platform/audio/linux/pulse_tap_gain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ondrel::tap_gain {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;

// What a sink's monitor records of a sound: `sound(frame)` at volume `from` up to frame `step`,
// at volume `to` from there on, on both channels.
template <class Sound>
std::vector<float> recorded(Sound sound, size_t frames, size_t step, float from, float to) {
    std::vector<float> out(frames * kChannels);
    for (size_t f = 0; f < frames; ++f) {
        const float v = sound(f) * (f < step ? from : to);
        for (uint32_t c = 0; c < kChannels; ++c) out[f * kChannels + c] = v;
    }
    return out;
}

struct Case {
    const char* name;
    float from, to;        // the sink's linear volume before and after
    long stepAfterChange;  // where the sound changes, frames after the change was learnt
    uint32_t block;        // frames per read
};

class PulseTapGainTest : public ::testing::TestWithParam<Case> {};

// The gains undo the volume on every frame: the tone comes out at its own level throughout, and
// the new gains start at the step's frame.
TEST_P(PulseTapGainTest, TheNewGainStartsAtTheStep) {
    const Case c = GetParam();
    const size_t frames = kRate;                            // one second
    const size_t changeAt = kRate / 2 / c.block * c.block;  // where the change is learnt
    const size_t step = changeAt + c.stepAfterChange;
    const auto tone = [](size_t f) {
        return 0.25f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * f / kRate));
    };
    std::vector<float> x = recorded(tone, frames, step, c.from, c.to);

    PulseTapGain gain;
    const float before[kChannels] = {1 / c.from, 1 / c.from};
    const float after[kChannels] = {1 / c.to, 1 / c.to};
    gain.reset(before, kChannels, kRate);
    for (size_t at = 0; at < frames; at += c.block) {
        if (at == changeAt) gain.change(after, kChannels);
        const auto n = static_cast<uint32_t>(std::min<size_t>(c.block, frames - at));
        gain.apply(x.data() + at * kChannels, n);
    }
    EXPECT_FALSE(gain.waiting());
    EXPECT_TRUE(gain.lastChangeFound());
    EXPECT_EQ(gain.lastChangeFrames(), c.stepAfterChange);
    double worst = 0;
    size_t worstAt = 0;
    for (size_t f = 0; f < frames; ++f) {
        // Frames handed over at the old gains before the change was learnt stay as they were.
        if (f >= step && f < changeAt) continue;
        const double error = std::fabs(x[f * kChannels] - tone(f));
        if (error > worst) {
            worst = error;
            worstAt = f;
        }
    }
    EXPECT_LT(worst, 1e-4) << "at frame " << worstAt << ", step at " << step;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PulseTapGainTest,
    ::testing::Values(Case{"down5", 1.0f, 0.857f, 700, 480}, Case{"up5", 0.857f, 1.0f, 700, 480},
                      Case{"down30", 1.0f, 0.343f, 1000, 441},
                      Case{"up30", 0.343f, 1.0f, 1000, 441},
                      Case{"halfDown5", 0.125f, 0.091f, 37, 17},
                      Case{"atTheChange", 1.0f, 0.857f, 0, 480},
                      Case{"handedOverBeforeTheChange", 1.0f, 0.857f, -900, 480},
                      Case{"upHandedOverBefore", 0.343f, 1.0f, -300, 256}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondrel::tap_gain

namespace ondrel::tap_gain {
namespace {

// Where nothing in a sound shows the step (noise), the new gains come once the server has
// certainly handed over what it recorded before the change; silence (nothing playing, a muted
// sink) takes them at once.
TEST(PulseTapGain, WithoutAStepInTheSoundTheSearchEndsAfterItsTime) {
    struct Row {
        const char* name;
        float from, to;
        bool noise;
        bool timed;  // the frames' capture times and the moment the change was told are known
        int64_t expectedFrames;
    };
    const int64_t search = std::lround(PulseTapGain::kSearchSec * kRate);
    const int64_t certain = std::lround(PulseTapGain::kCertainAfterSec * kRate);
    for (const Row& row : {Row{"noise", 1.0f, 0.5f, true, false, search},
                           Row{"noise with capture times", 1.0f, 0.5f, true, true, certain},
                           Row{"silence", 1.0f, 0.5f, false, false, 0},
                           Row{"unmuted", 0.0f, 1.0f, false, false, 0}}) {
        SCOPED_TRACE(row.name);
        uint64_t state = 12345;
        const auto sound = [&](size_t) {
            if (!row.noise) return 0.0f;
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<float>(static_cast<double>(state >> 40) / (1 << 24) - 0.5) * 0.5f;
        };
        std::vector<float> x = recorded(sound, kRate, kRate / 2 + 300, row.from, row.to);
        PulseTapGain gain;
        const float before[kChannels] = {row.from > 0 ? 1 / row.from : 0.0f,
                                         row.from > 0 ? 1 / row.from : 0.0f};
        const float after[kChannels] = {1 / row.to, 1 / row.to};
        gain.reset(before, kChannels, kRate);
        const double frameNs = 1e9 / kRate;
        const auto capturedAt = [&](size_t frame) {
            return row.timed ? static_cast<uint64_t>(1e9 + static_cast<double>(frame) * frameNs)
                             : 0;
        };
        for (size_t at = 0; at < kRate; at += 480) {
            if (at == kRate / 2) gain.change(after, kChannels, capturedAt(at));
            gain.apply(x.data() + at * kChannels, 480, capturedAt(at), row.timed ? frameNs : 0);
        }
        EXPECT_FALSE(gain.waiting());
        EXPECT_EQ(gain.lastChangeFrames(), row.expectedFrames);
    }
}

}  // namespace
}  // namespace ondrel::tap_gain

namespace ondrel::tap_gain {
namespace {

// The volume lowered while nothing plays: the sound that starts later is at the new volume
// from its first frame and comes out at its own level.
TEST(PulseTapGain, SoundAfterAChangeInSilenceHasTheNewGainFromItsStart) {
    const size_t changeAt = kRate / 2, onset = changeAt + 1000;
    const auto tone = [&](size_t f) {
        return f < onset ? 0.0f
                         : 0.25f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * f / kRate));
    };
    std::vector<float> x = recorded(tone, kRate, changeAt, 1.0f, 0.5f);
    PulseTapGain gain;
    const float before[kChannels] = {1.0f, 1.0f};
    const float after[kChannels] = {2.0f, 2.0f};
    gain.reset(before, kChannels, kRate);
    for (size_t at = 0; at < kRate; at += 480) {
        if (at == changeAt) gain.change(after, kChannels);
        gain.apply(x.data() + at * kChannels, 480);
    }
    double worst = 0;
    for (size_t f = 0; f < kRate; ++f)
        worst = std::max<double>(worst, std::fabs(x[f * 2] - tone(f)));
    EXPECT_LT(worst, 1e-4);
}

}  // namespace
}  // namespace ondrel::tap_gain

namespace ondrel::tap_gain {
namespace {

// Not only a pure tone: three tones that swell and fade, over noise 60 dB below them.
TEST(PulseTapGain, AStepInABusierSoundIsFoundToo) {
    const size_t changeAt = kRate / 2 / 480 * 480, step = changeAt + 611;
    uint64_t state = 99;
    const auto sound = [&](size_t f) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double t = static_cast<double>(f) / kRate;
        const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 3 * t);
        return static_cast<float>(swell * (0.2 * std::sin(2 * M_PI * 220 * t) +
                                           0.1 * std::sin(2 * M_PI * 442 * t + 1) +
                                           0.05 * std::sin(2 * M_PI * 814 * t)) +
                                  1e-3 * (static_cast<double>(state >> 40) / (1 << 24) - 0.5));
    };
    std::vector<float> x = recorded(sound, kRate, step, 1.0f, 0.343f);
    PulseTapGain gain;
    const float before[kChannels] = {1.0f, 1.0f};
    const float after[kChannels] = {1 / 0.343f, 1 / 0.343f};
    gain.reset(before, kChannels, kRate);
    for (size_t at = 0; at < kRate; at += 480) {
        if (at == changeAt) gain.change(after, kChannels);
        gain.apply(x.data() + at * kChannels, 480);
    }
    EXPECT_TRUE(gain.lastChangeFound());
    EXPECT_EQ(gain.lastChangeFrames(), static_cast<int64_t>(step - changeAt));
}

}  // namespace
}  // namespace ondrel::tap_gain
