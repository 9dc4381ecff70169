// The adapter's line protocol as the client reads it: merging, the position at a pause,
// timestamps, artwork staging and the lines it drops.
#include "core/nowplaying/now_playing_picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/nowplaying/artwork_stage.h"
#include "platform/crypto/base64.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> png1 = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
const std::vector<uint8_t> png2 = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 4, 5, 6};
const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 9, 9};
const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0};

std::string b64(const std::vector<uint8_t>& bytes) {
    return base64Encode(bytes);
}

class PictureTest : public ::testing::Test {
  protected:
    PictureTest() {
        char pattern[] = "/tmp/ondrel-nowplaying-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~PictureTest() override { fs::remove_all(dir); }

    // The record after the line (nullopt inside: nil was published).
    std::optional<NowPlayingInfo> published(const std::string& line) {
        auto value = picture.handle(line);
        EXPECT_TRUE(value.has_value()) << "dropped: " << line;
        return value ? *value : std::nullopt;
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path());
        return found;
    }

    fs::path dir;
    double now = 1'800'000'000.0;
    NowPlayingPicture picture{[this] { return std::optional<fs::path>(dir); },
                              [this] { return now; }};
};

TEST_F(PictureTest, FullRecordCarriesEveryFieldAtTopLevelOrUnderPayload) {
    for (
        const std::string& line :
        {std::string(
             R"({"payload":{"title":"Song","artist":"A, B","album":"Al","playing":true,)"
             R"("bundleIdentifier":"mpv","duration":60.5,"elapsedTime":3,"timestamp":1800000000}})"),
         std::string(
             R"({"title":"Song","artist":"A, B","album":"Al","playing":true,)"
             R"("bundleIdentifier":"mpv","duration":60.5,"elapsedTime":3,"timestamp":1800000000})")}) {
        const auto info = published(line);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->title, "Song");
        EXPECT_EQ(info->artist, "A, B");
        EXPECT_EQ(info->album, "Al");
        EXPECT_TRUE(info->playing);
        EXPECT_EQ(info->bundleID, "mpv");
        EXPECT_EQ(info->duration, 60.5);
        EXPECT_EQ(info->elapsed, 3.0);
        EXPECT_EQ(info->elapsedAt, 1'800'000'000.0);
        EXPECT_FALSE(info->artworkFile);
    }
}

TEST_F(PictureTest, DiffsMergeAndTheirPositionFollowsAPause) {
    struct Step {
        std::string line;
        bool playing;
        std::optional<double> elapsed, elapsedAt;
        std::string album;
    };
    const double tenAgo = now - 10;
    const std::vector<Step> steps = {
        {R"({"title":"T","album":"Al","playing":true,"elapsedTime":30,"timestamp":)" +
             std::to_string(tenAgo) + "}",
         true, 30.0, tenAgo, "Al"},
        // Paused: the position moves on by the ten seconds played.
        {R"({"diff":true,"payload":{"playing":false}})", false, 40.0, now, "Al"},
        // Resumed: the position stays, its moment is renewed.
        {R"({"diff":true,"payload":{"playing":true}})", true, 40.0, now + 5, "Al"},
        // A change of "playing" with its own position is merged as given.
        {R"({"diff":true,"payload":{"playing":false,"elapsedTime":7}})", false, 7.0, now + 5, "Al"},
        {R"({"diff":true,"payload":{"album":null}})", false, 7.0, now + 5, ""},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i == 2) now += 5;
        const auto info = published(steps[i].line);
        ASSERT_TRUE(info) << i;
        EXPECT_EQ(info->playing, steps[i].playing) << i;
        EXPECT_EQ(info->elapsed, steps[i].elapsed) << i;
        ASSERT_TRUE(info->elapsedAt) << i;
        EXPECT_NEAR(*info->elapsedAt, *steps[i].elapsedAt, 1e-6) << i;
        EXPECT_EQ(info->album, steps[i].album) << i;
    }
    EXPECT_FALSE(picture.merged().contains("album"));
}

TEST_F(PictureTest, TimestampsAsNumbersAndInternetDatesAgree) {
    const double at = 1'700'000'000.0;  // 2023-11-14T22:13:20Z
    EXPECT_EQ(NowPlayingPicture::timestamp(at), at);
    EXPECT_EQ(NowPlayingPicture::timestamp("2023-11-14T22:13:20Z"), at);
    EXPECT_EQ(NowPlayingPicture::timestamp("2023-11-14T22:13:20.250Z"), at + 0.25);
    EXPECT_EQ(NowPlayingPicture::timestamp("2023-11-15T00:13:20+02:00"), at);
    for (const char* bad : {"2023-11-14", "2023-13-14T22:13:20Z", "2023-11-14T22:13:20",
                            "2023-11-14T22:13:20.Z", "yesterday", ""}) {
        EXPECT_FALSE(NowPlayingPicture::timestamp(bad)) << bad;
    }
    EXPECT_FALSE(NowPlayingPicture::timestamp(nlohmann::json::array()));
    const auto info = published(R"({"title":"T","timestamp":"2023-11-14T22:13:20.5Z"})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->elapsedAt, at + 0.5);
}

TEST_F(PictureTest, DroppedLinesAndTitlelessRecords) {
    for (const char* line : {"", "not json", "[1,2]", "\"text\"", "{\"title\":"}) {
        EXPECT_FALSE(picture.handle(line)) << line;
    }
    for (const char* line : {R"({"title":""})", R"({"artist":"A"})", R"({})"}) {
        const auto value = picture.handle(line);
        ASSERT_TRUE(value) << line;
        EXPECT_FALSE(*value) << line;
    }
}

TEST_F(PictureTest, ArtworkIsStagedOncePerImageUnderItsHashAndRealType) {
    const auto first = published(R"({"title":"T","artworkData":")" + b64(png1) + "\"}");
    ASSERT_TRUE(first && first->artworkFile);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.png",
                  static_cast<unsigned long long>(ArtworkStage::fnv1a64(png1)));
    EXPECT_EQ(fs::path(*first->artworkFile), dir / name);
    const auto written = fs::last_write_time(*first->artworkFile);
    EXPECT_EQ((fs::status(*first->artworkFile).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);

    // The same image again is not written again; a diff without the key keeps it.
    fs::last_write_time(*first->artworkFile, written - std::chrono::hours(1));
    const auto same = published(R"({"diff":true,"payload":{"artworkData":")" + b64(png1) + "\"}}");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->artworkFile, first->artworkFile);
    EXPECT_EQ(fs::last_write_time(*first->artworkFile), written - std::chrono::hours(1));
    EXPECT_EQ(published(R"({"diff":true,"payload":{"playing":true}})")->artworkFile,
              first->artworkFile);
    // Nor is it when the next track carries it too.
    EXPECT_EQ(published(R"({"title":"U","artworkData":")" + b64(png1) + "\"}")->artworkFile,
              first->artworkFile);
    EXPECT_EQ(fs::last_write_time(*first->artworkFile), written - std::chrono::hours(1));

    // A new image replaces the file; the old one goes.
    const auto second =
        published(R"({"diff":true,"payload":{"artworkData":")" + b64(png2) + "\"}}");
    ASSERT_TRUE(second && second->artworkFile);
    EXPECT_NE(second->artworkFile, first->artworkFile);
    EXPECT_FALSE(fs::exists(*first->artworkFile));
    EXPECT_EQ(files().size(), 1u);

    // A JPEG is named .jpg; other types, bad base64 and nulls give no file.
    const auto photo = published(R"({"diff":true,"payload":{"artworkData":")" + b64(jpeg) + "\"}}");
    ASSERT_TRUE(photo && photo->artworkFile);
    EXPECT_EQ(fs::path(*photo->artworkFile).extension(), ".jpg");
    for (const std::string& data : {"\"" + b64(gif) + "\"", std::string("\"@@@\""),
                                    std::string("\"\""), std::string("null")}) {
        published(R"({"diff":true,"payload":{"artworkData":)" + data + "}}");
        EXPECT_FALSE(published(R"({"diff":true,"payload":{"playing":true}})")->artworkFile) << data;
    }

    // A full record without artwork has none.
    published(R"({"title":"T","artworkData":")" + b64(png1) + "\"}");
    EXPECT_FALSE(published(R"({"title":"T"})")->artworkFile);
}

TEST_F(PictureTest, ArtworkThatCannotBeWrittenGivesNoFile) {
    NowPlayingPicture nowhere([] { return std::optional<fs::path>(); });
    const auto value = nowhere.handle(R"({"title":"T","artworkData":")" + b64(png1) + "\"}");
    ASSERT_TRUE(value && *value);
    EXPECT_FALSE((*value)->artworkFile);
}

TEST(ArtworkFolder, IsTheRuntimeFoldersOwnAndPrivate) {
    char pattern[] = "/tmp/ondrel-runtime-XXXXXX";
    const fs::path runtime = ::mkdtemp(pattern);
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before ? before : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // An existing folder open to others is closed to them.
    fs::create_directories(runtime / "ondrel" / "nowplaying");
    ::chmod((runtime / "ondrel" / "nowplaying").c_str(), 0755);
    const auto folder = ArtworkStage::defaultFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, runtime / "ondrel" / "nowplaying");
    struct stat st {};
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link planted in its place is refused, not followed.
    fs::remove_all(*folder);
    fs::create_directory_symlink(runtime, *folder);
    EXPECT_FALSE(ArtworkStage::defaultFolder());
    if (before) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    fs::remove_all(runtime);
}

}  // namespace
}  // namespace ondrel
