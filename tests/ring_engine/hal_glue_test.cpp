// Device callbacks: capture layouts into the ring, output layouts out of a slot, buffer limits.

#include "ring_engine/hal_glue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ring_engine/ring_engine.h"
#include "support/engine_ptr.h"

namespace ondrel {
namespace {

using testkit::EnginePtr;

struct CaptureCase {
    const char* name;
    uint32_t channels;
    uint32_t buffers;
    uint32_t frames;
    uint32_t expectWritten;
};

// Sample value of channel c of frame i in buffer b: unique and exact in float.
float value(uint32_t b, uint32_t i, uint32_t c) {
    return b * 1000.0f + c * 100.0f + (i % 97);
}

TEST(HalGlueTest, CaptureLayouts) {
    const CaptureCase cases[] = {
        {"interleaved stereo", 2, 1, 512, 512},
        {"6-channel interleaved takes channels 0 and 1", 6, 1, 256, 256},
        {"mono on both sides", 1, 1, 300, 300},
        {"planar stereo", 1, 2, 128, 128},
        {"planar with an extra buffer", 1, 3, 128, 128},
        {"over 4,096 frames writes 4,096", 2, 1, 8192, 4096},
        {"zero channels reads as mono", 0, 1, 64, 64},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        auto ctx = std::make_unique<re_input_ctx>();
        ctx->eng = eng.get();
        const uint32_t perFrame = c.channels == 0 ? 1 : c.channels;
        std::vector<std::vector<float>> data(c.buffers);
        std::vector<AudioBuffer> buffers(c.buffers);
        for (uint32_t b = 0; b < c.buffers; ++b) {
            data[b].resize(static_cast<size_t>(c.frames) * perFrame);
            for (uint32_t i = 0; i < c.frames; ++i) {
                for (uint32_t ch = 0; ch < perFrame; ++ch)
                    data[b][i * perFrame + ch] = value(b, i, ch);
            }
            buffers[b] = AudioBuffer{c.channels, c.frames * perFrame * 4, data[b].data()};
        }
        AudioBufferList list{c.buffers, buffers.data()};
        AudioTimeStamp t{};
        t.hostTime = 5'000'000'000;
        t.flags = kTimeStampHostTimeValid;
        EXPECT_EQ(re_input_ioproc(1, nullptr, &list, &t, nullptr, nullptr, ctx.get()), 0);
        ASSERT_EQ(re_engine_frames_written(eng.get()), c.expectWritten);
        EXPECT_EQ(eng->clock.pub_block.load(), c.expectWritten)
            << "the clock hears the clipped count";
        EXPECT_DOUBLE_EQ(re_engine_frame_host_sec(eng.get(), 0), 5.0);
        for (uint32_t i = 0; i < c.expectWritten; ++i) {
            float left = value(0, i, 0), right = value(0, i, 1);
            if (c.channels < 2) right = c.buffers >= 2 ? value(1, i, 0) : left;
            ASSERT_EQ(eng->ring[2 * i], left) << i;
            ASSERT_EQ(eng->ring[2 * i + 1], right) << i;
        }
    }
}

TEST(HalGlueTest, CaptureWithoutHostTimeWritesButLeavesTheClock) {
    EnginePtr eng{re_engine_create()};
    auto ctx = std::make_unique<re_input_ctx>();
    ctx->eng = eng.get();
    std::vector<float> data(2 * 256, 0.5f);
    AudioBuffer b{2, 256 * 8, data.data()};
    AudioBufferList list{1, &b};
    AudioTimeStamp t{};
    t.hostTime = 5'000'000'000;
    t.flags = kTimeStampSampleTimeValid;
    re_input_ioproc(1, nullptr, &list, &t, nullptr, nullptr, ctx.get());
    re_input_ioproc(1, nullptr, &list, nullptr, nullptr, nullptr, ctx.get());
    EXPECT_EQ(re_engine_frames_written(eng.get()), 512u);
    EXPECT_EQ(re_engine_frame_host_sec(eng.get(), 0), -1.0);
    AudioBufferList empty{0, nullptr};
    re_input_ioproc(1, nullptr, &empty, &t, nullptr, nullptr, ctx.get());
    re_input_ioproc(1, nullptr, nullptr, &t, nullptr, nullptr, ctx.get());
    EXPECT_EQ(re_engine_frames_written(eng.get()), 512u);
}

struct OutputCase {
    const char* name;
    uint32_t channels;
    uint32_t buffers;
    uint32_t frames;
};

TEST(HalGlueTest, OutputLayouts) {
    const OutputCase cases[] = {
        {"stereo", 2, 1, 512},
        {"mono plays the left channel", 1, 1, 512},
        {"planar stereo", 1, 2, 512},
        {"planar with extra buffers", 1, 4, 256},
        {"4-channel interleaved", 4, 1, 512},
        {"stereo with a second buffer", 2, 2, 512},
        {"over 4,096 frames: the rest is silent", 2, 1, 6000},
        {"zero channels renders nothing", 0, 1, 512},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        // Left is a constant 0.25 and right -0.5, so every rendered sample is known exactly.
        std::vector<float> block(2 * 4096);
        for (size_t i = 0; i < block.size(); ++i) block[i] = (i % 2) ? -0.5f : 0.25f;
        for (int i = 0; i < 8; ++i) re_engine_write(eng.get(), block.data(), 4096);
        re_engine_set_gain(eng.get(), 4, 1.0f);
        eng->readers[4].gain_now = 1.0f;
        auto ctx = std::make_unique<re_output_ctx>();
        ctx->eng = eng.get();
        ctx->slot = 4;
        const uint32_t stride = c.channels == 0 ? 1 : c.channels;
        std::vector<std::vector<float>> data(c.buffers,
                                             std::vector<float>(size_t{c.frames} * stride, 7.0f));
        std::vector<AudioBuffer> buffers(c.buffers);
        for (uint32_t b = 0; b < c.buffers; ++b) {
            buffers[b] = AudioBuffer{c.channels, c.frames * stride * 4, data[b].data()};
        }
        AudioBufferList list{c.buffers, buffers.data()};
        EXPECT_EQ(re_output_ioproc(1, nullptr, nullptr, nullptr, &list, nullptr, ctx.get()), 0);
        const uint32_t rendered = c.channels == 0 ? 0 : std::min(c.frames, 4096u);
        EXPECT_EQ(re_engine_primed(eng.get(), 4), rendered > 0);
        for (uint32_t b = 0; b < c.buffers; ++b) {
            for (uint32_t i = 0; i < c.frames; ++i) {
                for (uint32_t ch = 0; ch < stride; ++ch) {
                    float want = 0.0f;
                    if (i < rendered) {
                        if (c.channels >= 2 && b == 0 && ch < 2) want = ch ? -0.5f : 0.25f;
                        if (c.channels == 1 && b < 2) want = b ? -0.5f : 0.25f;
                    }
                    ASSERT_EQ(data[b][i * stride + ch], want) << b << " " << i << " " << ch;
                }
            }
        }
    }
}

TEST(HalGlueTest, OutputWithoutEngineOrBuffersIsHarmless) {
    re_output_ctx ctx{};
    std::vector<float> data(64, 3.0f);
    AudioBuffer b{2, 64 * 4, data.data()};
    AudioBufferList list{1, &b};
    EXPECT_EQ(re_output_ioproc(1, nullptr, nullptr, nullptr, &list, nullptr, &ctx), 0);
    EXPECT_EQ(data[0], 0.0f);
    EXPECT_EQ(re_output_ioproc(1, nullptr, nullptr, nullptr, nullptr, nullptr, &ctx), 0);
}

}  // namespace
}  // namespace ondrel
