#include "core/engine/mac_volume_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ondrel {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MacVolumeCurve, Gain) {
    const std::pair<float, float> cases[] = {
        {0.5f, 0.25f}, {2.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, 0.0f},  {1.0f, 1.0f},
        {0.1f, 0.01f}, {kNaN, 0.0f}, {kInf, 0.0f},  {-kInf, 0.0f},
    };
    for (const auto& [scalar, gain] : cases) {
        EXPECT_FLOAT_EQ(MacVolumeCurve::gain(scalar), gain) << scalar;
    }
}

TEST(MacVolumeCurve, MasterGain) {
    struct Case {
        float scalar;
        bool tap;
        float driverGain;
        float expected;
    };
    const Case cases[] = {
        {0.5f, false, 0.25f, 1.0f},  // the driver already applied its volume
        {0.5f, false, 0.0f, 1.0f},  {0.5f, false, -0.5f, 1.0f},  {0.5f, true, 0.25f, 0.25f},
        {0.5f, true, 0.0f, 0.25f},  {1.0f, false, 0.5f, 2.0f},   {0.5f, false, kNaN, 1.0f},
        {0.5f, false, kInf, 1.0f},  {1.0f, false, 1e-45f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.scalar << " tap " << c.tap << " driver " << c.driverGain);
        const float gain = MacVolumeCurve::masterGain(c.scalar, c.tap, c.driverGain);
        EXPECT_TRUE(std::isfinite(gain));
        EXPECT_FLOAT_EQ(gain, c.expected);
    }
}

}  // namespace
}  // namespace ondrel
