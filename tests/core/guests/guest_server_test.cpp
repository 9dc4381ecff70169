// The guest server over loopback sockets with real WebSocket clients, its queue and timers in
// virtual time: the routes and access checks, joining, names, drops, returns and expiry,
// goodbyes, the hello and idle limits, the full party, removal, and the transport.

#include "core/guests/guest_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/webio/loopback_client.h"
#include "core/webio/websocket_peer.h"
#include "platform/dispatch/test_loop.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {
namespace {

using Frame = WebSocketFrame::Frame;
constexpr uint8_t kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9;

// What a browser on the network sends: a literal LAN address in Host.
const std::string kHost = "192.168.1.20:7766";

struct Response {
    std::string head;
    std::string body;
    bool has(const std::string& text) const { return head.find(text) != std::string::npos; }
};

uint16_t closeCode(const Frame& frame) {
    if (frame.payload.size() < 2) return 0;
    return static_cast<uint16_t>((frame.payload[0] << 8) | frame.payload[1]);
}

std::string textOf(const Frame& frame) {
    return std::string(frame.payload.begin(), frame.payload.end());
}

class GuestServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("guest-page-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root / "fonts");
        write("index.html", "<p>join</p>");
        write("app.js", "let a = 1;");
        write("index.HTML", "upper");
        write("fonts/a.woff2", "font");
        ASSERT_EQ(::mkfifo((root / "pipe.css").c_str(), 0600), 0);

        server = std::make_shared<GuestServer>(root, 0, 15.0, loop.main());
        server->setOnEvent([this](const GuestServer::Event& event) { events.push_back(event); });
        server->start();
        ASSERT_NE(server->port(), 0);
    }

    void TearDown() override {
        peers.clear();
        server->stop();
        // Client threads and queued blocks hold the server until they finish.
        std::weak_ptr<GuestServer> weak = server;
        server.reset();
        EXPECT_TRUE(pumpUntil([&] { return weak.expired(); }));
        std::filesystem::remove_all(root);
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(root / name) << text;
    }

    // Runs the server's queue and the event queue (on this thread) until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition, double seconds = 5.0) {
        return testkit::waitUntil(
            [&] {
                loop.runUntilIdle();
                return condition();
            },
            seconds);
    }

    // One HTTP exchange; the server closes the socket after its reply.
    Response request(const std::string& method, const std::string& target,
                     const std::string& headers = "Host: " + kHost + "\r\n") {
        const int fd = testkit::connectLoopback(server->port());
        EXPECT_GE(fd, 0);
        testkit::sendText(fd, method + " " + target + " HTTP/1.1\r\n" + headers + "\r\n");
        std::string all;
        pumpUntil([&] {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) all.append(buffer, static_cast<std::size_t>(n));
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        });
        ::close(fd);
        const auto split = all.find("\r\n\r\n");
        if (split == std::string::npos) return {all, ""};
        return {all.substr(0, split + 4), all.substr(split + 4)};
    }

    std::string document(const std::string& clientID, const std::string& which) {
        const auto response = request("GET", "/guest/" + clientID + "/" + which);
        EXPECT_TRUE(response.has("200 OK")) << response.head;
        return response.body;
    }

    // Opens a guest's WebSocket; the peer is kept by the fixture.
    testkit::WebSocketPeer& open(const std::string& clientID, const char* source = nullptr) {
        const int fd = testkit::connectLoopback(server->port(), source);
        testkit::sendText(fd, "GET /guest/" + clientID + "/sendspin HTTP/1.1\r\nHost: " + kHost +
                                  "\r\nOrigin: http://" + kHost +
                                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                  "Sec-WebSocket-Version: 13\r\n\r\n");
        const std::string head = testkit::readHead(fd);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 101 ")) << head;
        peers.push_back(std::make_unique<testkit::WebSocketPeer>(fd));
        return *peers.back();
    }

    // Reads frames while running the queues, until `count` arrived or the server closed.
    std::vector<Frame> frames(testkit::WebSocketPeer& peer, std::size_t count,
                              double seconds = 5.0) {
        std::vector<Frame> got;
        pumpUntil(
            [&] {
                for (auto& frame : peer.readFrames(count - got.size(), 0.002))
                    got.push_back(std::move(frame));
                return got.size() >= count || peer.closedByServer();
            },
            seconds);
        return got;
    }
    std::vector<Frame> untilClosed(testkit::WebSocketPeer& peer) { return frames(peer, SIZE_MAX); }

    // Sends a clock probe and waits for its answer: proof that the server read everything
    // sent before it (and so renewed the connection's last-inbound time).
    void roundTrip(testkit::WebSocketPeer& peer) {
        peer.sendFrame(0x1, SendspinProtocol::clientTime(42));
        for (int tries = 0; tries < 20; ++tries) {
            for (const auto& frame : frames(peer, 1, 0.5)) {
                if (frame.opcode == kText &&
                    nlohmann::json::parse(textOf(frame))["type"] == "server/time")
                    return;
            }
        }
        ADD_FAILURE() << "no clock answer";
    }

    void hello(testkit::WebSocketPeer& peer, const std::string& name) {
        peer.sendFrame(0x1, SendspinProtocol::clientHello("ignored-id", name));
    }

    template <class T>
    std::vector<T> eventsOf() {
        std::vector<T> list;
        for (const auto& event : events)
            if (const auto* e = std::get_if<T>(&event)) list.push_back(*e);
        return list;
    }
    bool sawEvent(const GuestServer::Event& wanted) {
        return pumpUntil(
            [&] { return std::find(events.begin(), events.end(), wanted) != events.end(); });
    }

    TestLoop loop;
    std::filesystem::path root;
    std::shared_ptr<GuestServer> server;
    std::vector<GuestServer::Event> events;
    std::vector<std::unique_ptr<testkit::WebSocketPeer>> peers;
};

TEST_F(GuestServerTest, RoutesAndAccessChecks) {
    const std::string host = "Host: " + kHost + "\r\n";
    struct Row {
        std::string method, target, headers, status, type, body;
    };
    const std::vector<Row> rows{
        {"GET", "/", host, "200 OK", "text/html; charset=utf-8", "<p>join</p>"},
        {"GET", "/join", host, "200 OK", "text/html; charset=utf-8", "<p>join</p>"},
        {"GET", "/join?from=qr", host, "200 OK", "text/html; charset=utf-8", "<p>join</p>"},
        {"GET", "/app.js", host, "200 OK", "text/javascript; charset=utf-8", "let a = 1;"},
        {"GET", "/index.HTML", host, "200 OK", "application/octet-stream", "upper"},
        {"GET", "/fonts/a.woff2", host, "404 Not Found", "", ""},
        {"GET", "/pipe.css", host, "404 Not Found", "", ""},  // not a regular file
        {"GET", "/missing.js", host, "404 Not Found", "", ""},
        {"GET", "/.hidden", host, "404 Not Found", "", ""},
        {"POST", "/", host, "404 Not Found", "", ""},
        {"GET", "/", "Host: 127.0.0.1:7766\r\n", "403 Forbidden", "", ""},
        {"GET", "/", "Host: mac.local:7766\r\n", "403 Forbidden", "", ""},
        {"GET", "/", "", "403 Forbidden", "", ""},
        {"GET", "/", host + "Origin: http://" + kHost + "\r\n", "200 OK", "", "<p>join</p>"},
        {"GET", "/", host + "Origin: http://192.168.1.20\r\n", "403 Forbidden", "", ""},
        {"GET", "/", host + "Origin: https://" + kHost + "\r\n", "403 Forbidden", "", ""},
        {"GET", "/guest/phone-0001/status", host, "200 OK", "application/json",
         R"({"state":"open"})"},
        {"GET", "/guest/phone-0001/status?x=1", host, "200 OK", "", R"({"state":"open"})"},
        {"GET", "/guest/phone-0001/party", host, "200 OK", "application/json",
         R"({"count":0,"guests":[]})"},
        {"GET", "/guest/phone-0001/status/", host, "404 Not Found", "", ""},
        {"POST", "/guest/phone-0001/status", host, "404 Not Found", "", ""},
        {"GET", "/guest/phone-0001/sendspin", host, "404 Not Found", "", ""},  // no upgrade
        {"GET", "/guest/short/status", host, "404 Not Found", "", ""},         // invalid client id
        {"GET", "/guest/phone-0001/other", host, "404 Not Found", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method + " " + row.target + " " + row.headers);
        const auto response = request(row.method, row.target, row.headers);
        EXPECT_TRUE(response.head.starts_with("HTTP/1.1 " + row.status + "\r\n")) << response.head;
        if (!row.type.empty()) {
            EXPECT_TRUE(response.has("Content-Type: " + row.type + "\r\n"));
        }
        EXPECT_TRUE(response.has("Cache-Control: no-store"));
        EXPECT_EQ(response.body, row.body);
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(GuestServerTest, AGuestJoinsOnItsFirstHelloAndSeesItselfInTheParty) {
    auto& ada = open("phone-ada1");
    hello(ada, "  Ada\n");
    ASSERT_TRUE(sawEvent(GuestServer::Joined{"phone-ada1", "Ada", 1}));
    EXPECT_TRUE(std::holds_alternative<GuestServer::Text>(events.at(1)));

    auto& bo = open("phone-bo01");
    hello(bo, "Bo/Bo");
    ASSERT_TRUE(sawEvent(GuestServer::Joined{"phone-bo01", "Bo/Bo", 2}));
    EXPECT_EQ(document("phone-bo01", "party"),
              R"({"count":2,"guests":[{"name":"Ada","you":false},{"name":"Bo/Bo","you":true}]})");
    EXPECT_EQ(document("phone-bo01", "status"), R"({"state":"member"})");

    // A second hello from a named guest is only passed on.
    events.clear();
    hello(ada, "Ada again");
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
    const auto text = std::get<GuestServer::Text>(events[0]);
    EXPECT_EQ(text.clientID, "phone-ada1");
    EXPECT_EQ(text.connection, 1);
    EXPECT_NE(text.text.find("Ada again"), std::string::npos);
    EXPECT_TRUE(eventsOf<GuestServer::Joined>().empty());
}

TEST_F(GuestServerTest, NamesAreCleanedTrimmedAndCut) {
    struct Row {
        std::string sent, stored;
    };
    const std::vector<Row> rows{
        {"   \t ", "Guest"},
        {std::string(50, 'n'), std::string(40, 'n')},
        {"Ev\xE2\x80\xAEil\x07", "Evil"},  // a right-to-left override and a bell
    };
    int index = 0;
    for (const auto& row : rows) {
        const std::string id = "phone-nam" + std::to_string(index++);
        hello(open(id), row.sent);
        EXPECT_TRUE(sawEvent(GuestServer::Joined{id, row.stored, index})) << row.sent;
    }
}

TEST_F(GuestServerTest, ClockProbesAreAnsweredBeforeAnyHello) {
    auto& peer = open("phone-time");
    peer.sendFrame(0x1, SendspinProtocol::clientTime(123456));
    const auto got = frames(peer, 1);
    ASSERT_EQ(got.size(), 1u);
    const auto answer = nlohmann::json::parse(textOf(got[0]));
    EXPECT_EQ(answer["type"], "server/time");
    EXPECT_EQ(answer["payload"]["client_transmitted"], 123456);
    loop.runUntilIdle();
    EXPECT_TRUE(events.empty());
}

TEST_F(GuestServerTest, AGuestThatDropsReturnsWithinPatienceOrIsGoneAfterIt) {
    hello(open("phone-ada1"), "Ada");
    ASSERT_TRUE(sawEvent(GuestServer::Joined{"phone-ada1", "Ada", 1}));
    peers.back()->closeSocket();
    ASSERT_TRUE(sawEvent(GuestServer::Dropped{"phone-ada1"}));

    open("phone-ada1");
    ASSERT_TRUE(sawEvent(GuestServer::Returned{"phone-ada1", 2}));
    events.clear();
    peers.back()->closeSocket();
    ASSERT_TRUE(sawEvent(GuestServer::Dropped{"phone-ada1"}));

    // Still listed a moment before patience runs out, gone at the first tick after it.
    loop.advance(14.0);
    EXPECT_TRUE(eventsOf<GuestServer::Gone>().empty());
    EXPECT_NE(document("phone-ada1", "party").find("Ada"), std::string::npos);
    loop.advance(2.0);
    EXPECT_TRUE(sawEvent(GuestServer::Gone{"phone-ada1"}));
    EXPECT_EQ(document("phone-ada1", "status"), R"({"state":"open"})");
}

TEST_F(GuestServerTest, ASecondSocketForTheSameGuestReplacesTheFirstSilently) {
    auto& first = open("phone-ada1");
    hello(first, "Ada");
    ASSERT_TRUE(sawEvent(GuestServer::Joined{"phone-ada1", "Ada", 1}));
    open("phone-ada1");
    ASSERT_TRUE(sawEvent(GuestServer::Returned{"phone-ada1", 2}));
    // The first is shut down without a close frame, and its end is not a drop.
    const auto last = untilClosed(first);
    EXPECT_TRUE(first.closedByServer());
    for (const auto& frame : last) EXPECT_NE(frame.opcode, kClose);
    loop.advance(1.0);
    EXPECT_TRUE(eventsOf<GuestServer::Dropped>().empty());
}

TEST_F(GuestServerTest, GoodbyesLeaveForGoodOnlyWithTheLeavingReason) {
    auto& ada = open("phone-ada1");
    hello(ada, "Ada");
    ASSERT_TRUE(sawEvent(GuestServer::Joined{"phone-ada1", "Ada", 1}));
    events.clear();
    ada.sendFrame(0x1, SendspinProtocol::clientGoodbye("another_server"));
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    EXPECT_TRUE(std::holds_alternative<GuestServer::Text>(events[0]));

    events.clear();
    ada.sendFrame(0x1, SendspinProtocol::clientGoodbye("user_request"));
    ASSERT_TRUE(sawEvent(GuestServer::Gone{"phone-ada1"}));
    EXPECT_TRUE(eventsOf<GuestServer::Text>().empty());
    EXPECT_EQ(document("phone-ada1", "status"), R"({"state":"open"})");
    // The phone closes its socket after leaving: nothing more to report.
    ada.closeSocket();
    loop.advance(1.0);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(GuestServerTest, AGuestWithoutAHelloIsClosedAfterTenSecondsEvenIfItAnswers) {
    auto& peer = open("phone-mute");
    for (int second = 0; second < 9; ++second) {
        roundTrip(peer);  // stays lively, so only the missing hello counts
        loop.advance(1.0);
    }
    roundTrip(peer);
    EXPECT_FALSE(peer.closedByServer());
    loop.advance(1.0);
    const auto last = untilClosed(peer);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().opcode, kClose);
    EXPECT_EQ(closeCode(last.back()), GuestServer::closeNoHello);
    loop.advance(1.0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(document("phone-mute", "status"), R"({"state":"open"})");
}

TEST_F(GuestServerTest, ASilentGuestIsPingedThenClosedAndDropped) {
    auto& ada = open("phone-ada1");
    hello(ada, "Ada");
    ASSERT_TRUE(sawEvent(GuestServer::Joined{"phone-ada1", "Ada", 1}));
    roundTrip(ada);
    loop.advance(5.0);
    const auto pings = frames(ada, 1);
    ASSERT_FALSE(pings.empty());
    EXPECT_EQ(pings[0].opcode, kPing);
    EXPECT_FALSE(ada.closedByServer());
    loop.advance(1.0);
    const auto last = untilClosed(ada);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(closeCode(last.back()), GuestServer::closeGoingAway);
    EXPECT_TRUE(sawEvent(GuestServer::Dropped{"phone-ada1"}));
}

TEST_F(GuestServerTest, ThePartyHoldsTwelveAndAThirteenthIsTurnedAway) {
    // Three from each of four addresses: each address's share of the party.
    std::vector<std::string> sources;
    for (int i = 0; i < 12; ++i) {
        sources.push_back("127.0.0." + std::to_string(10 + i / 3));
        const std::string clientID = "phone-" + std::to_string(1000 + i);
        // The upgrade is answered before the admission runs; the clock probe's answer
        // comes after it.
        roundTrip(open(clientID, sources.back().c_str()));
        EXPECT_EQ(document(clientID, "status"), R"({"state":"member"})");
    }
    EXPECT_EQ(document("phone-late", "status"), R"({"state":"full"})");

    auto& late = open("phone-late", "127.0.0.20");
    std::vector<uint8_t> bytes(4);
    ASSERT_TRUE(pumpUntil([&] { return ::recv(late.fd(), bytes.data(), 4, MSG_DONTWAIT) == 4; }));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x88, 0x02, 0x0F, 0xA2}));

    // One of the twelve coming back is let in.
    peers.front()->closeSocket();
    auto& back = open("phone-1000", sources.front().c_str());
    roundTrip(back);
    EXPECT_FALSE(back.closedByServer());
    EXPECT_EQ(document("phone-1000", "status"), R"({"state":"member"})");
}

// One machine keeps opening made-up guests: past its share they are turned away as a full
// party, a real guest on another address joins, and the owner can still remove its guests.
TEST_F(GuestServerTest, OneAddressCannotFillThePartyWithMadeUpGuests) {
    auto refusedCode = [&](testkit::WebSocketPeer& peer) {
        std::vector<uint8_t> bytes(4);
        EXPECT_TRUE(
            pumpUntil([&] { return ::recv(peer.fd(), bytes.data(), 4, MSG_DONTWAIT) == 4; }));
        return bytes;
    };
    std::vector<std::string> admitted;
    for (int i = 0; i < 12; ++i) {
        const std::string clientID = "phone-fake" + std::to_string(10 + i);
        auto& fake = open(clientID, "127.0.0.2");
        if (admitted.size() < GuestRoster::capPerAddress) {
            hello(fake, "Fake");
            ASSERT_TRUE(sawEvent(GuestServer::Joined{clientID, "Fake", i + 1}));
            admitted.push_back(clientID);
        } else {
            EXPECT_EQ(refusedCode(fake), (std::vector<uint8_t>{0x88, 0x02, 0x0F, 0xA2})) << i;
            fake.closeSocket();  // and comes back as another made-up guest
        }
    }
    auto& real = open("phone-real", "127.0.0.3");
    hello(real, "Real");
    ASSERT_TRUE(sawEvent(GuestServer::Joined{"phone-real", "Real", 13}));
    EXPECT_NE(document("phone-real", "party").find("Fake"), std::string::npos);
    EXPECT_EQ(document("phone-nobody", "party"), R"({"count":0,"guests":[]})");

    server->remove(admitted.front());
    const auto last = untilClosed(*peers.front());
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(closeCode(last.back()), GuestServer::closeRemoved);
}

TEST_F(GuestServerTest, ARemovedGuestIsClosedWith4001AndBarred) {
    auto& ada = open("phone-ada1");
    hello(ada, "Ada");
    ASSERT_TRUE(sawEvent(GuestServer::Joined{"phone-ada1", "Ada", 1}));
    events.clear();
    server->remove("phone-ada1");
    const auto last = untilClosed(ada);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().opcode, kClose);
    EXPECT_EQ(closeCode(last.back()), GuestServer::closeRemoved);

    auto& again = open("phone-ada1");
    std::vector<uint8_t> bytes(4);
    ASSERT_TRUE(pumpUntil([&] { return ::recv(again.fd(), bytes.data(), 4, MSG_DONTWAIT) == 4; }));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x88, 0x02, 0x0F, 0xA1}));
    EXPECT_EQ(document("phone-ada1", "status"), R"({"state":"removed"})");
    EXPECT_EQ(document("phone-ada1", "party"), R"({"count":0,"guests":[]})");
    loop.advance(20.0);
    EXPECT_TRUE(events.empty());  // the caller removes the row itself
}

TEST_F(GuestServerTest, TheTransportReachesOnlyOpenConnections) {
    auto& ada = open("phone-ada1");
    roundTrip(ada);
    server->sendText(R"({"type":"x"})", 1);
    const uint8_t chunk[] = {4, 0, 0, 0, 0, 0, 0, 0, 1, 7, 7};
    server->sendBinary(chunk, 1);
    server->sendText("lost", 99);  // no such connection: dropped without a word
    const auto got = frames(ada, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(textOf(got[0]), R"({"type":"x"})");
    EXPECT_EQ(got[1].opcode, kBinary);
    EXPECT_EQ(got[1].payload, std::vector<uint8_t>(std::begin(chunk), std::end(chunk)));
}

TEST_F(GuestServerTest, StopClosesGuestsWith1001AndReleasesThePort) {
    auto& ada = open("phone-ada1");
    roundTrip(ada);
    const uint16_t port = server->port();
    server->stop();
    const auto last = untilClosed(ada);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(closeCode(last.back()), GuestServer::closeGoingAway);
    EXPECT_TRUE(pumpUntil([&] {
        const int fd = testkit::connectLoopback(port);
        if (fd >= 0) ::close(fd);
        return fd < 0;
    }));
}

TEST_F(GuestServerTest, AStartOnATakenPortFailsWithTheSystemError) {
    auto second = std::make_shared<GuestServer>(root, server->port(), 15.0, loop.main());
    try {
        second->start();
        FAIL() << "started on a taken port";
    } catch (const GuestServer::ServerError& error) {
        EXPECT_EQ(std::string(error.what()), "bind/listen: " + std::to_string(EADDRINUSE));
    }
    EXPECT_EQ(second->port(), 0);
    EXPECT_FALSE(second->isRunning());
}

TEST_F(GuestServerTest, OneAddressCannotTakeEverySocketAndARefusedOneIsAnswered503) {
    // Sockets that never finish their request head each keep one client thread busy.
    std::vector<int> idle;
    const auto holdFrom = [&](const std::string& source) {
        const int fd = testkit::connectLoopback(server->port(), source.c_str());
        ASSERT_GE(fd, 0);
        testkit::sendText(fd, "GET / HTTP/1.1\r\n");
        idle.push_back(fd);
    };
    // The accept loop takes sockets in order, so a refusal shows once all before it are in.
    const auto answerFrom = [&](const std::string& source) {
        const int fd = testkit::connectLoopback(server->port(), source.c_str());
        testkit::sendText(fd, "GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n");
        const std::string head = testkit::readHead(fd, nullptr, 2.0);
        ::close(fd);
        return head;
    };

    for (int i = 0; i < GuestServer::maxPerAddress; ++i) holdFrom("127.0.0.2");
    EXPECT_TRUE(answerFrom("127.0.0.2").starts_with("HTTP/1.1 503 "));
    // Another address is served at once meanwhile.
    const uint64_t asked = monotonicTicks();
    std::string served;
    ASSERT_TRUE(pumpUntil([&] {
        served = request("GET", "/").head;
        return !served.empty();
    }));
    EXPECT_TRUE(served.starts_with("HTTP/1.1 200 ")) << served;
    EXPECT_LT(static_cast<double>(monotonicTicks() - asked) * 1e-9, 1.0);

    // Every address's share taken: the total is full too, whoever asks.
    for (int a = 3; idle.size() < static_cast<std::size_t>(GuestServer::maxAccepted); ++a) {
        for (int i = 0; i < GuestServer::maxPerAddress; ++i)
            holdFrom("127.0.0." + std::to_string(a));
    }
    EXPECT_TRUE(answerFrom("127.0.0.200").starts_with("HTTP/1.1 503 "));
    for (int fd : idle) ::close(fd);
    // Once they are gone, requests are served again.
    EXPECT_TRUE(pumpUntil([&] { return request("GET", "/").has("200 OK"); }));
}

TEST(GuestServerValues, CloseFramesAndAddress) {
    EXPECT_EQ(GuestServer::closeFrame(GuestServer::closeFull),
              (std::vector<uint8_t>{0x88, 0x02, 0x0F, 0xA2}));
    EXPECT_EQ(GuestServer::closeFrame(GuestServer::closeRemoved),
              (std::vector<uint8_t>{0x88, 0x02, 0x0F, 0xA1}));
    EXPECT_EQ(GuestServer::limits, (SendspinConnection::Limits{65'536, 256}));
    if (const auto address = GuestServer::lanIPv4()) {
        EXPECT_FALSE(address->starts_with("127.")) << *address;
        EXPECT_FALSE(address->starts_with("169.254.")) << *address;
    }
}

}  // namespace
}  // namespace ondrel
