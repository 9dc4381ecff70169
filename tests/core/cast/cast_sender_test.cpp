// The Default Media Receiver sender on virtual time, with a scripted device in place of the
// channel and its real stream server on loopback: the conversation, every deadline and
// failure, the media-status loop, rate control, the lock and the latency it publishes.
#include "core/cast/cast_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "core/cast/cast_channel.h"
#include "core/cast/scripted_device.h"
#include "core/netout/real_time_clock.h"
#include "platform/dispatch/test_loop.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using testkit::ScriptedDevice;
using testkit::waitUntil;
using json = nlohmann::json;
using Kind = CastSenderStatus::Kind;
using Status = CastSenderStatus;

const CastDevice kDevice{"cast-1", "Kitchen", "Chromecast Audio", "127.0.0.1", 8009, std::nullopt};

Status of(Kind kind) {
    return Status::of(kind);
}

}  // namespace

void PrintTo(const CastSenderStatus& s, std::ostream* os) {
    *os << s.text();
}

namespace {

class CastSenderTest : public ::testing::Test {
  public:
    void make(CastDevice device = kDevice,
              std::optional<std::string> route = std::string("127.0.0.1")) {
        CastSender::Options options;
        options.makeChannel = [this](const std::string& host, int port,
                                     std::shared_ptr<Queue> queue) -> std::shared_ptr<CastLink> {
            tv = std::make_shared<ScriptedDevice>(host, port, queue);
            return tv;
        };
        options.localAddress = [route](const std::string&) { return route; };
        options.pumpClock = &realTime;  // the device reads the stream in real time
        double phase = 0;
        sender = std::make_shared<CastSender>(
            device,
            [phase](float* buffer, uint32_t frames) mutable {
                for (uint32_t i = 0; i < frames; ++i) {
                    const auto v = static_cast<float>(0.25 * std::sin(phase));
                    buffer[2 * i] = buffer[2 * i + 1] = v;
                    phase += 2 * M_PI * 440.0 / 44'100.0;
                }
            },
            options);
        sender->onStatus = [this](const Status& s) { statuses.push_back(s); };
        sender->onLatency = [this](double ms) { latencies.push_back(ms); };
    }

    void TearDown() override {
        if (sender) stop();
        if (client >= 0) ::close(client);
        sender.reset();
        tv.reset();
    }

    void pump() { loop.runUntilIdle(); }

    // Starts, lets the channel come up and the device answer the LAUNCH with our receiver.
    void launch() {
        sender->start();
        pump();
        ASSERT_TRUE(tv);
        tv->ready();
        pump();
        ASSERT_EQ(tv->count("LAUNCH"), 1u);
        receiverStatus(json::array(
            {{{"appId", "CC1AD845"}, {"sessionId", "session-1"}, {"transportId", "transport-1"}}}));
        ASSERT_EQ(tv->count("LOAD"), 1u);
    }
    void receiverStatus(const json& apps) {
        tv->say("receiver-0", CastChannel::receiverNamespace,
                {{"type", "RECEIVER_STATUS"}, {"status", {{"applications", apps}}}});
        pump();
    }
    void media(const json& entry, int64_t requestID = 0) {
        tv->say("transport-1", CastChannel::mediaNamespace,
                {{"type", "MEDIA_STATUS"}, {"requestId", requestID}, {"status", {entry}}});
        pump();
    }
    void say(const json& payload, const std::string& source = "transport-1") {
        tv->say(source, CastChannel::mediaNamespace, payload);
        pump();
    }
    // The device fetches the stream (a real request from 127.0.0.1) and the pump starts
    // feeding it; returns the stream's start on the virtual clock. `pumpTheSender` false: the
    // sender's queue hears of the fetch only after the stream's first block went out.
    double fetch(bool pumpTheSender = true) {
        const int served = sender->server()->clientsServed();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(sender->server()->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string get = "GET /stream.wav HTTP/1.1\r\n\r\n";
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
        if (client >= 0) ::close(client);
        client = fd;
        // The reply header and the WAV header come first; the samples follow.
        const size_t headBytes = std::string(
                                     "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n"
                                     "Cache-Control: no-cache\r\nConnection: close\r\n\r\n")
                                     .size() +
                                 44;
        std::string head(headBytes, '\0');
        size_t got = 0;
        while (got < headBytes) {
            const ssize_t n = ::recv(fd, head.data() + got, headBytes - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        EXPECT_EQ(got, headBytes);
        EXPECT_TRUE(waitUntil(
            [&] {
                return sender->server()->clientsServed() == served + 1 &&
                       sender->server()->clientStart().has_value();
            },
            3,
            [&] {
                if (pumpTheSender) pump();
            }));
        pump();
        return sender->server()->clientStart().value_or(0);
    }
    // Answers the newest status request as a device playing `lag` seconds behind.
    void answer(const char* state, double lag, double rate = 1.0) {
        const int64_t id = tv->last("GET_STATUS").payload["requestId"];
        const double t = (loop.now() - streamStart) - lag;
        media({{"mediaSessionId", 1},
               {"playerState", state},
               {"currentTime", t},
               {"playbackRate", rate}},
              id);
    }
    // One poll period, answered.
    void poll(const char* state, double lag, double rate = 1.0) {
        loop.advance(CastSender::pollPeriodSec);
        answer(state, lag, rate);
    }
    // Loads, fetches and plays until the controller locks at a lag of 1.0 s.
    void lockAtTarget() {
        launch();
        media({{"mediaSessionId", 1}, {"playerState", "BUFFERING"}, {"currentTime", 0}});
        streamStart = fetch();
        loop.advance(CastSender::firstPollSec + 2.0);  // the player is well under way
        answer("PLAYING", 1.0);
        poll("PLAYING", 1.02);
        ASSERT_EQ(statuses.back(), of(Kind::streaming));
    }
    void stop() {
        std::atomic<bool> done{false};
        std::thread caller([&] {
            sender->stop();
            done = true;
        });
        waitUntil([&] { return done.load(); }, 2.0, [&] { pump(); });
        caller.join();
        pump();
    }
    // Samples of the stream the device received (after the headers), as 16-bit values: what
    // has arrived so far, or, with `atLeast`, waiting (the loop pumped) until that many have.
    std::vector<int16_t> streamSamples(size_t atLeast = 0) {
        std::string bytes;
        const auto readAvailable = [&] {
            char buffer[65536];
            pollfd p{client, POLLIN, 0};
            while (::poll(&p, 1, 0) > 0) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                bytes.append(buffer, static_cast<size_t>(got));
            }
            return bytes.size() / 2 >= atLeast;
        };
        if (!readAvailable()) waitUntil(readAvailable, 5.0, [&] { pump(); });
        std::vector<int16_t> samples;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                   (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        }
        return samples;
    }
    // Checks that at least `count` samples arrive, all silent.
    void expectSilence(size_t count) {
        const std::vector<int16_t> samples = streamSamples(count);
        ASSERT_GE(samples.size(), count) << "the stream stopped flowing";
        for (int16_t s : samples) ASSERT_EQ(s, 0);
    }
    std::vector<double> sentRates() {
        std::vector<double> rates;
        for (const auto& s : tv->ofType("SET_PLAYBACK_RATE"))
            rates.push_back(s.payload["playbackRate"]);
        return rates;
    }

    TestLoop loop;  // first: outlives everything that uses its queues
    testkit::RealTimeClock realTime;
    std::shared_ptr<ScriptedDevice> tv;
    std::shared_ptr<CastSender> sender;
    std::vector<Status> statuses;
    std::vector<double> latencies;
    int client = -1;
    double streamStart = 0;
};

TEST_F(CastSenderTest, LaunchesTheReceiverAndLoadsTheStream) {
    make();
    sender->start();
    sender->start();
    pump();
    EXPECT_EQ(statuses, std::vector<Status>{of(Kind::connecting)});
    EXPECT_EQ(latencies, std::vector<double>{1000.0});  // the first target, before anything
    ASSERT_TRUE(tv);
    EXPECT_TRUE(tv->started);
    EXPECT_EQ(tv->host, "127.0.0.1");
    EXPECT_EQ(tv->port, 8009);

    // A status before the LAUNCH went out is ignored.
    receiverStatus(
        json::array({{{"appId", "CC1AD845"}, {"sessionId", "s"}, {"transportId", "t"}}}));
    EXPECT_EQ(tv->count("LOAD"), 0u);

    tv->ready();
    pump();
    ASSERT_EQ(tv->sent.size(), 2u);
    EXPECT_EQ(tv->sent[0].payload, (json{{"type", "CONNECT"}, {"origin", json::object()}}));
    EXPECT_EQ(tv->sent[0].destination, "receiver-0");
    EXPECT_EQ(tv->sent[1].payload,
              (json{{"type", "LAUNCH"}, {"appId", "CC1AD845"}, {"requestId", 1}}));
    EXPECT_EQ(tv->sent[1].namespace_, "urn:x-cast:com.google.cast.receiver");

    // Other applications, or ours without both ids, change nothing.
    receiverStatus(
        json::array({{{"appId", "E8C28D3C"}, {"sessionId", "x"}, {"transportId", "y"}}}));
    receiverStatus(json::array({{{"appId", "CC1AD845"}, {"sessionId", "session-1"}}}));
    EXPECT_EQ(tv->count("LOAD"), 0u);

    receiverStatus(json::array(
        {{{"appId", "CC1AD845"}, {"sessionId", "session-1"}, {"transportId", "transport-1"}}}));
    const auto connect = tv->sent[tv->sent.size() - 2];
    EXPECT_EQ(connect.destination, "transport-1");
    EXPECT_EQ(connect.type(), "CONNECT");
    const auto load = tv->last("LOAD");
    EXPECT_EQ(load.destination, "transport-1");
    EXPECT_EQ(load.namespace_, "urn:x-cast:com.google.cast.media");
    const std::string url =
        "http://127.0.0.1:" + std::to_string(sender->server()->port()) + "/stream.wav";
    EXPECT_EQ(load.payload, (json{{"type", "LOAD"},
                                  {"autoplay", true},
                                  {"requestId", 2},
                                  {"media",
                                   {{"contentId", url},
                                    {"contentUrl", url},
                                    {"streamType", "LIVE"},
                                    {"contentType", "audio/wav"},
                                    {"metadata", {{"metadataType", 3}, {"title", "Ondrel"}}}}}}));
    EXPECT_EQ(statuses.back(), of(Kind::buffering));

    // Later statuses that still list our session, or list nothing, change nothing.
    receiverStatus(json::array(
        {{{"appId", "CC1AD845"}, {"sessionId", "session-1"}, {"transportId", "transport-1"}}}));
    tv->say("receiver-0", CastChannel::receiverNamespace,
            {{"type", "RECEIVER_STATUS"}, {"status", {{"volume", {{"level", 1}}}}}});
    pump();
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
    EXPECT_EQ(tv->count("LOAD"), 1u);

    // An empty list: our player is gone.
    receiverStatus(json::array());
    EXPECT_EQ(statuses.back(), of(Kind::replaced));
    EXPECT_EQ(tv->count("STOP"), 0u);
    EXPECT_EQ(tv->closes, 1);
}

TEST_F(CastSenderTest, TheLoadCarriesTheTrack) {
    make();
    AirPlayMetadata track{"Song", "", "Album ש", "id", std::string("/tmp/My Art/cover.v2.jpg")};
    sender->send(track);
    launch();
    const json metadata = tv->last("LOAD").payload["media"]["metadata"];
    const std::string base = "http://127.0.0.1:" + std::to_string(sender->server()->port());
    EXPECT_EQ(metadata,
              (json{{"metadataType", 3},
                    {"title", "Song"},
                    {"albumName", "Album ש"},
                    {"images", {{{"url", base + "/art?f=%2Ftmp%2FMy%20Art%2Fcover%2Ev2%2Ejpg"}}}}}))
        << metadata.dump();
}

TEST_F(CastSenderTest, ArtworkPathsKeepLettersMarksAndNumbersOfAnyScript) {
    EXPECT_EQ(CastSender::encodeArtworkPath("/a b.c"), "%2Fa%20b%2Ec");
    EXPECT_EQ(CastSender::encodeArtworkPath("שיר٣é"), "שיר٣é");
    EXPECT_EQ(CastSender::encodeArtworkPath("e\xCC\x81"), "e\xCC\x81");  // a combining mark
    EXPECT_EQ(CastSender::encodeArtworkPath("🎵"), "%F0%9F%8E%B5");
    EXPECT_EQ(CastSender::encodeArtworkPath("bad\xFF"), "");
}

TEST_F(CastSenderTest, WithoutAResolvedHostNothingOpens) {
    CastDevice unresolved = kDevice;
    unresolved.host.reset();
    make(unresolved);
    sender->start();
    pump();
    EXPECT_EQ(statuses, std::vector<Status>{Status::failed("unresolved host")});
    EXPECT_FALSE(tv);
    EXPECT_TRUE(latencies.empty());
}

TEST_F(CastSenderTest, DeadlinesEndTheAttempt) {
    struct Case {
        const char* name;
        std::function<void(CastSenderTest&)> setUp;
        double wait;
        Status status;
        bool stopSent;
    };
    const std::vector<Case> cases = {
        {"no LOAD 25 s after the start",
         [](CastSenderTest& t) {
             t.sender->start();
             t.pump();
             t.tv->ready();
             t.pump();
         },
         CastSender::loadDeadlineSec, Status::failed("the TV did not start its player"), false},
        {"no fetch 12 s after the LOAD", [](CastSenderTest& t) { t.launch(); },
         CastSender::fetchDeadlineSec, of(Kind::unreachable), true},
        {"fetched but not in time 45 s after the LOAD",
         [](CastSenderTest& t) {
             t.launch();
             t.fetch();
         },
         CastSender::catchUpDeadlineSec, Status::failed("the TV never caught up"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        make();
        c.setUp(*this);
        loop.advance(c.wait - 0.1);
        EXPECT_NE(statuses.back(), c.status);
        loop.advance(0.2);
        EXPECT_EQ(statuses.back(), c.status);
        EXPECT_EQ(tv->count("STOP"), c.stopSent ? 1u : 0u);
        if (c.stopSent) {
            EXPECT_EQ(tv->last("STOP").payload["sessionId"], "session-1");
        }
        EXPECT_GE(tv->closes, 1);
        // Ended for good: nothing later changes it, and it never starts again.
        loop.advance(60);
        sender->start();
        pump();
        EXPECT_EQ(statuses.back(), c.status);
        if (client >= 0) ::close(client);
        client = -1;
    }
}

TEST_F(CastSenderTest, DeviceMessagesThatEndTheAttempt) {
    struct Case {
        const char* name;
        bool fetched;
        json payload;
        std::string source;
        std::optional<Status> status;  // none: the attempt goes on
        bool stopSent;
    };
    const json idle = {{"type", "MEDIA_STATUS"}};
    const auto idleWith = [](const char* reason) {
        return json{
            {"type", "MEDIA_STATUS"},
            {"status", {{{"mediaSessionId", 1}, {"playerState", "IDLE"}, {"idleReason", reason}}}}};
    };
    const std::vector<Case> cases = {
        {"launch error with a reason",
         false,
         {{"type", "LAUNCH_ERROR"}, {"reason", "NOT_ALLOWED"}},
         "receiver-0",
         Status::failed("the TV would not start its player (NOT_ALLOWED)"),
         false},
        {"launch error without",
         false,
         {{"type", "LAUNCH_ERROR"}},
         "receiver-0",
         Status::failed("the TV would not start its player (refused)"),
         false},
        {"load failed before the fetch",
         false,
         {{"type", "LOAD_FAILED"}},
         "transport-1",
         of(Kind::unreachable),
         true},
        {"load cancelled after the fetch",
         true,
         {{"type", "LOAD_CANCELLED"}},
         "transport-1",
         Status::failed("the TV could not play the stream"),
         true},
        {"invalid request for the LOAD",
         true,
         {{"type", "INVALID_REQUEST"}, {"requestId", 2}},
         "transport-1",
         Status::failed("the TV could not play the stream"),
         true},
        {"invalid request for something else",
         true,
         {{"type", "INVALID_REQUEST"}, {"requestId", 99}},
         "transport-1",
         std::nullopt,
         false},
        {"CLOSE from our transport",
         true,
         {{"type", "CLOSE"}},
         "transport-1",
         of(Kind::replaced),
         false},
        {"CLOSE from elsewhere", true, {{"type", "CLOSE"}}, "receiver-0", std::nullopt, false},
        {"idle, cancelled", true, idleWith("CANCELLED"), "transport-1", of(Kind::replaced), false},
        {"idle, interrupted", true, idleWith("INTERRUPTED"), "transport-1", of(Kind::replaced),
         false},
        {"idle, error before a fetch", false, idleWith("ERROR"), "transport-1",
         of(Kind::unreachable), true},
        {"idle, finished", true, idleWith("FINISHED"), "transport-1",
         Status::failed("the stream ended"), true},
        {"idle, another reason", true, idleWith("SOMETHING"), "transport-1", std::nullopt, false},
        {"idle without a reason", true, idle, "transport-1", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        make();
        launch();
        if (c.fetched) fetch();
        const Status before = statuses.back();
        tv->say(c.source, CastChannel::receiverNamespace, c.payload);
        pump();
        EXPECT_EQ(statuses.back(), c.status.value_or(before));
        EXPECT_EQ(tv->count("STOP"), c.stopSent ? 1u : 0u);
        stop();
        if (client >= 0) ::close(client);
        client = -1;
    }
}

TEST_F(CastSenderTest, ALostChannelFailsWithItsReasonAndStopsNothing) {
    make();
    launch();
    tv->lose("the TV closed the connection");
    pump();
    EXPECT_EQ(statuses.back(), Status::failed("the TV closed the connection"));
    EXPECT_EQ(tv->count("STOP"), 0u);
    tv->lose("again");  // after the end nothing changes
    pump();
    EXPECT_EQ(statuses.back(), Status::failed("the TV closed the connection"));
}

TEST_F(CastSenderTest, NoRouteToTheDevice) {
    make(kDevice, std::nullopt);
    sender->start();
    pump();
    tv->ready();
    pump();
    receiverStatus(json::array(
        {{{"appId", "CC1AD845"}, {"sessionId", "session-1"}, {"transportId", "transport-1"}}}));
    EXPECT_EQ(statuses.back(), Status::failed("no network path to the TV"));
    EXPECT_EQ(tv->count("LOAD"), 0u);
    EXPECT_EQ(tv->count("STOP"), 1u);
}

TEST_F(CastSenderTest, PollsOnceTheMediaSessionIsKnown) {
    make();
    launch();
    fetch();
    loop.advance(3.0);
    EXPECT_EQ(tv->count("GET_STATUS"), 0u);  // no media session yet
    media({{"mediaSessionId", 7}, {"playerState", "BUFFERING"}, {"currentTime", 0}});
    loop.advance(0.5);
    ASSERT_EQ(tv->count("GET_STATUS"), 1u);
    EXPECT_EQ(tv->last("GET_STATUS").payload["mediaSessionId"], 7);
    EXPECT_EQ(tv->last("GET_STATUS").destination, "transport-1");
    loop.advance(2.0);
    EXPECT_EQ(tv->count("GET_STATUS"), 5u);  // every 0.5 s

    // Unanswered requests are forgotten at the first tick 10 s after them.
    EXPECT_EQ(sender->pendingStatusRequests(), 5u);
    loop.advance(10.0);
    EXPECT_EQ(tv->count("GET_STATUS"), 25u);
    EXPECT_EQ(sender->pendingStatusRequests(), 20u);  // those of the last 10 s

    // An answer to a forgotten request measures nothing, but the rest of it still counts.
    const int64_t forgotten = tv->ofType("GET_STATUS").front().payload["requestId"];
    media({{"mediaSessionId", 8}, {"playerState", "BUFFERING"}, {"currentTime", 0}}, forgotten);
    loop.advance(0.5);
    EXPECT_EQ(tv->last("GET_STATUS").payload["mediaSessionId"], 8);
}

TEST_F(CastSenderTest, TheFirstPollIsOneSecondAfterTheLoad) {
    make();
    launch();
    media({{"mediaSessionId", 1}, {"playerState", "BUFFERING"}, {"currentTime", 0}}, 2);
    loop.advance(0.99);
    EXPECT_EQ(tv->count("GET_STATUS"), 0u);
    loop.advance(0.02);
    EXPECT_EQ(tv->count("GET_STATUS"), 1u);
}

TEST_F(CastSenderTest, SteersTheLagToTheTargetAndLocks) {
    make();
    launch();
    media({{"mediaSessionId", 1}, {"playerState", "BUFFERING"}, {"currentTime", 0}}, 2);
    streamStart = fetch();
    loop.advance(CastSender::firstPollSec);
    answer("BUFFERING", 0);
    EXPECT_TRUE(sentRates().empty());
    loop.advance(5.0);
    answer("PLAYING", 2.8);  // err 1.8: catch up at 2.0
    EXPECT_EQ(sentRates(), std::vector<double>{2.0});
    EXPECT_EQ(tv->last("SET_PLAYBACK_RATE").payload["mediaSessionId"], 1);
    // Before the lock the device hears only silence (50 ms of it checked).
    expectSilence(4800);

    poll("PLAYING", 2.3, 2.0);  // err 1.3
    EXPECT_EQ(sentRates(), (std::vector<double>{2.0, 1.1}));
    poll("PLAYING", 1.3, 1.1);   // err 0.3
    poll("PLAYING", 1.05, 1.1);  // in band once: back to 1.0
    EXPECT_EQ(sentRates(), (std::vector<double>{2.0, 1.1, 1.0}));
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
    poll("PLAYING", 0.98, 1.0);  // twice: locked
    EXPECT_EQ(statuses.back(), of(Kind::streaming));
    EXPECT_EQ(sentRates().size(), 3u);

    // From the lock on the stream carries the audio.
    int loud = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (int16_t s : streamSamples()) loud += std::abs(s) > 1000;
            return loud > 100;
        },
        5.0, [&] { pump(); }))
        << loud << " loud samples";

    // Steady playback at 1.0: after the settling time, more than 15 samples, then the
    // measured lag is published at once (forced), later only when it moves.
    latencies.clear();
    for (int i = 0; i < 2; ++i) poll("PLAYING", 1.2, 1.0);  // within 1.5 s of the rate change
    for (int i = 0; i < 15; ++i) poll("PLAYING", 1.2, 1.0);
    EXPECT_TRUE(latencies.empty());
    poll("PLAYING", 1.2, 1.0);  // the 16th sample
    ASSERT_EQ(latencies.size(), 1u);
    EXPECT_NEAR(latencies[0], 1200.0, 0.5);
    for (int i = 0; i < 6; ++i) poll("PLAYING", 1.202, 1.0);
    EXPECT_EQ(latencies.size(), 1u);    // within 5 ms
    EXPECT_EQ(sentRates().size(), 3u);  // within the hold band: no nudges
}

TEST_F(CastSenderTest, RefusedAndAcceptedRateRequests) {
    make();
    launch();
    media({{"mediaSessionId", 1}, {"playerState", "BUFFERING"}, {"currentTime", 0}}, 2);
    streamStart = fetch();
    loop.advance(CastSender::firstPollSec + 5.0);
    answer("PLAYING", 3.0);
    ASSERT_EQ(sentRates(), std::vector<double>{2.0});
    EXPECT_EQ(sender->pendingRateRequests(), 1u);
    const int64_t refused = tv->last("SET_PLAYBACK_RATE").payload["requestId"];
    say({{"type", "INVALID_REQUEST"}, {"requestId", refused}});
    EXPECT_EQ(sentRates(), (std::vector<double>{2.0, 1.5}));  // the fallback catch-up rate
    EXPECT_EQ(statuses.back(), of(Kind::buffering));

    // The device accepts 1.5: its answer carries the request's id and ends the request.
    const int64_t accepted = tv->last("SET_PLAYBACK_RATE").payload["requestId"];
    EXPECT_EQ(sender->pendingRateRequests(), 1u);
    media({{"mediaSessionId", 1},
           {"playerState", "PLAYING"},
           {"currentTime", 4.0},
           {"playbackRate", 1.5}},
          accepted);
    EXPECT_EQ(sender->pendingRateRequests(), 0u);

    // A refusal of a small rate sends nothing more; the controller takes 1.0.
    poll("PLAYING", 1.5, 1.5);  // err 0.5: 1.1
    ASSERT_EQ(sentRates().back(), 1.1);
    say({{"type", "INVALID_REQUEST"},
         {"requestId", tv->last("SET_PLAYBACK_RATE").payload["requestId"]}});
    EXPECT_EQ(sentRates().size(), 3u);
    EXPECT_EQ(sender->pendingRateRequests(), 0u);

    // A request never answered is forgotten after 10 s.
    poll("PLAYING", 1.5, 1.0);  // asks for 1.1 again
    EXPECT_EQ(sentRates().size(), 4u);
    EXPECT_EQ(sender->pendingRateRequests(), 1u);
    for (int i = 0; i < 21; ++i) loop.advance(0.5);
    EXPECT_EQ(sender->pendingRateRequests(), 0u);
    EXPECT_EQ(statuses.back(), of(Kind::buffering));  // the attempt went on throughout
}

TEST_F(CastSenderTest, AStallRaisesTheTargetAndALongOneFails) {
    make();
    lockAtTarget();
    latencies.clear();
    answer("BUFFERING", 0);
    EXPECT_EQ(latencies, std::vector<double>{1500.0});  // the new target at once
    loop.advance(5.0);
    answer("BUFFERING", 0);
    loop.advance(5.0);
    answer("BUFFERING", 0);
    EXPECT_EQ(statuses.back(), of(Kind::streaming));
    EXPECT_EQ(latencies.size(), 1u);  // one raise per stall
    loop.advance(0.5);
    answer("BUFFERING", 0);
    EXPECT_EQ(statuses.back(), Status::failed("the TV stopped receiving the stream"));
    EXPECT_EQ(tv->count("STOP"), 1u);
}

TEST_F(CastSenderTest, PlayingAgainEndsTheStall) {
    make();
    lockAtTarget();
    answer("BUFFERING", 0);
    loop.advance(8.0);
    answer("PLAYING", 1.5);
    loop.advance(8.0);
    answer("BUFFERING", 0);  // a new stall: its own 10 s
    loop.advance(8.0);
    answer("BUFFERING", 0);
    EXPECT_EQ(statuses.back(), of(Kind::streaming));
}

TEST_F(CastSenderTest, PausesEndTheAttemptOnlyWhenLockedAndLong) {
    make();
    launch();
    media({{"mediaSessionId", 1}, {"playerState", "BUFFERING"}, {"currentTime", 0}}, 2);
    streamStart = fetch();
    loop.advance(CastSender::firstPollSec);
    answer("PAUSED", 0);
    loop.advance(8.0);
    answer("PAUSED", 0);  // before the lock: never an ending
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
    stop();

    statuses.clear();
    make();
    lockAtTarget();
    answer("PAUSED", 0);
    loop.advance(5.0);
    answer("PAUSED", 0);
    EXPECT_EQ(statuses.back(), of(Kind::streaming));
    loop.advance(0.5);
    answer("PAUSED", 0);
    EXPECT_EQ(statuses.back(), of(Kind::replaced));
    EXPECT_EQ(tv->count("STOP"), 0u);  // someone else paused it: left alone
}

TEST_F(CastSenderTest, AFreshFetchAfterTheLockStartsOver) {
    make();
    lockAtTarget();
    latencies.clear();
    // The device opens the stream again, and the pump writes to it before the sender hears of
    // it: silent from the first byte until locked again.
    streamStart = fetch(false);
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
    EXPECT_EQ(latencies, std::vector<double>{1000.0});
    expectSilence(4800);
    loop.advance(2.0);
    answer("PLAYING", 1.0);
    poll("PLAYING", 1.0);
    EXPECT_EQ(statuses.back(), of(Kind::streaming));
}

TEST_F(CastSenderTest, StopAsksTheDeviceToStopItsPlayer) {
    make();
    stop();  // never started: returns at once, reports nothing
    EXPECT_TRUE(statuses.empty());

    make();
    launch();
    stop();
    EXPECT_EQ(statuses.back(), of(Kind::stopped));
    ASSERT_EQ(tv->count("STOP"), 1u);
    EXPECT_EQ(tv->last("STOP").payload["sessionId"], "session-1");
    EXPECT_EQ(tv->last("STOP").destination, "receiver-0");
    EXPECT_GE(tv->closes, 1);
    sender->start();  // ended for good
    pump();
    EXPECT_EQ(statuses.back(), of(Kind::stopped));

    // A device that never takes the STOP: stop() still returns within its bound, and the
    // channel is closed 0.6 s later anyway.
    statuses.clear();
    make();
    launch();
    tv->holdCompletions = true;
    const auto before = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread caller([&] {
        sender->stop();
        done = true;
    });
    waitUntil([&] { return done.load(); }, 3.0, [&] { pump(); });
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_EQ(tv->closes, 0);
    loop.advance(0.6);
    EXPECT_GE(tv->closes, 1);
    EXPECT_EQ(statuses.back(), of(Kind::stopped));
}

}  // namespace
}  // namespace ondrel
