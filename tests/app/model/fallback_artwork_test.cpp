#include "app/model/fallback_artwork.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

TEST(FallbackArtwork, BundledFirstThenThePrivateCopy) {
    char pattern[] = "/tmp/ondrel-art-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path resources = dir / "resources";
    const fs::path cache = dir / "cache" / "ondrel";
    fs::create_directories(resources);
    int renders = 0;
    FallbackArtwork::IconRenderer renderer = [&]() -> std::optional<std::vector<uint8_t>> {
        ++renders;
        return std::vector<uint8_t>{0x89, 'P', 'N', 'G'};
    };

    std::ofstream(resources / "artwork-fallback.png") << "png";
    EXPECT_EQ(FallbackArtwork::make(resources, renderer, cache),
              resources / "artwork-fallback.png");
    EXPECT_EQ(renders, 0);
    EXPECT_FALSE(fs::exists(cache)) << "nothing written when the bundle has the picture";

    fs::remove(resources / "artwork-fallback.png");
    const auto written = FallbackArtwork::make(resources, renderer, cache);
    ASSERT_EQ(written, cache / "ondrel-icon-artwork.png");
    EXPECT_EQ(fs::file_size(*written), 4u);
    struct stat info {};
    ASSERT_EQ(::stat(cache.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is the user's alone";
    EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    EXPECT_FALSE(FallbackArtwork::make(std::nullopt, nullptr, cache));
    EXPECT_FALSE(FallbackArtwork::make(
        std::nullopt, [] { return std::optional<std::vector<uint8_t>>(); }, cache));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ondrel
