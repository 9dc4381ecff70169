// The fallback artwork drawn from the application icon: a square PNG of the icon, written where
// the model looks for it, and nothing for an icon that is not there.

#include "app/shell/icon_artwork.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "app/model/fallback_artwork.h"

namespace ondrel {
namespace {

TEST(IconArtwork, TheAppIconBecomesTheSquareFallbackCover) {
    const QIcon icon(QStringLiteral(ONDREL_SOURCE_DIR "/resources/icons/app/ondrel-256.png"));
    ASSERT_FALSE(icon.isNull());
    const std::optional<std::vector<uint8_t>> png = iconArtworkPNG(icon);
    ASSERT_TRUE(png);
    QImage image;
    ASSERT_TRUE(image.loadFromData(png->data(), static_cast<int>(png->size()), "PNG"));
    EXPECT_EQ(image.size(), QSize(600, 600));
    EXPECT_GT(image.pixelColor(300, 300).alpha(), 0) << "the icon fills the square";

    // Written once into the folder when no bundled picture exists.
    const std::filesystem::path folder =
        std::filesystem::path(ONDREL_BINARY_DIR) / "icon-artwork-test";
    std::filesystem::remove_all(folder);
    const auto url = FallbackArtwork::make(
        std::nullopt, [&] { return png; }, folder);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->filename(), "ondrel-icon-artwork.png");
    EXPECT_EQ(std::filesystem::file_size(*url), png->size());
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(iconArtworkPNG(QIcon()));
}

}  // namespace
}  // namespace ondrel
