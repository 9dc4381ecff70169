// Signal chain after resampling: gain and mix ramps, the room's test sound, meters and clip flags.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"
#include "support/engine_ptr.h"

namespace ondrel {
namespace {

using testkit::EnginePtr;

// A ring of constant left 0.5 / right -0.25 and a reader locked at frame 1000 on the unit kernel.
class SignalChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<float> block(2 * 4096);
        for (size_t i = 0; i < block.size(); ++i) block[i] = (i % 2) ? -0.25f : 0.5f;
        for (int i = 0; i < 64; ++i) re_engine_write(eng.get(), block.data(), 4096);
        rd->position = 1000.0;
    }
    std::vector<float> render(uint32_t frames, float gain) {
        std::vector<float> out(2 * frames);
        re_eq_update(&rd->eq, 48000);
        re_eq_update(&rd->master_eq, 48000);
        re_render_frames(eng.get(), rd, re_kernel_for(1.0), out.data(), frames, 1.0, gain);
        return out;
    }
    EnginePtr eng{re_engine_create()};
    re_reader* rd = &eng->readers[2];
};

TEST_F(SignalChainTest, GainRampsOver240FramesAndMixSwapsOrSums) {
    std::vector<float> out = render(300, 1.0f);
    EXPECT_FLOAT_EQ(out[0], 0.5f / 240);
    EXPECT_NEAR(out[2 * 119], 0.5f * 120 / 240, 1e-6);
    EXPECT_EQ(out[2 * 260], 0.5f);
    EXPECT_EQ(out[2 * 299 + 1], -0.25f);

    struct Row {
        float ll, rl, lr, rr, left, right;
    };
    for (const Row& m : {Row{0, 1, 1, 0, -0.25f, 0.5f}, Row{0.5f, 0.5f, 0.5f, 0.5f, 0.125f, 0.125f},
                         Row{-1, 3, NAN, 1, 2 * -0.25f, -0.25f}}) {
        re_engine_set_mix(eng.get(), 2, m.ll, m.rl, m.lr, m.rr);
        out = render(500, 1.0f);  // every term moves at most 1/240 a frame: settled by 480
        EXPECT_FLOAT_EQ(out[2 * 499], m.left);
        EXPECT_FLOAT_EQ(out[2 * 499 + 1], m.right);
    }
}

TEST_F(SignalChainTest, SilentGainStillRunsTheEqualisers) {
    re_engine_set_eq_enabled(eng.get(), 2, true);
    re_engine_set_eq_band(eng.get(), 2, 0, 1, 1000, 6, 1);
    rd->gain_now = 1.0f;
    const std::vector<float> out = render(600, 0.0f);
    EXPECT_EQ(rd->eq.active, 1);
    EXPECT_EQ(rd->eq.filters[0].ramp, 0u) << "the coefficient ramp ran";
    for (uint32_t i = 240; i < 600; ++i) ASSERT_EQ(out[2 * i], 0.0f);
}

// A render runs its equalisers piece by piece; its output must be the per-frame chain's: the
// same capture frames rendered with both equalisers bypassed, then equalised frame by frame.
TEST_F(SignalChainTest, EqualisedRenderMatchesFrameByFrameEqualisers) {
    std::vector<float> block(2 * 4096);
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0.4f * std::sin(0.003f * i * (1 + i % 2));
    for (int i = 0; i < 64; ++i) re_engine_write(eng.get(), block.data(), 4096);
    re_reader* eqd = &eng->readers[4];
    re_reader* plain = &eng->readers[5];
    re_reader* reference = &eng->readers[6];
    for (int32_t slot : {4, 6}) {
        re_engine_set_eq_enabled(eng.get(), slot, true);
        re_engine_set_eq_preamp_db(eng.get(), slot, -2);
        for (int32_t b = 0; b < 5; ++b)
            re_engine_set_eq_band(eng.get(), slot, b, 1 + b, 150.0 * (b + 1), 3 - b, 0.8);
    }
    re_engine_set_master_eq_enabled(eng.get(), true);
    for (int32_t b = 0; b < 6; ++b)
        re_engine_set_master_eq_band(eng.get(), b, 2, 90.0 * (b + 1), 1, 1);
    for (re_reader* r : {eqd, plain}) r->position = 1000.0, r->gain_now = 1.0f;
    for (uint32_t frames : {1u, 255u, 256u, 257u, 1000u, 3000u}) {
        if (frames == 1000u)  // a change in between: ramps across piece boundaries
            for (int32_t slot : {4, 6}) re_engine_set_eq_band(eng.get(), slot, 2, 3, 5000, -6, 2);
        std::vector<float> got(2 * frames), want(2 * frames);
        for (re_reader* r : {eqd, reference}) {
            re_eq_update(&r->eq, 48000);
            re_eq_update(&r->master_eq, 48000);
        }
        re_render_frames(eng.get(), eqd, re_kernel_for(1.0), got.data(), frames, 1.003, 1.0f);
        plain->eq.active = plain->master_eq.active = 0;
        re_render_frames(eng.get(), plain, re_kernel_for(1.0), want.data(), frames, 1.003, 1.0f);
        for (uint32_t f = 0; f < frames; ++f) {
            re_eq_apply(&reference->eq, &want[2 * f], &want[2 * f + 1]);
            re_eq_apply(&reference->master_eq, &want[2 * f], &want[2 * f + 1]);
        }
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_NEAR(got[i], want[i], 1e-6 * std::max(1e-3f, std::fabs(want[i])))
                << frames << " frames, sample " << i;
        }
    }
}

// Once gain and mix have settled the render mixes several frames at a time; the products must be
// the per-frame ones, and peaks and the clip flag must still see every frame.
TEST_F(SignalChainTest, SettledGainAndMixGiveThePerFrameProducts) {
    std::vector<float> block(2 * 4096);
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0.9f * std::sin(0.0021f * i * (1 + i % 2));
    for (int i = 0; i < 64; ++i) re_engine_write(eng.get(), block.data(), 4096);
    struct Row {
        float gain, ll, rl, lr, rr;
        uint32_t frames;
    };
    const Row rows[] = {{0.8f, 0.5f, 0.25f, 0.75f, 1.5f, 257},
                        {1.0f, 0, 1, 1, 0, 3},
                        {0.3f, 2, 2, 0, 0.1f, 600},
                        {0.0f, 1, 0, 0, 1, 101}};
    re_reader* raw = &eng->readers[7];
    for (const Row& m : rows) {
        rd->position = raw->position = 5000.0;
        raw->gain_now = 1.0f;
        re_engine_set_mix(eng.get(), 2, m.ll, m.rl, m.lr, m.rr);
        rd->gain_now = m.gain;
        const float mix[4] = {m.ll, m.rl, m.lr, m.rr};
        std::copy(mix, mix + 4, rd->mix_now);
        const std::vector<float> out = render(m.frames, m.gain);
        std::vector<float> in(2 * m.frames);
        re_render_frames(eng.get(), raw, re_kernel_for(1.0), in.data(), m.frames, 1.0, 1.0f);
        float peakLeft = 0.0f, peakRight = 0.0f;
        for (uint32_t f = 0; f < m.frames; ++f) {
            const float l = in[2 * f], r = in[2 * f + 1];
            const float wantLeft = m.gain * (m.ll * l + m.rl * r);
            const float wantRight = m.gain * (m.lr * l + m.rr * r);
            ASSERT_EQ(out[2 * f], wantLeft) << f;
            ASSERT_EQ(out[2 * f + 1], wantRight) << f;
            peakLeft = std::max(peakLeft, std::fabs(wantLeft));
            peakRight = std::max(peakRight, std::fabs(wantRight));
        }
        float gotLeft, gotRight;
        re_engine_take_peak(eng.get(), 2, &gotLeft, &gotRight);
        EXPECT_EQ(gotLeft, peakLeft);
        EXPECT_EQ(gotRight, peakRight);
    }
    // A clip anywhere in a settled render marks the active equaliser.
    re_engine_set_eq_enabled(eng.get(), 2, true);
    re_engine_set_eq_preamp_db(eng.get(), 2, 12);
    rd->position = 5000.0;
    rd->gain_now = 1.0f;
    re_engine_set_mix(eng.get(), 2, 1, 0, 0, 1);
    std::fill(rd->mix_now, rd->mix_now + 4, 0.0f);
    rd->mix_now[0] = rd->mix_now[3] = 1.0f;
    render(1000, 1.0f);
    EXPECT_TRUE(re_engine_take_eq_clip(eng.get(), 2));
}

TEST_F(SignalChainTest, TestSoundIsBurstsOfNoiseInStepWithCaptureFrames) {
    // Silence in, test level 1 at gain 1: 14,400 frames of noise (at most 0.12), 9,600 silent.
    std::vector<float> zeros(2 * 4096, 0.0f);
    for (int i = 0; i < 96; ++i) re_engine_write(eng.get(), zeros.data(), 4096);
    rd->position = 24000.0 * 20;
    rd->gain_now = 1.0f;
    rd->test_now = 1.0f;
    re_engine_set_test_gain(eng.get(), 2, 1.0f);
    const std::vector<float> out = render(48000, 1.0f);
    float loudest = 0.0f;
    for (uint32_t i = 0; i < 48000; ++i) {
        const uint32_t n = i % 24000;
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
        if (n >= 14400) {
            ASSERT_EQ(out[2 * i], 0.0f) << i;
        }
        loudest = std::max(loudest, std::fabs(out[2 * i]));
    }
    EXPECT_LE(loudest, 0.12f);
    EXPECT_GT(loudest, 0.11f);
    // Same capture frames, same noise: a second slot reading there plays identical samples.
    re_reader* other = &eng->readers[9];
    other->position = 24000.0 * 20;
    other->gain_now = 1.0f;
    other->test_now = 1.0f;
    re_engine_set_test_gain(eng.get(), 9, 1.0f);
    std::vector<float> again(2 * 48000);
    re_render_frames(eng.get(), other, re_kernel_for(1.0), again.data(), 48000, 1.0, 1.0f);
    EXPECT_EQ(again, out);
    re_engine_set_test_gain(eng.get(), 2, 5.0f);
    EXPECT_EQ(rd->test_gain.load(), 2.0f);
}

TEST_F(SignalChainTest, PeaksAndClipFlagsAreTakenOnce) {
    re_engine_set_eq_enabled(eng.get(), 2, true);
    re_engine_set_eq_preamp_db(eng.get(), 2, 12);  // 0.5 × 3.98 clips
    rd->gain_now = 1.0f;
    render(1000, 1.0f);
    float left = 0, right = 0;
    re_engine_take_peak(eng.get(), 2, &left, &right);
    EXPECT_NEAR(left, 0.5f * std::pow(10.0f, 0.6f), 1e-5);
    EXPECT_NEAR(right, 0.25f * std::pow(10.0f, 0.6f), 1e-5);
    re_engine_take_peak(eng.get(), 2, &left, &right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_TRUE(re_engine_take_eq_clip(eng.get(), 2));
    EXPECT_FALSE(re_engine_take_eq_clip(eng.get(), 2));
    EXPECT_FALSE(re_engine_take_master_eq_clip(eng.get())) << "the master equaliser was bypassed";
}

TEST_F(SignalChainTest, NanGainIsSilence) {
    re_engine_set_gain(eng.get(), 2, NAN);
    EXPECT_EQ(rd->gain.load(), 0.0f);
    re_engine_set_delay_ms(eng.get(), 2, NAN);
    EXPECT_EQ(re_engine_delay_ms(eng.get(), 2), 0.0);
    re_engine_set_delay_ms(eng.get(), 2, 250);
    EXPECT_DOUBLE_EQ(re_engine_delay_ms(eng.get(), 2), 250.0);
    EXPECT_EQ(re_engine_delay_ms(eng.get(), 20), 0.0);
}

}  // namespace
}  // namespace ondrel
