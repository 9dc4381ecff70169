// The per-app mix callback: routing, mono fan-out, the gain ramp, the counters and every
// malformed buffer list, each through a small fixture of input and output buffers.

#include "ring_engine/app_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ondrel {
namespace {

struct MixDeleter {
    void operator()(re_app_mix* m) const { re_app_mix_destroy(m); }
};
using MixPtr = std::unique_ptr<re_app_mix, MixDeleter>;

// Buffers of interleaved float samples and the list that points at them.
struct Buffers {
    std::vector<std::vector<float>> data;
    std::vector<AudioBuffer> buffers;
    AudioBufferList list;

    Buffers(std::vector<uint32_t> channels, uint32_t frames, float fill = 0) {
        for (uint32_t c : channels) data.emplace_back(size_t(c) * frames, fill);
        for (size_t i = 0; i < channels.size(); ++i) {
            buffers.push_back({channels[i], uint32_t(data[i].size() * 4), data[i].data()});
        }
        list = {uint32_t(buffers.size()), buffers.data()};
    }
};

int32_t cycle(re_app_mix* mix, Buffers* in, Buffers* out) {
    return re_app_mix_ioproc(7, nullptr, in ? &in->list : nullptr, nullptr,
                             out ? &out->list : nullptr, nullptr, mix);
}

TEST(AppMixCallback, FreshBlockPlaysSilenceButCountsCycles) {
    MixPtr mix(re_app_mix_create(1.0f));
    Buffers in({2}, 64, 0.5f), out({2}, 64, 9.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cycle(mix.get(), &in, &out), 0);
    for (float s : out.data[0]) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(re_app_mix_blocks(mix.get()), 3u);
    EXPECT_EQ(re_app_mix_heard(mix.get()), 0u);
}

TEST(AppMixCallback, RoutesIntoInterleavedAndSeparateBuffersAndFansMonoOut) {
    struct Case {
        const char* name;
        uint32_t inChannels;
        std::vector<uint32_t> outChannels;
        uint32_t lb, lc, rb, rc;
    };
    const Case cases[] = {
        {"stereo, one interleaved buffer", 2, {2}, 0, 0, 0, 1},
        {"stereo into channels 2 and 3 of a six-channel buffer", 2, {6}, 0, 2, 0, 3},
        {"mono fans out to both sides", 1, {2}, 0, 0, 0, 1},
        {"left and right in separate buffers", 2, {1, 1}, 0, 0, 1, 0},
    };
    const uint32_t frames = 16;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MixPtr mix(re_app_mix_create(0.5f));
        re_app_mix_set_route(mix.get(), 1, k.lb, k.lc, k.rb, k.rc);
        Buffers in({2, k.inChannels}, frames);  // buffer 0 is the device's own input
        for (uint32_t i = 0; i < frames; ++i) {
            in.data[1][i * k.inChannels] = 0.1f * float(i + 1);
            if (k.inChannels == 2) in.data[1][i * 2 + 1] = -0.05f * float(i + 1);
            in.data[0][i * 2] = 0.9f;  // never copied
        }
        Buffers out(k.outChannels, frames, 3.0f);
        cycle(mix.get(), &in, &out);
        for (uint32_t i = 0; i < frames; ++i) {
            const float l = 0.1f * float(i + 1) * 0.5f;
            const float r =
                (k.inChannels == 2 ? -0.05f * float(i + 1) : 0.1f * float(i + 1)) * 0.5f;
            for (size_t b = 0; b < out.data.size(); ++b) {
                const uint32_t ch = k.outChannels[b];
                for (uint32_t c = 0; c < ch; ++c) {
                    float want = 0;
                    if (b == k.lb && c == k.lc) want = l;
                    if (b == k.rb && c == k.rc) want = r;
                    ASSERT_FLOAT_EQ(out.data[b][i * ch + c], want)
                        << "frame " << i << " buffer " << b << " channel " << c;
                }
            }
        }
        EXPECT_EQ(re_app_mix_heard(mix.get()), 1u);
    }
}

TEST(AppMixCallback, GainRampsLinearlyAndStartsAtTheCreatedGain) {
    const float step = 1.0f / 240.0f;
    {
        MixPtr mix(re_app_mix_create(0.25f));
        re_app_mix_set_route(mix.get(), 0, 0, 0, 0, 1);
        Buffers in({2}, 4, 1.0f), out({2}, 4);
        cycle(mix.get(), &in, &out);
        EXPECT_FLOAT_EQ(out.data[0][0], 0.25f) << "no ramp from 0 on the first frame";
    }
    MixPtr mix(re_app_mix_create(1.0f));
    re_app_mix_set_route(mix.get(), 0, 0, 0, 0, 1);
    Buffers in({1}, 120, 1.0f), out({2}, 120);
    re_app_mix_set_gain(mix.get(), 0.5f);
    cycle(mix.get(), &in, &out);
    EXPECT_NEAR(out.data[0][0], 1.0f - step, 1e-6) << "the first frame already carries a step";
    EXPECT_NEAR(out.data[0][119 * 2], 0.5f, 1e-5) << "120 frames take 1.0 to 0.5";
    cycle(mix.get(), &in, &out);
    for (uint32_t i = 0; i < 120; ++i) ASSERT_FLOAT_EQ(out.data[0][i * 2], 0.5f);

    re_app_mix_set_gain(mix.get(), 0.0f);
    Buffers wide({1}, 512, 1.0f), wideOut({2}, 512);
    cycle(mix.get(), &wide, &wideOut);
    EXPECT_NEAR(wideOut.data[0][0], 0.5f - step, 1e-6);
    EXPECT_EQ(wideOut.data[0][121 * 2], 0.0f) << "0.5 to 0 in 120 frames, then held";
    EXPECT_EQ(wideOut.data[0][511 * 2], 0.0f);
}

TEST(AppMixCallback, HeardCountsCyclesWithAnyNonZeroSampleMeasuredBeforeTheGain) {
    MixPtr mix(re_app_mix_create(0.0f));  // muted still proves that sound arrives
    re_app_mix_set_route(mix.get(), 0, 0, 0, 0, 1);
    Buffers silent({2}, 32), out({2}, 32);
    cycle(mix.get(), &silent, &out);
    EXPECT_EQ(re_app_mix_heard(mix.get()), 0u);
    for (float v : {1e-7f, -0.3f}) {
        Buffers one({2}, 32);
        one.data[0][17] = v;  // a right-channel sample
        cycle(mix.get(), &one, &out);
    }
    EXPECT_EQ(re_app_mix_heard(mix.get()), 2u);
    EXPECT_EQ(re_app_mix_blocks(mix.get()), 3u);
}

TEST(AppMixCallback, ShortestBufferBoundsTheFramesWritten) {
    MixPtr mix(re_app_mix_create(1.0f));
    re_app_mix_set_route(mix.get(), 0, 0, 0, 1, 0);
    Buffers in({2}, 64, 0.5f);
    Buffers out({1, 1}, 64, 7.0f);
    out.buffers[1].byteSize = 10 * 4;  // the right side holds 10 frames
    cycle(mix.get(), &in, &out);
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(out.data[0][i], i < 10 ? 0.5f : 0.0f) << i;
        if (i < 10) {
            ASSERT_EQ(out.data[1][i], 0.5f);
        }
    }
}

TEST(AppMixCallback, MalformedListsEndTheCycleWithTheOutputSilenced) {
    struct Case {
        const char* name;
        bool noInput;
        uint32_t source;
        bool nullSourceData;
        uint32_t sourceChannels;
        uint32_t blocksAfter;
    };
    const Case cases[] = {
        {"no input list", true, 0, false, 2, 1},
        {"source index past the list", false, 1, false, 2, 1},
        {"source without data", false, 0, true, 2, 1},
        {"source without channels", false, 0, false, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MixPtr mix(re_app_mix_create(1.0f));
        re_app_mix_set_route(mix.get(), k.source, 0, 0, 0, 1);
        Buffers in({2}, 16, 0.5f), out({2}, 16, 4.0f);
        if (k.nullSourceData) in.buffers[0].data = nullptr;
        in.buffers[0].channels = k.sourceChannels;
        cycle(mix.get(), k.noInput ? nullptr : &in, &out);
        for (float s : out.data[0]) ASSERT_EQ(s, 0.0f);
        EXPECT_EQ(re_app_mix_blocks(mix.get()), k.blocksAfter);
        EXPECT_EQ(re_app_mix_heard(mix.get()), 0u);
    }
    MixPtr mix(re_app_mix_create(1.0f));
    Buffers in({2}, 16, 0.5f);
    EXPECT_EQ(cycle(mix.get(), &in, nullptr), 0);
    EXPECT_EQ(re_app_mix_blocks(mix.get()), 0u) << "no output list: nothing at all";
}

TEST(AppMixCallback, WithoutAnyDestinationItStillCountsAndRamps) {
    MixPtr mix(re_app_mix_create(1.0f));
    re_app_mix_set_route(mix.get(), 0, 5, 0, 0, 9);  // buffer 5 absent, channel 9 absent
    Buffers in({2}, 120, 0.5f), out({2}, 120);
    re_app_mix_set_gain(mix.get(), 0.5f);
    cycle(mix.get(), &in, &out);
    EXPECT_EQ(re_app_mix_heard(mix.get()), 1u);
    // The ramp went on: one more cycle with a valid route plays 0.5 from the first frame.
    re_app_mix_set_route(mix.get(), 0, 0, 0, 0, 1);  // here only: routes are set once
    cycle(mix.get(), &in, &out);
    EXPECT_FLOAT_EQ(out.data[0][0], 0.25f);
}

}  // namespace
}  // namespace ondrel
