#include <gtest/gtest.h>

#include <cstdint>

#include "platform/audio/linux/pulse_io_proc.h"

namespace ondrel {
namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kFrameBytes = 8;  // stereo float

size_t bytesOf(double ms) {
    return static_cast<size_t>(ms * kRate / 1000) * kFrameBytes;
}

// The moment the capture stream's next read is expected: the audio thread lets the server's
// messages wait until then, so a count one delivery short holds a read back a whole delivery.
TEST(PulseReadPace, NextReadComesAfterAsManyDeliveriesAsMakeARead) {
    struct Case {
        double withinMs, deliveryMs, expectedMs;
    };
    for (const Case& c : {Case{40, 10, 40}, Case{40, 12.5, 37.5}, Case{40, 15, 30},
                          Case{40, 25, 25}, Case{40, 40, 40}, Case{40, 50, 50}, Case{0, 10, 10}}) {
        EXPECT_EQ(nsUntilNextRead(bytesOf(c.withinMs), bytesOf(c.deliveryMs), kFrameBytes, kRate),
                  static_cast<int64_t>(c.expectedMs * 1e6))
            << c.withinMs << " ms reads of " << c.deliveryMs << " ms deliveries";
    }
    // Nothing to go by.
    EXPECT_EQ(nsUntilNextRead(bytesOf(40), 0, kFrameBytes, kRate), 0);
    EXPECT_EQ(nsUntilNextRead(bytesOf(40), bytesOf(10), kFrameBytes, 0), 0);
}

}  // namespace
}  // namespace ondrel
