#include "core/engine/pcm16_quantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ondrel {
namespace {

std::vector<int16_t> run(PCM16Quantizer q, const std::vector<float>& input) {
    std::vector<int16_t> out(input.size());
    q.convert(input.data(), input.size(), out);
    return out;
}

TEST(PCM16Quantizer, SameSeedSameOutput) {
    std::vector<float> signal;
    for (int i = 0; i < 4800; ++i) signal.push_back(0.5f * std::sin(i * 0.0654f));
    EXPECT_EQ(run(PCM16Quantizer(42), signal), run(PCM16Quantizer(42), signal));
    EXPECT_NE(run(PCM16Quantizer(42), signal), run(PCM16Quantizer(43), signal));
    // Seed 0 would stall the generator: it behaves exactly like seed 1.
    EXPECT_EQ(run(PCM16Quantizer(0), signal), run(PCM16Quantizer(1), signal));
    EXPECT_EQ(PCM16Quantizer(0).state(), 1u);
}

TEST(PCM16Quantizer, SilenceAndNonFiniteSamplesGiveZeroWithoutMovingTheGenerator) {
    PCM16Quantizer q(7);
    const float inputs[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    std::vector<int16_t> out(5, 123);
    q.convert(inputs, 5, out);
    EXPECT_EQ(out, std::vector<int16_t>(5, 0));
    EXPECT_EQ(q.state(), 7u);
    q.sample(0.25f);
    EXPECT_NE(q.state(), 7u);
}

TEST(PCM16Quantizer, FullScaleAndBeyondAreLimitedNotWrapped) {
    struct Case {
        float x;
        int lowest, highest;
    };
    const Case cases[] = {
        {1.5f, 32767, 32767},     {-1.5f, -32768, -32768}, {1e30f, 32767, 32767},
        {-1e30f, -32768, -32768}, {1.0f, 32766, 32767},    {-1.0f, -32768, -32766},
        {0.5f, 16382, 16385},     {1e-9f, -1, 1},
    };
    PCM16Quantizer q(99);
    for (const auto& c : cases) {
        for (int i = 0; i < 1000; ++i) {
            const int y = q.sample(c.x);
            ASSERT_GE(y, c.lowest) << c.x;
            ASSERT_LE(y, c.highest) << c.x;
        }
    }
}

TEST(PCM16Quantizer, DitherErrorHasZeroMeanAndTpdfPlusRoundingVariance) {
    // Triangular dither of ±1 step has variance 1/6; rounding the dithered value adds 1/12.
    // With TPDF dither both moments are the same whatever the signal, so the error of every
    // constant input below has mean 0 and variance 1/4 (in steps²).
    constexpr int kSamples = 200000;
    for (const double steps : {0.0001, 0.25, 0.5, 100.5, 1234.75, -3000.3}) {
        SCOPED_TRACE(steps);
        const float x = static_cast<float>(steps / 32767.0);
        const double exact = static_cast<double>(x) * 32767.0;
        PCM16Quantizer q(12345);
        double sum = 0, sumSquares = 0;
        int worst = 0;
        for (int i = 0; i < kSamples; ++i) {
            const int y = q.sample(x);
            const double error = y - exact;
            sum += error;
            sumSquares += error * error;
            worst = std::max(worst, static_cast<int>(std::ceil(std::abs(error))));
        }
        const double mean = sum / kSamples;
        const double variance = sumSquares / kSamples - mean * mean;
        EXPECT_NEAR(mean, 0.0, 0.005);
        EXPECT_NEAR(variance, 0.25, 0.005);
        EXPECT_LE(worst, 2);  // ±1 dither plus half a step of rounding
    }
}

TEST(PCM16Quantizer, ConvertWritesOnlyWhatFits) {
    const std::vector<float> input(8, 0.5f);
    std::vector<int16_t> out(8, -7);
    PCM16Quantizer q(5);
    q.convert(input.data(), 0, out);  // count 0 leaves the list untouched
    EXPECT_EQ(out, std::vector<int16_t>(8, -7));
    q.convert(input.data(), 3, out);
    EXPECT_NE(out[2], -7);
    EXPECT_EQ(out[3], -7);
    // A list shorter than count receives only its length.
    std::vector<int16_t> shortList(2, -7);
    q.convert(input.data(), input.size(), std::span<int16_t>(shortList));
    EXPECT_NE(shortList[1], -7);
}

}  // namespace
}  // namespace ondrel
