// Streams carry a device's 16-bit samples: the conversions must give exactly what the sound
// server's own gave, so a stream sounds the same whichever side converts.

#include "platform/audio/linux/pulse_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace ondrel {
namespace {

TEST(PulseSamplesTest, FloatsBecomeTheServersSixteenBitValues) {
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {0.0f, 0},         {1.0f, 32767},  // 2^15 held within 16 bits
        {-1.0f, -32768},   {1.5f, 32767},  // clipped
        {-7.0f, -32768},   {0.5f, 16384},       {-0.25f, -8192},
        {0.5f / 32768, 0},  // halves round to even
        {1.5f / 32768, 2}, {-2.5f / 32768, -2}, {0.6f / 32768, 1},
    };
    // Long enough for the wide path and its tail, each case at every position.
    for (size_t offset = 0; offset < 8; ++offset) {
        std::vector<float> in(19, 0.0f);
        std::vector<int16_t> out(in.size(), 1234);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.in << " at " << offset);
            in.assign(in.size(), c.in);
            in[offset] = c.in;
            floatToPulseSamples(in.data(), out.data(), in.size(), PA_SAMPLE_S16NE);
            for (int16_t v : out) ASSERT_EQ(v, c.out);
        }
    }
    std::vector<float> nan(9, std::nanf(""));
    std::vector<int16_t> out(nan.size());
    floatToPulseSamples(nan.data(), out.data(), nan.size(), PA_SAMPLE_S16NE);  // no crash
}

TEST(PulseSamplesTest, EverySixteenBitValueComesBackThroughFloat) {
    std::vector<int16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int16_t>(i - 32768);
    std::vector<float> floats(all.size());
    pulseSamplesToFloat(all.data(), floats.data(), all.size(), PA_SAMPLE_S16NE);
    EXPECT_EQ(floats.front(), -1.0f);
    EXPECT_EQ(floats[32768 + 16384], 0.5f);
    std::vector<int16_t> back(all.size());
    floatToPulseSamples(floats.data(), back.data(), floats.size(), PA_SAMPLE_S16NE);
    EXPECT_EQ(back, all);
}

TEST(PulseSamplesTest, FloatStreamsAreCopied) {
    const std::vector<float> in{0.25f, -3.0f, 2.0f};
    std::vector<float> out(in.size()), back(in.size());
    floatToPulseSamples(in.data(), out.data(), in.size(), PA_SAMPLE_FLOAT32NE);
    pulseSamplesToFloat(out.data(), back.data(), out.size(), PA_SAMPLE_FLOAT32NE);
    EXPECT_EQ(back, in);
    EXPECT_TRUE(pulseCarriesFormat(PA_SAMPLE_S16NE));
    EXPECT_TRUE(pulseCarriesFormat(PA_SAMPLE_FLOAT32NE));
    EXPECT_FALSE(pulseCarriesFormat(PA_SAMPLE_S24NE));
}

}  // namespace
}  // namespace ondrel
