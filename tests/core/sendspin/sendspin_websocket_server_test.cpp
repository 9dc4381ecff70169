#include "core/sendspin/sendspin_websocket_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/sendspin/sendspin_stream.h"
#include "core/webio/loopback_client.h"
#include "core/webio/websocket_peer.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {
namespace {

namespace sp = SendspinProtocol;
using testkit::waitUntil;
using testkit::WebSocketPeer;
using Frame = WebSocketFrame::Frame;
using Bytes = std::vector<uint8_t>;

Bytes closeFrom(uint16_t code) {
    return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}

// A started server on loopback that admits 127.0.0.1, with its callbacks logged.
class ServerFixture : public ::testing::Test {
  protected:
    struct Event {
        std::string kind;
        int64_t id;
        std::string text;
        int64_t arrivalUs;
    };

    void SetUp() override {
        unsetenv("ONDREL_SENDSPIN_LISTEN_PORT");
        unsetenv("ONDREL_SENDSPIN_ADVERTISE_PORT");
        server_ = std::make_shared<SendspinWebSocketServer>();
        ASSERT_TRUE(server_->setListenAddress("127.0.0.1"));
        ASSERT_TRUE(server_->setAllowedPeer("127.0.0.1"));
        server_->onConnect = [this](int64_t id) { log({"connect", id, "", 0}); };
        server_->onDisconnect = [this](int64_t id) { log({"disconnect", id, "", 0}); };
        server_->onText = [this](int64_t id, const std::string& text, int64_t at) {
            if (answerClocks_ && SendspinStream::answerClock(text, id, at, *server_)) return;
            log({"text", id, text, at});
        };
    }
    void start() {
        server_->start();
        ASSERT_NE(server_->port(), 0);
    }
    void TearDown() override {
        server_->stop();
        EXPECT_TRUE(waitUntil([&] { return server_->activeClients() == 0; }));
        std::weak_ptr<SendspinWebSocketServer> weak = server_;
        server_.reset();
        EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
    }
    void log(Event event) {
        std::lock_guard guard(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<Event> events() {
        std::lock_guard guard(mutex_);
        return events_;
    }
    bool sawEvent(const std::string& kind, int64_t id) {
        return waitUntil([&] {
            for (const auto& event : events()) {
                if (event.kind == kind && event.id == id) return true;
            }
            return false;
        });
    }
    std::unique_ptr<WebSocketPeer> upgrade() {
        const int fd = testkit::openWebSocket(server_->port());
        EXPECT_GE(fd, 0);
        return std::make_unique<WebSocketPeer>(fd);
    }

    std::shared_ptr<SendspinWebSocketServer> server_;
    bool answerClocks_ = false;
    std::mutex mutex_;
    std::vector<Event> events_;
};

TEST_F(ServerFixture, UpgradesOnlyItsPathAndRefusesBrowserOrigins) {
    server_->setAllowedOrigins({"https://receiver.example"});
    start();
    struct Case {
        std::string request;
        std::string statusLine;
    };
    const std::vector<Case> cases = {
        {testkit::upgradeRequest("/sendspin"), "HTTP/1.1 101 Switching Protocols"},
        {testkit::upgradeRequest("/sendspin?from=cast"), "HTTP/1.1 101 Switching Protocols"},
        {"GET /sendspin HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {testkit::upgradeRequest("/other"), "HTTP/1.1 404 Not Found"},
        {testkit::upgradeRequest("/sendspin", "Origin: http://192.168.1.9\r\n"),
         "HTTP/1.1 403 Forbidden"},
        {testkit::upgradeRequest("/sendspin", "Origin: null\r\n"), "HTTP/1.1 403 Forbidden"},
        {testkit::upgradeRequest("/sendspin", "Origin: https://receiver.example\r\n"),
         "HTTP/1.1 101 Switching Protocols"},
        {"BROKEN\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        const int fd = testkit::connectLoopback(server_->port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(testkit::sendText(fd, c.request));
        const std::string head = testkit::readHead(fd);
        EXPECT_TRUE(head.starts_with(c.statusLine + "\r\n")) << c.request << "\n-> " << head;
        if (c.statusLine.ends_with("101 Switching Protocols")) {
            EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                      std::string::npos);
        }
        close(fd);
    }
}

TEST_F(ServerFixture, ServesOnlyTheConfiguredDevice) {
    start();
    // The same machine, another address: closed before a word is read.
    const int stranger = testkit::connectLoopback(server_->port(), "127.0.0.2");
    ASSERT_GE(stranger, 0);
    testkit::sendText(stranger, testkit::upgradeRequest("/sendspin"));
    bool closed = false;
    EXPECT_EQ(testkit::readHead(stranger, &closed), "");
    EXPECT_TRUE(closed);
    close(stranger);

    // A server that was never told its device serves nobody.
    auto unset = std::make_shared<SendspinWebSocketServer>();
    unset->setListenAddress("127.0.0.1");
    unset->start();
    const int fd = testkit::connectLoopback(unset->port());
    testkit::sendText(fd, testkit::upgradeRequest("/sendspin"));
    EXPECT_EQ(testkit::readHead(fd, &closed), "");
    EXPECT_TRUE(closed);
    close(fd);
    unset->stop();
    EXPECT_FALSE(server_->setAllowedPeer("not an address"));
}

TEST_F(ServerFixture, ALaterReceiverReplacesTheEarlierOne) {
    start();
    auto first = upgrade();
    ASSERT_TRUE(sawEvent("connect", 1));
    auto second = upgrade();
    ASSERT_TRUE(sawEvent("connect", 2));
    // The first is shut down without a close frame, and its departure is reported.
    EXPECT_TRUE(first->readUntilClosed().empty());
    EXPECT_TRUE(first->closedByServer());
    EXPECT_TRUE(sawEvent("disconnect", 1));

    server_->sendText("to one", 1);
    server_->sendText("to two", 2);
    EXPECT_EQ(second->readFrames(1),
              (std::vector<Frame>{{true, 0x1, Bytes{'t', 'o', ' ', 't', 'w', 'o'}}}));

    ASSERT_TRUE(second->sendFrame(0x1, "hello there"));
    ASSERT_TRUE(waitUntil([&] { return events().size() >= 4; }));
    const auto last = events().back();
    EXPECT_EQ(last.kind, "text");
    EXPECT_EQ(last.id, 2);
    EXPECT_EQ(last.text, "hello there");
    EXPECT_GT(last.arrivalUs, 0);
}

TEST_F(ServerFixture, AnswersClockProbesOfTheCurrentReceiverOnly) {
    answerClocks_ = true;
    start();
    auto peer = upgrade();
    ASSERT_TRUE(sawEvent("connect", 1));
    const int64_t sent = sp::nowUs();
    ASSERT_TRUE(peer->sendFrame(0x1, sp::clientTime(-77)));
    const auto frames = peer->readFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    const auto answer =
        sp::parseServer(std::string(frames[0].payload.begin(), frames[0].payload.end()));
    ASSERT_TRUE(answer);
    const auto* time = std::get_if<sp::ServerTime>(&*answer);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->clientTransmitted, -77);
    EXPECT_GE(time->serverReceived, sent);
    EXPECT_GE(time->serverTransmitted, time->serverReceived);

    EXPECT_TRUE(SendspinStream::answerClock(sp::clientTime(1), 99, 0, *server_));  // not current
    EXPECT_FALSE(SendspinStream::answerClock(sp::clientHello("c", "n"), 1, 0, *server_));
    EXPECT_FALSE(SendspinStream::answerClock("not json", 1, 0, *server_));
    EXPECT_TRUE(peer->readFrames(1, 0.1).empty());
}

TEST_F(ServerFixture, CountsDroppedFramesAcrossReceivers) {
    start();
    // A receiver that reads nothing, with a small window, soon fills the audio queue.
    const int fd = testkit::connectLoopback(server_->port(), nullptr, 4096);
    ASSERT_TRUE(testkit::sendText(fd, testkit::upgradeRequest("/sendspin")));
    ASSERT_TRUE(testkit::readHead(fd).starts_with("HTTP/1.1 101"));
    ASSERT_TRUE(sawEvent("connect", 1));
    const Bytes chunk = sp::audioChunk(0, Bytes(1920, 0));
    for (int i = 0; i < 4000 && server_->droppedFrames() == 0; ++i) server_->sendBinary(chunk, 1);
    const int64_t dropped = server_->droppedFrames();
    EXPECT_GT(dropped, 0);
    close(fd);
    ASSERT_TRUE(sawEvent("disconnect", 1));
    EXPECT_EQ(server_->droppedFrames(), dropped);
    auto next = upgrade();
    ASSERT_TRUE(sawEvent("connect", 2));
    EXPECT_EQ(server_->droppedFrames(), dropped);
}

TEST_F(ServerFixture, StoppingClosesTheReceiverAndReleasesThePort) {
    // On a port of the system's choosing: the server's own ports are the first free of a fixed
    // range, which another test's server running beside this one takes as soon as it is free.
    server_->start(0);
    auto peer = upgrade();
    ASSERT_TRUE(sawEvent("connect", 1));
    const uint16_t port = server_->port();
    server_->stop();
    EXPECT_EQ(peer->readUntilClosed(), (std::vector<Frame>{{true, 0x8, closeFrom(1000)}}));
    EXPECT_TRUE(sawEvent("disconnect", 1));
    // Tried a few times only: connections left in a closing listener's backlog would make a
    // later attempt wait for the SYN to be retried.
    bool refused = false;
    for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
        poll(nullptr, 0, 150);
        const int fd = testkit::connectLoopback(port);
        if (fd >= 0) close(fd);
        refused = fd < 0;
    }
    EXPECT_TRUE(refused);
}

TEST_F(ServerFixture, DropsASilentClientAtItsDeadline) {
    server_->setHeadDeadline(0.2);
    start();
    const int fd = testkit::connectLoopback(server_->port());
    ASSERT_TRUE(testkit::sendText(fd, "GET /sendspin HTTP/1.1\r\n"));
    const uint64_t start = monotonicTicks();
    bool closed = false;
    EXPECT_EQ(testkit::readHead(fd, &closed), "");
    EXPECT_TRUE(closed);
    const double waited = static_cast<double>(monotonicTicks() - start) * 1e-9;
    EXPECT_GE(waited, 0.15);
    EXPECT_LT(waited, 2.0);
    close(fd);
}

TEST_F(ServerFixture, ReadsItsPortsFromTheEnvironment) {
    setenv("ONDREL_SENDSPIN_LISTEN_PORT", "not a port", 1);
    setenv("ONDREL_SENDSPIN_ADVERTISE_PORT", "70000", 1);
    start();
    EXPECT_EQ(server_->advertisedPort(), server_->port());
    setenv("ONDREL_SENDSPIN_ADVERTISE_PORT", "8123", 1);
    EXPECT_EQ(server_->advertisedPort(), 8123);

    // A port that is taken fails the start with the system's error number.
    setenv("ONDREL_SENDSPIN_LISTEN_PORT", std::to_string(server_->port()).c_str(), 1);
    auto second = std::make_shared<SendspinWebSocketServer>();
    second->setListenAddress("127.0.0.1");
    try {
        second->start();
        ADD_FAILURE() << "started on a taken port";
    } catch (const SendspinWebSocketServer::ServerError& error) {
        EXPECT_EQ(std::string(error.what()), "bind/listen: 98");
    }
    EXPECT_EQ(second->port(), 0);
    unsetenv("ONDREL_SENDSPIN_LISTEN_PORT");
    unsetenv("ONDREL_SENDSPIN_ADVERTISE_PORT");
}

}  // namespace
}  // namespace ondrel
