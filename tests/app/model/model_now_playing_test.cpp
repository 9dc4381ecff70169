// What plays, through the model: a scripted now-playing adapter (a shell script whose "stream"
// copies a named pipe the test writes) runs while sending runs, and the track it reports
// reaches the AirPlay stand-in's command pipe, a scripted Cast device's load, a guest on a
// real connection and the phones; the room's flight pauses and resumes the player through it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/model_fixture.h"
#include "core/airplay/airplay_test_support.h"
#include "core/cast/cast_channel.h"
#include "core/cast/scripted_device.h"
#include "core/nowplaying/now_playing.h"
#include "core/webio/loopback_client.h"
#include "core/webio/websocket_peer.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel::testkit {
namespace {

namespace fs = std::filesystem;

void writeExecutable(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ModelNowPlayingTest : public ModelWorld {
  protected:
    ModelNowPlayingTest() {
        ::setenv("ONDREL_SKERRIN", standinPath().c_str(), 1);
        adapterDir = dir / "adapter";
        fs::create_directories(adapterDir);
        fs::create_directories(dir / "bin");
        fifo = dir / "lines";
        adapterLog = dir / "adapter.log";
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        writeExecutable(adapterDir / NowPlaying::adapterName,
                        "#!/bin/sh\necho \"$*\" >> '" + adapterLog.string() +
                            "'\n[ \"$1\" = stream ] && exec cat '" + fifo.string() + "'\nexit 0\n");
        writeExecutable(dir / "bin" / "playerctl", "#!/bin/sh\nexit 0\n");
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
        ::setenv("ONDREL_NOWPLAYING_DIR", adapterDir.c_str(), 1);
    }
    ~ModelNowPlayingTest() override {
        if (writer >= 0) ::close(writer);
        if (model && model->isRunning()) model->startStop();
        settle();
        model.reset();
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("ONDREL_NOWPLAYING_DIR");
        ::unsetenv("ONDREL_SKERRIN");
    }

    void configure(AppModel::Environment& env) override {
        env.airplay.sender.pumpClock = &wall;
        env.airplay.sender.pipeFolder = standin.pipes();
        env.airplay.sender.localAddress = [](const std::string&) {
            return std::optional<std::string>("127.0.0.1");
        };
        auto link = [this](const std::string& host, int port,
                           std::shared_ptr<Queue> queue) -> std::shared_ptr<CastLink> {
            auto device = std::make_shared<ScriptedDevice>(host, port, queue);
            links.push_back(device);
            return device;
        };
        auto route = [](const std::string&) { return std::optional<std::string>("127.0.0.1"); };
        env.cast.sender.makeChannel = link;
        env.cast.sender.localAddress = route;
        env.cast.syncSender.makeChannel = link;
        env.cast.syncSender.localAddress = route;
        env.seams.pushToRemotes = [this] {
            ++remotePushes;
            if (model) phoneSaw.push_back(model->nowPlayingInfo());
        };
    }

    // The speakers, an AirPlay row and a Cast row; the model's now-playing client is a real
    // one over the scripted adapter.
    AppModel& makeWithNetworkRows() {
        bonjour.publish({{"Den", "_airplay._tcp", "local."}, {}, "host.local", "127.0.0.1", 7000});
        loop.runUntilIdle();
        OutputSettings den;
        den.airplayID = "Den";
        den.airplayName = "Den";
        storeRows({local("speakers"), den});
        AppModel& m = makeModel();
        const CastDevice kitchen{"cast-1", "Kitchen",   "Chromecast", std::string("127.0.0.1"),
                                 8009,     std::nullopt};
        m.castBrowser().onChange({kitchen});
        m.addCastOutput(kitchen);
        settle();
        m.useNowPlaying(client);
        return m;
    }

    // Opens the pipe the running "stream" child reads (waits for the child to open its end).
    void openWriter() { writer = ::open(fifo.c_str(), O_WRONLY); }
    void writeLine(const std::string& line) {
        const std::string bytes = line + "\n";
        ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int adapterRuns(const std::string& line) const {
        std::istringstream lines(readAll(adapterLog));
        int count = 0;
        for (std::string l; std::getline(lines, l);) count += l == line;
        return count;
    }
    bool adapterRan(const std::string& line, int times = 1) {
        return waitUntil(loop, [&] { return adapterRuns(line) >= times; });
    }

    // A guest on a real connection to the guest page server, said hello.
    std::unique_ptr<WebSocketPeer> joinGuest(uint16_t port) {
        const int fd = connectLoopback(port);
        sendText(fd, "GET /guest/phone-ada1/sendspin HTTP/1.1\r\nHost: 192.168.1.20:" +
                         std::to_string(port) +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                         "Sec-WebSocket-Version: 13\r\n\r\n");
        EXPECT_TRUE(readHead(fd).starts_with("HTTP/1.1 101 "));
        auto peer = std::make_unique<WebSocketPeer>(fd);
        peer->sendFrame(0x1, SendspinProtocol::clientHello("phone-ada1", "Ada"));
        return peer;
    }
    // Reads the guest's frames, pumping the model, until a text frame holds `needle`.
    bool guestHears(WebSocketPeer& peer, const std::string& needle) {
        bool heard = false;
        waitUntil(loop, [&] {
            for (const auto& frame : peer.readFrames(SIZE_MAX, 0.01)) {
                const std::string text(frame.payload.begin(), frame.payload.end());
                if (frame.opcode == 0x1 && text.find(needle) != std::string::npos) heard = true;
            }
            return heard;
        });
        return heard;
    }

    WallClock wall;
    StandinFolder standin{"normal"};
    std::vector<std::shared_ptr<ScriptedDevice>> links;
    fs::path adapterDir, fifo, adapterLog;
    std::string savedPath;
    int writer = -1;
    std::vector<std::optional<NowPlayingInfo>> phoneSaw;
    std::shared_ptr<NowPlaying> client = NowPlaying::make();
};

TEST_F(ModelNowPlayingTest, ATrackReachesEverySenderAndThePhones) {
    AppModel& m = makeWithNetworkRows();
    EXPECT_FALSE(client->isStreaming()) << "no adapter before sending";
    m.startStop();
    settle();
    ASSERT_TRUE(m.isRunning()) << m.startError().value_or("");
    EXPECT_TRUE(client->isStreaming());
    ASSERT_TRUE(adapterRan("stream"));
    ASSERT_TRUE(m.guestLink());
    auto guest = joinGuest(m.guestLink()->port);
    ASSERT_TRUE(waitUntil(loop, [&] { return m.guestSlot("phone-ada1").has_value(); }));
    ASSERT_FALSE(links.empty());

    const size_t pushesBefore = phoneSaw.size();
    openWriter();
    writeLine(
        R"({"payload":{"title":"Blue in Green","artist":"Miles Davis","album":"Kind of Blue",)"
        R"("playing":true,"bundleIdentifier":"org.example.Player","duration":337.5,)"
        R"("elapsedTime":12,"timestamp":1700000000}})");
    ASSERT_TRUE(waitUntil(loop, [&] { return m.currentTrack().has_value(); }));

    ASSERT_TRUE(m.nowPlayingInfo());
    EXPECT_TRUE(m.nowPlayingInfo()->playing);
    EXPECT_EQ(m.nowPlayingInfo()->duration, 337.5);
    EXPECT_EQ(m.nowPlayingInfo()->elapsedAt, 1700000000.0);
    const AirPlayMetadata& track = *m.currentTrack();
    EXPECT_EQ(track.title, "Blue in Green");
    EXPECT_EQ(track.artist, "Miles Davis");
    EXPECT_EQ(track.album, "Kind of Blue");
    EXPECT_EQ(track.itemID, "org.example.Player|Blue in Green|Miles Davis");
    const std::optional<fs::path> icon = m.appIconArtworkURL();
    EXPECT_EQ(track.artworkFile, icon ? std::optional<std::string>(icon->string()) : std::nullopt)
        << "no artwork of its own: the application icon's";
    ASSERT_GT(phoneSaw.size(), pushesBefore) << "the phones get the new state";
    EXPECT_EQ(phoneSaw.back(), m.nowPlayingInfo());

    // The AirPlay receiver's command pipe carries the track.
    std::vector<std::string> sender;
    const auto has = [&](const std::string& line) {
        return std::find(sender.begin(), sender.end(), line) != sender.end();
    };
    ASSERT_TRUE(waitUntil(loop, [&] {
        const auto runs = standin.logsOf("sender");
        sender = runs.size() == 1 ? runs[0] : std::vector<std::string>();
        return has("cmd TITLE=Blue in Green") && has("cmd ACTION=SENDMETA");
    }));
    EXPECT_TRUE(has("cmd ARTIST=Miles Davis"));
    EXPECT_TRUE(has("cmd ALBUM=Kind of Blue"));
    EXPECT_TRUE(has("cmd ITEMID=org.example.Player|Blue in Green|Miles Davis"));

    // The guest hears it as the stream's state.
    EXPECT_TRUE(guestHears(*guest, "Blue in Green"));

    // The Cast device (its sync receiver refused, the plain one launched) loads it.
    links.back()->ready();
    settle();
    links.back()->say("receiver-0", CastChannel::receiverNamespace, {{"type", "LAUNCH_ERROR"}});
    settle();
    links.back()->ready();
    settle();
    links.back()->say("receiver-0", CastChannel::receiverNamespace,
                      {{"type", "RECEIVER_STATUS"},
                       {"status",
                        {{"applications",
                          {{{"appId", "CC1AD845"}, {"sessionId", "s"}, {"transportId", "t"}}}}}}});
    settle();
    ASSERT_EQ(links.back()->count("LOAD"), 1u);
    const nlohmann::json& metadata = links.back()->last("LOAD").payload["media"]["metadata"];
    EXPECT_EQ(metadata.value("title", ""), "Blue in Green");
    EXPECT_EQ(metadata.value("artist", ""), "Miles Davis");
    EXPECT_EQ(metadata.value("albumName", ""), "Kind of Blue");

    // Nothing with a title: no track, nothing new to the senders, the phones told.
    const size_t pushesWithTrack = phoneSaw.size();
    writeLine(R"({"payload":{"title":"","playing":false}})");
    ASSERT_TRUE(waitUntil(loop, [&] { return !m.currentTrack().has_value(); }));
    EXPECT_FALSE(m.nowPlayingInfo());
    EXPECT_GT(phoneSaw.size(), pushesWithTrack);

    // Stopping sending stops the adapter's stream and publishes nothing.
    writeLine(R"({"title":"So What","playing":true})");
    ASSERT_TRUE(waitUntil(loop, [&] { return m.currentTrack().has_value(); }));
    guest->closeSocket();
    m.startStop();
    settle();
    EXPECT_FALSE(client->isStreaming());
    EXPECT_EQ(adapterRuns("stream"), 1);
    ASSERT_TRUE(m.nowPlayingInfo());
    EXPECT_EQ(m.nowPlayingInfo()->title, "So What");
}

TEST_F(ModelNowPlayingTest, TheRoomsFlightPausesAPlayingTrackAndPlaysItAgain) {
    storeRows({local("speakers"), local("usb")});
    AppModel& m = makeModel();
    m.useNowPlaying(client);
    m.setRoomEnabled(true);
    m.startStop();
    settle();
    ASSERT_TRUE(m.isRunning());
    ASSERT_TRUE(adapterRan("stream"));
    openWriter();

    // Paused: a flight sends nothing.
    writeLine(R"({"title":"Song","playing":false})");
    ASSERT_TRUE(waitUntil(loop, [&] { return m.nowPlayingInfo().has_value(); }));
    m.fly(*m.rows()[0].place.at);
    m.stopFly();
    settle();

    // Playing: paused for the flight, played again after it.
    writeLine(R"({"diff":true,"payload":{"playing":true}})");
    ASSERT_TRUE(waitUntil(loop, [&] { return m.nowPlayingInfo()->playing; }));
    m.fly(*m.rows()[0].place.at);
    ASSERT_TRUE(adapterRan("send 1"));
    m.stopFly();
    ASSERT_TRUE(adapterRan("send 0"));
    EXPECT_EQ(adapterRuns("send 1"), 1);
    EXPECT_EQ(adapterRuns("send 0"), 1);
}

}  // namespace
}  // namespace ondrel::testkit
