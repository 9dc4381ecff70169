// The client, its adapter and playerctl against real mpv players (with their MPRIS plug-in) on
// a private session bus: what they play arrives as records, and commands reach the player.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/nowplaying/now_playing.h"
#include "platform/dispatch/test_loop.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using testkit::findProgram;
using testkit::LoggedChild;
using testkit::runWithin;
using testkit::waitUntil;

constexpr const char* mprisPlugin = "/usr/lib/mpv-mpris/mpris.so";
constexpr double patienceSec = 20;  // players, playerctl and the adapter under the sanitizers

// A 1×1 PNG: mpv's plug-in names a "cover.png" beside the file as the track's art.
const std::vector<unsigned char> coverPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

class RealPlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"dbus-daemon", "dbus-send", "mpv", "playerctl", "sox"}) {
            if (findProgram(tool).empty()) {
                SKIP_OR_FAIL_WITHOUT(std::string(tool) + " is not installed");
            }
        }
        if (!fs::exists(mprisPlugin)) SKIP_OR_FAIL_WITHOUT("mpv-mpris is not installed");

        char pattern[] = "/tmp/ondrel-np-player-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "album");
        fs::create_directories(dir / "other");
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        std::ofstream(dir / "album" / "cover.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(coverPng.data()),
                   static_cast<std::streamsize>(coverPng.size()));
        makeTrack(dir / "album" / "one.flac", "Tab\tand\nline", "Ada", "Night Songs");
        makeTrack(dir / "album" / "two.flac", "Second", "Ada", "Night Songs");
        makeTrack(dir / "other" / "three.flac", "Third", "Bo", "Elsewhere");
        if (HasFatalFailure()) return;

        SpawnOptions daemon;
        daemon.executable = findProgram("dbus-daemon");
        daemon.arguments = {"--session", "--nofork", "--print-address=1"};
        bus = std::make_unique<LoggedChild>(daemon);
        ASSERT_TRUE(waitUntil([&] { return bus->log().find('\n') != std::string::npos; }))
            << bus->log();
        const std::string printed = bus->log();
        ASSERT_TRUE(printed.starts_with("unix:")) << printed;
        // The bus, runtime folder and adapter reach only this process and its children.
        environment.emplace_back(std::make_unique<EnvironmentVariable>(
            "DBUS_SESSION_BUS_ADDRESS", printed.substr(0, printed.find('\n'))));
        environment.emplace_back(
            std::make_unique<EnvironmentVariable>("XDG_RUNTIME_DIR", (dir / "runtime").string()));
        environment.emplace_back(std::make_unique<EnvironmentVariable>(
            "ONDREL_NOWPLAYING_DIR", ONDREL_NOWPLAYING_ADAPTER_DIR));
        ASSERT_TRUE(NowPlaying::isAvailable());

        client = NowPlaying::make();
        client->onChange = [this](const std::optional<NowPlayingInfo>& info) {
            published.push_back(info);
        };
    }

    void TearDown() override {
        if (client) client->stop();
        client.reset();
        players.clear();
        bus.reset();
        environment.clear();
        if (!dir.empty()) fs::remove_all(dir);
    }

    void makeTrack(const fs::path& file, const std::string& title, const std::string& artist,
                   const std::string& album) {
        SpawnOptions sox;
        sox.executable = findProgram("sox");
        // Two minutes of silence, tagged.
        sox.arguments = {"-n",
                         "-r",
                         "8000",
                         "-c",
                         "1",
                         "-b",
                         "16",
                         "--comment",
                         "TITLE=" + title,
                         "--add-comment",
                         "ARTIST=" + artist,
                         "--add-comment",
                         "ALBUM=" + album,
                         file.string(),
                         "trim",
                         "0",
                         "120"};
        const testkit::FinishedRun run = runWithin(sox, 30);
        ASSERT_TRUE(run.succeeded()) << run.errorOutput;
    }

    // Starts mpv on the files; returns its MPRIS instance name once playerctl lists it.
    std::string startPlayer(std::vector<std::string> files, bool paused = false) {
        SpawnOptions mpv;
        mpv.executable = findProgram("mpv");
        mpv.arguments = {"--no-config", std::string("--script=") + mprisPlugin, "--no-video",
                         "--ao=null", "--really-quiet"};
        if (paused) mpv.arguments.push_back("--pause");
        for (std::string& file : files) mpv.arguments.push_back(std::move(file));
        players.push_back(std::make_unique<LoggedChild>(mpv));
        const size_t before = players.size() - 1;
        const std::string second = "mpv.instance" + std::to_string(players.back()->pid());
        std::string instance;
        waitUntil(
            [&] {
                const std::string list = playerctl({"--list-all"}).value_or("");
                if (before == 0 && list.find("mpv") != std::string::npos) instance = "mpv";
                if (list.find(second) != std::string::npos) instance = second;
                return !instance.empty() &&
                       playerctl({"--player=" + instance, "metadata", "xesam:title"})
                               .value_or("")
                               .size() > 0;
            },
            patienceSec);
        return instance;
    }

    // playerctl's answer (without its line feed); none when it fails.
    static std::optional<std::string> playerctl(std::vector<std::string> arguments) {
        SpawnOptions options;
        options.executable = findProgram("playerctl");
        options.arguments = std::move(arguments);
        testkit::FinishedRun run = runWithin(options, 10);
        if (!run.succeeded()) return std::nullopt;
        if (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
        return run.output;
    }

    static std::optional<double> position(const std::string& instance) {
        const std::optional<std::string> text = playerctl({"--player=" + instance, "position"});
        if (!text) return std::nullopt;
        try {
            return std::stod(*text);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Relative seeks land on the nearest audio frame, half a second apart in these files.
    bool positionReaches(const std::string& instance, double seconds, double tolerance = 0.25) {
        std::optional<double> now;
        const bool reached = waitUntil(
            [&] {
                now = position(instance);
                return now && std::fabs(*now - seconds) < tolerance;
            },
            patienceSec);
        if (!reached) ADD_FAILURE() << "position " << now.value_or(-1) << ", not " << seconds;
        return reached;
    }

    // Waits until the latest record holds; false (with the last record shown) when it never does.
    bool latestIs(const std::function<bool(const NowPlayingInfo&)>& holds) {
        const bool seen = waitUntil(
            loop,
            [&] { return !published.empty() && published.back() && holds(*published.back()); },
            patienceSec);
        if (!seen) {
            ADD_FAILURE() << "last record: "
                          << (published.empty()   ? "none"
                              : !published.back() ? "nothing playing"
                                                  : published.back()->title);
        }
        return seen;
    }
    const NowPlayingInfo& latest() const { return *published.back(); }

    // The connections on the bus, this question's own included.
    static size_t busConnections() {
        SpawnOptions options;
        options.executable = findProgram("dbus-send");
        options.arguments = {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"};
        const testkit::FinishedRun run = runWithin(options, 10);
        size_t count = 0;
        for (size_t at = run.output.find("string \":"); at != std::string::npos;
             at = run.output.find("string \":", at + 1)) {
            ++count;
        }
        return count;
    }

    std::vector<fs::path> stagedImages() const {
        std::vector<fs::path> images;
        const fs::path folder = dir / "runtime" / "ondrel" / "nowplaying";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".png" || entry.path().extension() == ".jpg")
                images.push_back(entry.path());
        }
        return images;
    }

    TestLoop loop;
    fs::path dir;
    std::unique_ptr<LoggedChild> bus;
    std::vector<std::unique_ptr<EnvironmentVariable>> environment;
    std::vector<std::unique_ptr<LoggedChild>> players;
    std::shared_ptr<NowPlaying> client;
    std::vector<std::optional<NowPlayingInfo>> published;
};

ino_t inodeOf(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(RealPlayer, RecordsCommandsSeeksArtworkAndASecondPlayerTakingOver) {
    const std::string first =
        startPlayer({(dir / "album" / "one.flac").string(), (dir / "album" / "two.flac").string()});
    ASSERT_EQ(first, "mpv") << players.back()->log();
    client->start();

    // The record, its title whole though it holds a tab and a line break (until the tags are
    // read, the player names the file).
    ASSERT_TRUE(
        latestIs([](const NowPlayingInfo& info) { return info.title == "Tab\tand\nline"; }));
    EXPECT_TRUE(latest().playing);
    EXPECT_EQ(latest().artist, "Ada");
    EXPECT_EQ(latest().album, "Night Songs");
    EXPECT_EQ(latest().bundleID, "mpv");
    ASSERT_TRUE(latest().duration);
    EXPECT_NEAR(*latest().duration, 120, 0.01);
    ASSERT_TRUE(latest().artworkFile);
    const fs::path art = *latest().artworkFile;
    EXPECT_EQ(art.extension(), ".png");
    {
        std::ifstream in(art, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, coverPng);
    }
    const ino_t artInode = inodeOf(art);

    NowPlaying::send(NowPlaying::pause);
    ASSERT_TRUE(latestIs([](const NowPlayingInfo& info) { return !info.playing; }));
    EXPECT_EQ(playerctl({"--player=mpv", "status"}), "Paused");

    // Paused, the position stays where each command put it.
    NowPlaying::seek(30);
    EXPECT_TRUE(positionReaches(first, 30));
    EXPECT_TRUE(latestIs([](const NowPlayingInfo& info) {
        return info.elapsed && std::fabs(*info.elapsed - 30) < 0.5;
    }));
    NowPlaying::send(NowPlaying::skipFifteenSeconds);
    EXPECT_TRUE(positionReaches(first, 45, 0.75));
    const double ahead = position(first).value_or(0);
    NowPlaying::send(NowPlaying::goBackFifteenSeconds);
    EXPECT_TRUE(positionReaches(first, ahead - 15, 0.75));

    NowPlaying::send(NowPlaying::play);
    ASSERT_TRUE(latestIs([](const NowPlayingInfo& info) { return info.playing; }));

    // The next track shares the cover: the staged file is the same one, not written again.
    NowPlaying::send(NowPlaying::nextTrack);
    ASSERT_TRUE(latestIs([](const NowPlayingInfo& info) { return info.title == "Second"; }));
    EXPECT_EQ(latest().artworkFile, art.string());
    EXPECT_EQ(inodeOf(art), artInode);
    EXPECT_EQ(stagedImages(), std::vector<fs::path>{art});

    // A second player that starts playing is followed, and commands go to it.
    const std::string second = startPlayer({(dir / "other" / "three.flac").string()}, true);
    ASSERT_TRUE(second.starts_with("mpv.instance")) << second;
    EXPECT_EQ(latest().title, "Second");
    ASSERT_TRUE(playerctl({"--player=" + second, "play"}));
    ASSERT_TRUE(latestIs([](const NowPlayingInfo& info) { return info.title == "Third"; }));
    EXPECT_TRUE(latest().playing);
    EXPECT_EQ(latest().artist, "Bo");
    EXPECT_FALSE(latest().artworkFile);  // no cover beside it
    NowPlaying::send(NowPlaying::pause);
    EXPECT_TRUE(waitUntil(
        [&] {
            return playerctl({"--player=" + second, "status"}) == "Paused";
        },
        patienceSec));
    EXPECT_EQ(playerctl({"--player=mpv", "status"}), "Playing");
    // With it paused, the one still playing is followed again.
    EXPECT_TRUE(latestIs([](const NowPlayingInfo& info) { return info.title == "Second"; }));

    // Stopping ends the adapter and the playerctl children it watches the players with.
    client->stop();
    EXPECT_TRUE(waitUntil([&] { return busConnections() == players.size() + 1; }, patienceSec))
        << busConnections() << " connections";
}

}  // namespace
}  // namespace ondrel
