#include "app/remote/remote_artwork.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <fstream>

namespace ondrel {
namespace {

class RemoteArtworkTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    std::string path(const char* name) { return dir.filePath(name).toStdString(); }
    std::string image(const char* name, int width, int height) {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(QString::fromStdString(path(name)), "PNG");
        return path(name);
    }
    static QImage decoded(const std::vector<uint8_t>& bytes) {
        return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "JPEG");
    }
};

TEST_F(RemoteArtworkTest, ThumbnailIsAJpegOfAtMost640Pixels) {
    const auto big = RemoteArtwork::thumbnail(image("big.png", 1600, 900));
    ASSERT_TRUE(big);
    EXPECT_EQ(decoded(*big).size(), QSize(640, 360));
    const auto small = RemoteArtwork::thumbnail(image("small.png", 300, 200));
    ASSERT_TRUE(small);
    EXPECT_EQ(decoded(*small).size(), QSize(300, 200));
}

TEST_F(RemoteArtworkTest, UnreadableAndOversizedFilesGiveNone) {
    std::ofstream(path("junk.png")) << "not an image";
    EXPECT_FALSE(RemoteArtwork::thumbnail(path("junk.png")));
    EXPECT_FALSE(RemoteArtwork::thumbnail(path("missing.png")));
    {
        std::ofstream huge(path("huge.png"), std::ios::binary);
        huge.seekp(RemoteArtwork::maxFileBytes);
        huge.put('\0');  // one byte over 32 MiB
    }
    EXPECT_FALSE(RemoteArtwork::thumbnail(path("huge.png")));
}

TEST_F(RemoteArtworkTest, KeyedPerTrackAndRetriedOnlyWhenTheFileChanges) {
    RemoteArtwork artwork;
    const auto cover = image("cover.png", 100, 100);
    ASSERT_EQ(artwork.keyFor("app|Song|Artist|" + cover, cover), "app|Song|Artist|" + cover);
    ASSERT_NE(artwork.bytes("app|Song|Artist|" + cover), nullptr);
    // A track without a file names no artwork but keeps the last thumbnail.
    EXPECT_EQ(artwork.keyFor("app|Other|Artist|", std::nullopt), std::nullopt);
    EXPECT_NE(artwork.bytes("app|Song|Artist|" + cover), nullptr);

    std::ofstream(path("late.png")) << "still being written";
    EXPECT_EQ(artwork.keyFor("app|Late|A|x", path("late.png")), std::nullopt);
    EXPECT_EQ(artwork.keyFor("app|Late|A|x", path("late.png")), std::nullopt);
    image("late.png", 64, 48);  // the file changed: tried again
    EXPECT_EQ(artwork.keyFor("app|Late|A|x", path("late.png")), "app|Late|A|x");
    EXPECT_EQ(artwork.bytes("app|Song|Artist|" + cover), nullptr);  // one track kept
}

}  // namespace
}  // namespace ondrel

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
