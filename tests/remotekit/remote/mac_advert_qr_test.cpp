#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "remotekit/remote/mac_advert.h"
#include "remotekit/remote/qr_code.h"
#include "support/required_tool.h"

namespace ondrel {
namespace {

TEST(MacAdvertTest, WritesAndReadsTheRecord) {
    const std::string macID = "5A2B7C1D-9E8F-4A3B-8C7D-6E5F4A3B2C1D";
    const auto alone = MacAdvert::txt(macID, std::nullopt);
    EXPECT_EQ(alone, (MacAdvert::TXT{{"id", macID}}));
    const GuestLink link("192.168.1.20", 7766);
    const auto withGuests = MacAdvert::txt(macID, link);
    EXPECT_EQ(withGuests,
              (MacAdvert::TXT{{"id", macID}, {"guest", "http://192.168.1.20:7766/join"}}));
    EXPECT_EQ(MacAdvert::macID(withGuests), macID);
    EXPECT_EQ(MacAdvert::guestLink(withGuests), link);
    EXPECT_EQ(MacAdvert::guestLink(alone), std::nullopt);
    EXPECT_EQ(MacAdvert::macID({}), std::nullopt);
    EXPECT_EQ(MacAdvert::macID({{"guest", "x"}}), std::nullopt);
    EXPECT_EQ(MacAdvert::guestLink({{"id", macID}, {"guest", "https://example.com/join"}}),
              std::nullopt);
    EXPECT_EQ(MacAdvert::guestLink({{"guest", "not a link"}}), std::nullopt);
}

// Reads a QR image back with an independent decoder (zbar's command-line tool).
std::optional<std::string> decodeWithZbar(const GrayImage& image, const std::string& name) {
    if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) return std::nullopt;
    const auto path = std::filesystem::current_path() / (name + ".pgm");
    std::ofstream(path, std::ios::binary) << image.pgm();
    const std::string command =
        "zbarimg --quiet --raw -Sdisable -Sqrcode.enable '" + path.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(QRCodeTest, ImageIsSquareWithAQuietZone) {
    const auto image = QRCode::cgImage("ondrel://guest?host=192.168.1.20&port=7766", 10);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, image->height);
    const int modules = image->width / 10;
    EXPECT_EQ(image->width % 10, 0);
    EXPECT_EQ((modules - 8 - 21) % 4, 0);  // a QR symbol is 21 + 4k modules wide
    bool quietZoneWhite = true;
    int dark = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const bool border =
                x < 40 || y < 40 || x >= image->width - 40 || y >= image->height - 40;
            if (border && image->at(x, y) != 255) quietZoneWhite = false;
            if (image->at(x, y) == 0) ++dark;
            ASSERT_TRUE(image->at(x, y) == 0 || image->at(x, y) == 255);
        }
    }
    EXPECT_TRUE(quietZoneWhite);
    EXPECT_GT(dark, 0);
    // The finder pattern's corner module sits just inside the quiet zone.
    EXPECT_EQ(image->at(40, 40), 0);
    EXPECT_EQ(image->at(49, 49), 0);
}

TEST(QRCodeTest, DecodesBackWithAnIndependentReader) {
    const std::string texts[] = {
        "http://192.168.1.20:7766/join",
        "ondrel://guest?host=fe80::1&port=7766",
        "Wohnzimmer – Gäste",
    };
    int index = 0;
    for (const auto& text : texts) {
        const auto image = QRCode::cgImage(text, 4);
        ASSERT_TRUE(image.has_value()) << text;
        const auto decoded = decodeWithZbar(*image, "qr_code_test_" + std::to_string(index++));
        if (!decoded) SKIP_OR_FAIL_WITHOUT("zbarimg is not installed");
        EXPECT_EQ(*decoded, text);
    }
    // A fractional scale still reads.
    const auto fractional = QRCode::cgImage(texts[0], 3.5);
    ASSERT_TRUE(fractional.has_value());
    const int modules = QRCode::cgImage(texts[0], 1)->width;
    EXPECT_EQ(fractional->width, static_cast<int>(std::ceil(modules * 3.5)));
    EXPECT_EQ(decodeWithZbar(*fractional, "qr_code_test_fractional"), texts[0]);
}

TEST(QRCodeTest, DrawsNothingItCannot) {
    EXPECT_FALSE(
        QRCode::cgImage(std::string(8000, 'x'), 2).has_value());  // too long for any symbol
    EXPECT_FALSE(QRCode::cgImage("", 4).has_value());
    EXPECT_FALSE(QRCode::cgImage("x", 0).has_value());
    EXPECT_FALSE(QRCode::cgImage("x", -3).has_value());
    EXPECT_FALSE(QRCode::cgImage("x", NAN).has_value());
    EXPECT_FALSE(QRCode::cgImage("x", 1e6).has_value());  // larger than any image drawn
}

}  // namespace
}  // namespace ondrel
