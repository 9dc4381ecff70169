// The app catalogue: folding process objects into applications (a table of process lists), and
// refreshing from the audio layer's process objects on SimAudio (identities read once and
// cleaned, the playing flag read afresh, change reported only on change).

#include "core/mixer/app_catalog.h"

#include <gtest/gtest.h>

#include "core/mixer/app_gain.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel {
namespace {

constexpr int32_t kOwnPID = 500;

AudioProcess proc(uint32_t object, int32_t pid, std::string appId, std::string binary = "",
                  std::string role = "", std::string name = "", bool output = true) {
    return {object,          pid,   std::move(appId), std::move(binary), std::move(role),
            std::move(name), output};
}

// "id: object/name/playing, ..." for each source in order.
std::string describe(const std::vector<AppSource>& sources) {
    std::string out;
    for (const AppSource& s : sources) {
        if (!out.empty()) out += " | ";
        out += s.bundleID + ":";
        for (const AppProcess& p : s.processes) {
            out += " " + std::to_string(p.object) + "/" + p.name + (p.playing ? "/on" : "/off");
        }
    }
    return out;
}

TEST(AppCatalogFold, FoldsFiltersNamesAndSorts) {
    struct Case {
        const char* what;
        std::vector<AudioProcess> processes;
        std::optional<std::string> own;
        std::string expected;
    };
    const Case cases[] = {
        {"an event stream is the alerts source whatever its app",
         {proc(3, 10, "org.gnome.Shell", "gnome-shell", "event", "Shell")},
         std::nullopt,
         "alerts: 3/Shell/on"},
        {"an AirPlay receiver program is the airplay source",
         {proc(4, 11, "shairport-sync", "shairport-sync", "music", "")},
         std::nullopt,
         "airplay: 4/shairport-sync/on"},
        {"own pid and own desktop id are left out",
         {proc(5, kOwnPID, "x"), proc(6, 12, "ondrel", "ondrel"), proc(7, 13, "y", "y")},
         "ondrel",
         "y: 7/y/on"},
        {"a stream with no application is not listed",
         {proc(8, 14, "", "", "", "Nameless")},
         std::nullopt,
         ""},
        {"no name and no executable shows the pid",
         {proc(9, 42, "org.example.Tool")},
         std::nullopt,
         "org.example.Tool: 9/PID 42/on"},
        {"two streams of one app: lower object first, playing when either plays",
         {proc(21, 15, "firefox", "firefox", "", "Firefox", false),
          proc(20, 15, "firefox", "firefox", "", "", true)},
         std::nullopt,
         "firefox: 20/firefox/on 21/Firefox/off"},
        {"ids in code-point order: upper case before lower case",
         {proc(1, 16, "com.b"), proc(2, 17, "Cisco-Systems.Spark"), proc(3, 18, "com.a")},
         std::nullopt,
         "Cisco-Systems.Spark: 2/PID 17/on | com.a: 3/PID 18/on | com.b: 1/PID 16/on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(AppCatalog::fold(c.processes, kOwnPID, c.own)), c.expected);
    }
}

TEST(AppCatalogFold, SourceObjectsAndGainMapsCompareInOrder) {
    const auto sources = AppCatalog::fold(
        {proc(7, 1, "a", "a", "", "", false), proc(5, 1, "a", "a", "", "", false)}, kOwnPID, {});
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_FALSE(sources[0].playing());
    EXPECT_EQ(sources[0].processObjects(), (std::vector<uint32_t>{5, 7}));
    EXPECT_NE((AppGain{{5, 7}, 0.5f}), (AppGain{{7, 5}, 0.5f}));
    NullGainSink sink;
    sink.apply({{"a", {{5, 7}, 0.f}}});  // no effect, no state
}

class AppCatalogRefresh : public ::testing::Test {
  protected:
    TestLoop loop;
    SimAudio sim{loop.clock()};
    ScopedAudioSystem installed{sim};
    int lookups = 0;
    AppCatalog catalog{kOwnPID, std::string("ondrel"), [this](const StreamNames& stream) {
                           ++lookups;
                           if (stream.binary == "chrome" && stream.name == "Google Chrome") {
                               return std::optional<std::string>("google-chrome");
                           }
                           return stream.binary == "vlc"
                                      ? std::optional<std::string>("org.videolan.VLC")
                                      : std::nullopt;
                       }};

    AudioObjectId add(std::string appId, std::string binary, std::string name = "",
                      std::string flatpak = "", bool playing = true, std::string icon = "") {
        AudioProcessInfo info;
        info.iconName = std::move(icon);
        info.pid = 100;
        info.appId = std::move(appId);
        info.binary = std::move(binary);
        info.appName = std::move(name);
        info.flatpakId = std::move(flatpak);
        info.playing = playing;
        return sim.addProcess(info);
    }
};

// An installed application first, then the stream's own id, its sandbox's, its executable's.
TEST_F(AppCatalogRefresh, IdentityOrderAndCleanedNames) {
    add("", "vlc", "VLC\u202E media\n player");  // an override and a line break from outside
    add("", "bwrap", "", "com.spotify.Client");
    add("", "mystery-tool");
    add("firefox.desktop", "firefox-bin", "Firefox");
    add("", "paplay", "Music Player", "", true, "audio-x-generic");
    add("org.example.Game", "wine64-preloader", "Game");
    add("", "chrome", "Google Chrome");
    EXPECT_TRUE(catalog.refresh());
    EXPECT_EQ(describe(catalog.sources()),
              "com.spotify.Client: 3/bwrap/on | exe:mystery-tool: 4/mystery-tool/on | "
              "exe:paplay: 6/Music Player/on | firefox: 5/Firefox/on | google-chrome: "
              "8/Google Chrome/on | org.example.Game: 7/Game/on | org.videolan.VLC: 2/VLC media "
              "player/on");
    EXPECT_EQ(catalog.sources()[1].streamName(), "mystery-tool");
    EXPECT_EQ(catalog.sources()[1].streamIcon(), "");
    EXPECT_EQ(catalog.sources()[2].streamName(), "Music Player");
    EXPECT_EQ(catalog.sources()[2].streamIcon(), "audio-x-generic");
}

TEST_F(AppCatalogRefresh, IdentitiesAreReadOncePlayingFlagsEveryTime) {
    const AudioObjectId a = add("", "vlc");
    const AudioObjectId b = add("", "vlc");
    EXPECT_TRUE(catalog.refresh());
    EXPECT_EQ(lookups, 2);
    EXPECT_FALSE(catalog.refresh()) << "nothing changed";
    const auto before = catalog.sources();
    sim.setProcessPlaying(b, false);
    EXPECT_TRUE(catalog.refresh()) << "only one playing flag changed";
    EXPECT_EQ(lookups, 2);
    EXPECT_TRUE(catalog.sources()[0].playing());
    EXPECT_NE(catalog.sources(), before);
    sim.removeProcess(a);
    sim.removeProcess(b);
    EXPECT_TRUE(catalog.refresh());
    EXPECT_TRUE(catalog.sources().empty());
    const AudioObjectId c = add("", "vlc");
    EXPECT_TRUE(catalog.refresh());
    EXPECT_EQ(lookups, 3) << "a new object is identified again, pruned ones are forgotten";
    (void)c;
}

TEST_F(AppCatalogRefresh, AFailedPlayingReadCountsAsNotPlaying) {
    const AudioObjectId a = add("org.example.A", "a");
    sim.failProperty(a, kPropProcessIsRunningOutput, kAudioErrorTimeout);
    catalog.refresh();
    ASSERT_EQ(catalog.sources().size(), 1u);
    EXPECT_FALSE(catalog.sources()[0].playing());
}

}  // namespace
}  // namespace ondrel
