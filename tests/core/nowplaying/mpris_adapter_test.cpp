// The adapter's own rules: which player it follows, what each command asks of playerctl, and
// which art URLs name a local file.
#include "core/nowplaying/mpris_adapter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/nowplaying/player_choice.h"

namespace ondrel {
namespace {

using Args = std::vector<std::string>;

TEST(MprisAdapter, CommandNumbersBecomePlayerctlArguments) {
    const std::vector<std::pair<int, std::optional<Args>>> table = {
        {0, Args{"play"}},
        {1, Args{"pause"}},
        {2, Args{"play-pause"}},
        {4, Args{"next"}},
        {5, Args{"previous"}},
        {12, Args{"position", "15-"}},
        {13, Args{"position", "15+"}},
        {3, std::nullopt},
        {-1, std::nullopt},
        {14, std::nullopt},
    };
    for (const auto& [command, arguments] : table) {
        EXPECT_EQ(MprisAdapter::commandArguments(command), arguments) << command;
    }
}

TEST(MprisAdapter, SeekPositionsAreWholeMicroseconds) {
    EXPECT_EQ(MprisAdapter::seekPosition("12500000"), "12.500000");
    EXPECT_EQ(MprisAdapter::seekPosition("0"), "0.000000");
    EXPECT_EQ(MprisAdapter::seekPosition("9007199254740992"), "9007199254.740992");
    for (const char* bad : {"", "-1", "1.5", "12abc", "99999999999999999999"}) {
        EXPECT_FALSE(MprisAdapter::seekPosition(bad)) << bad;
    }
}

TEST(MprisAdapter, OnlyLocalFileURLsNameArtwork) {
    EXPECT_EQ(MprisAdapter::fileFromURL("file:///tmp/a/cover.png"), "/tmp/a/cover.png");
    EXPECT_EQ(MprisAdapter::fileFromURL("file:///tmp/My%20Album/cover%2B1.jpg"),
              "/tmp/My Album/cover+1.jpg");
    EXPECT_EQ(MprisAdapter::fileFromURL("file://localhost/tmp/c.png"), "/tmp/c.png");
    for (const char* other :
         {"https://example.com/c.png", "http://localhost/c.png", "file://host/c.png", "/tmp/c.png",
          "", "file:///tmp/%2", "file:///tmp/%zz.png", "file:///tmp/%00.png"}) {
        EXPECT_FALSE(MprisAdapter::fileFromURL(other)) << other;
    }
}

TEST(PlayerChoice, FollowsTheLatestToStartPlayingElseTheLastChanged) {
    PlayerChoice choice;
    EXPECT_FALSE(choice.followed());
    choice.heard("mpv", true);
    choice.heard("vlc", false);
    EXPECT_EQ(choice.followed(), "mpv");  // the playing one, though vlc changed later
    choice.heard("vlc", true);
    EXPECT_EQ(choice.followed(), "vlc");  // started playing last
    choice.heard("mpv", true);            // a new track, still playing: no new start
    EXPECT_EQ(choice.followed(), "vlc");
    choice.heard("vlc", false);
    EXPECT_EQ(choice.followed(), "mpv");
    choice.heard("mpv", false);
    EXPECT_EQ(choice.followed(), "mpv");  // none plays: the last changed
    choice.keepOnly({"vlc"});
    EXPECT_EQ(choice.followed(), "vlc");
    choice.keepOnly({});
    EXPECT_FALSE(choice.followed());
}

TEST(PlayerChoice, InstancesAreBusNameSuffixes) {
    for (const char* good : {"mpv", "mpv.instance1234", "chromium.instance_1", "vlc-2"}) {
        EXPECT_TRUE(isPlayerInstance(good)) << good;
    }
    for (const char* bad : {"", "-p", ".x", "a b", "a\tb", "a/b", "a\nb"}) {
        EXPECT_FALSE(isPlayerInstance(bad)) << bad;
    }
    EXPECT_FALSE(isPlayerInstance(std::string(256, 'a')));
}

}  // namespace
}  // namespace ondrel
