#include "platform/qr/qr_encoder.h"

#include <gtest/gtest.h>

#include <string_view>

namespace ondrel {
namespace {

std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(QREncoderTest, PicksTheSmallestSymbol) {
    const auto small = encodeQR(bytes("hi"), QRErrorCorrection::medium);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->size, 21);
    // The three finder patterns' corners are dark, the module after the top-left one's
    // separator is light.
    EXPECT_TRUE(small->isDark(0, 0));
    EXPECT_TRUE(small->isDark(20, 0));
    EXPECT_TRUE(small->isDark(0, 20));
    EXPECT_FALSE(small->isDark(7, 0));
    const auto larger = encodeQR(bytes(std::string(100, 'a')), QRErrorCorrection::medium);
    ASSERT_TRUE(larger.has_value());
    EXPECT_GT(larger->size, 21);
    EXPECT_EQ((larger->size - 21) % 4, 0);
    EXPECT_FALSE(encodeQR(bytes(std::string(3000, 'a')), QRErrorCorrection::high).has_value());
    EXPECT_FALSE(encodeQR(bytes(""), QRErrorCorrection::medium).has_value());
}

TEST(QREncoderTest, GrayImageAsPgm) {
    const GrayImage image{.width = 2, .height = 1, .pixels = {0, 255}};
    EXPECT_EQ(image.pgm(), std::string("P5\n2 1\n255\n\x00\xff", 13));
}

}  // namespace
}  // namespace ondrel
