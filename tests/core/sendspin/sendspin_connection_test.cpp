#include "core/sendspin/sendspin_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/webio/websocket_peer.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {
namespace {

using testkit::WebSocketPeer;
using Frame = WebSocketFrame::Frame;
using Bytes = std::vector<uint8_t>;

Bytes closeFrom(uint16_t code) {
    return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A connection over a socket pair, its reader on a thread, and the peer's end.
class ConnectionFixture : public ::testing::Test {
  protected:
    void open(SendspinConnection::Limits limits, Bytes leftover = {}, int serverSendBuffer = 0) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        if (serverSendBuffer > 0) {
            setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &serverSendBuffer, sizeof serverSendBuffer);
        }
        peer_ = std::make_unique<WebSocketPeer>(pair[1]);
        connection_ = std::make_shared<SendspinConnection>(AcceptedSocket(pair[0], ""), 7, limits);
        connection_->setOnText([this](const std::string& text, int64_t arrivalUs) {
            std::lock_guard guard(mutex_);
            texts_.emplace_back(text, arrivalUs);
        });
        reader_ = std::thread([this, leftover = std::move(leftover)]() mutable {
            connection_->run(std::move(leftover));
            ended_ = true;
        });
    }
    void TearDown() override {
        if (connection_) connection_->close(std::nullopt);
        if (reader_.joinable()) reader_.join();
    }
    std::vector<std::pair<std::string, int64_t>> texts() {
        std::lock_guard guard(mutex_);
        return texts_;
    }
    bool waitFor(const std::function<bool()>& condition, double seconds = 5.0) {
        const uint64_t end = monotonicTicks() + static_cast<uint64_t>(seconds * 1e9);
        while (!condition()) {
            if (monotonicTicks() > end) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::unique_ptr<WebSocketPeer> peer_;
    std::shared_ptr<SendspinConnection> connection_;
    std::thread reader_;
    std::atomic<bool> ended_{false};
    std::mutex mutex_;
    std::vector<std::pair<std::string, int64_t>> texts_;
};

TEST_F(ConnectionFixture, AssemblesFragmentedTextAndStartsEachMessageAfresh) {
    open({65536, 256});
    const double before = connection_->lastInbound();
    ASSERT_TRUE(peer_->sendFrame(0x1, "Hel", false));
    ASSERT_TRUE(peer_->sendFrame(0x0, "lo, ", false));
    ASSERT_TRUE(waitFor([&] { return connection_->lastInbound() > before; }));
    const int64_t lastSent = SendspinProtocol::nowUs();
    ASSERT_TRUE(peer_->sendFrame(0x0, "world", true));
    // A delivered message leaves nothing behind: the next one starts empty. Its text is judged
    // whole, so a character split between two frames is no fault.
    ASSERT_TRUE(peer_->sendFrame(0x1, std::string("n\xC3"), false));
    ASSERT_TRUE(peer_->sendFrame(0x0, std::string("\xA9w"), true));
    ASSERT_TRUE(peer_->sendFrame(0x2, Bytes{1, 2, 3}));  // binary messages are not delivered
    ASSERT_TRUE(waitFor([&] { return texts().size() == 2; }));
    const auto got = texts();
    EXPECT_EQ(got[0].first, "Hello, world");
    EXPECT_GE(got[0].second, lastSent);
    EXPECT_EQ(got[1].first, "n\xC3\xA9w");
    EXPECT_TRUE(connection_->isOpen());
}

TEST_F(ConnectionFixture, HandlesFramesThatCameWithTheUpgradeFirst) {
    Bytes leftover = WebSocketPeer::masked(0x1, bytesOf("early"));
    open({65536, 256}, leftover);
    ASSERT_TRUE(waitFor([&] { return texts().size() == 1; }));
    EXPECT_EQ(texts()[0].first, "early");
}

TEST_F(ConnectionFixture, AnswersACloseWithItsCodeOrAProtocolError) {
    struct Case {
        Bytes received;
        Bytes answered;
    };
    const std::vector<Case> cases = {
        {{0x03, 0xE9, 'b', 'y', 'e'}, closeFrom(1001)},
        {{}, {}},
        {{0x03}, closeFrom(1002)},
        {closeFrom(1005), closeFrom(1002)},
        {closeFrom(1006), closeFrom(1002)},
        {closeFrom(999), closeFrom(1002)},
        {closeFrom(2000), closeFrom(1002)},
        {closeFrom(5000), closeFrom(1002)},
        {closeFrom(4001), closeFrom(4001)},
        {closeFrom(1011), closeFrom(1011)},
        {{0x03, 0xE9, 0xC3, 0xA9}, closeFrom(1001)},        // "é"
        {{0x03, 0xE9, 0xC3, 0x28}, closeFrom(1007)},        // a reason that is not UTF-8
        {{0x03, 0xE9, 0xED, 0xA0, 0x80}, closeFrom(1007)},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendspinConnection::closeEcho(c.received), c.answered);
    }
    open({65536, 256});
    ASSERT_TRUE(peer_->sendFrame(0x8, Bytes{0x03, 0xE9, 'b', 'y', 'e'}));
    const auto frames = peer_->readUntilClosed();
    EXPECT_TRUE(peer_->closedByServer());
    EXPECT_EQ(frames, (std::vector<Frame>{{true, 0x8, closeFrom(1001)}}));
    reader_.join();
    EXPECT_TRUE(ended_);
}

TEST_F(ConnectionFixture, ACloseWhoseReasonIsNotUtf8IsAnsweredInvalidData) {
    open({65536, 256});
    ASSERT_TRUE(peer_->sendFrame(0x8, Bytes{0x03, 0xE8, 0xFF, 'x'}));
    EXPECT_EQ(peer_->readUntilClosed(), (std::vector<Frame>{{true, 0x8, closeFrom(1007)}}));
    reader_.join();
}

// Client frames as they go on the wire, for the rules a frame can break.
Bytes unmasked(uint8_t opcode, std::string_view payload) {
    return WebSocketFrame::encode(static_cast<WebSocketFrame::Opcode>(opcode), payload);
}
Bytes withReservedBits(Bytes frame, uint8_t bits) {
    frame[0] |= static_cast<uint8_t>(bits << 4);
    return frame;
}

TEST_F(ConnectionFixture, FailsTheConnectionWithTheCodeOfTheRuleBroken) {
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
        std::vector<Frame> expected;  // what the server sends before it closes
        size_t texts = 0;             // text messages delivered
    };
    const Bytes tooLongPing(126, 'p');
    const Frame protocolError{true, 0x8, closeFrom(1002)};
    const auto masked = [](uint8_t opcode, std::string_view text, bool fin = true) {
        return WebSocketPeer::masked(opcode, bytesOf(text), fin);
    };
    const std::vector<Case> cases = {
        {"continuation with no message open", {masked(0x0, "x")}, {protocolError}},
        {"continuation after a delivered message",
         {masked(0x1, "ok"), masked(0x0, "more")},
         {protocolError},
         1},
        {"control frame over 125 bytes",
         {WebSocketPeer::masked(0x9, tooLongPing)},
         {protocolError}},
        {"fragmented ping", {masked(0x9, "p", false)}, {protocolError}},
        {"ping then close",
         {masked(0x9, "p1"), masked(0x8, "")},
         {{true, 0xA, bytesOf("p1")}, {true, 0x8, {}}}},
        {"ping inside a fragmented message",
         {masked(0x1, "a", false), masked(0x9, "p"), masked(0x0, "b"), masked(0x8, "\x03\xE8")},
         {{true, 0xA, bytesOf("p")}, {true, 0x8, closeFrom(1000)}},
         1},
        {"unmasked text", {unmasked(0x1, "hi")}, {protocolError}},
        {"unmasked close", {unmasked(0x8, "\x03\xE8")}, {protocolError}},
        {"reserved bit 1", {withReservedBits(masked(0x1, "hi"), 0x4)}, {protocolError}},
        {"reserved bit 3 on a ping", {withReservedBits(masked(0x9, "p"), 0x1)}, {protocolError}},
        {"reserved data opcode", {masked(0x3, "x")}, {protocolError}},
        {"reserved control opcode", {masked(0xB, "")}, {protocolError}},
        {"text inside a fragmented text",
         {masked(0x1, "a", false), masked(0x1, "b")},
         {protocolError}},
        {"binary inside a fragmented text",
         {masked(0x1, "a", false), masked(0x2, "b", false)},
         {protocolError}},
        {"close with a reserved code", {masked(0x8, "\x03\xED")}, {protocolError}},
        {"close with half a code", {masked(0x8, "\x03")}, {protocolError}},
        {"text that is not UTF-8", {masked(0x1, "n\xFFw")}, {{true, 0x8, closeFrom(1007)}}},
        {"fragmented text ending inside a character",
         {masked(0x1, "ok\xE2\x82", false), masked(0x0, "")},
         {{true, 0x8, closeFrom(1007)}}},
        {"text with an encoded surrogate",
         {masked(0x1, "\xED\xA0\x80")},
         {{true, 0x8, closeFrom(1007)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(mutex_);
            texts_.clear();
        }
        open({65536, 256});
        for (const auto& frame : c.frames) ASSERT_TRUE(peer_->sendRaw(frame));
        EXPECT_EQ(peer_->readUntilClosed(), c.expected);
        EXPECT_TRUE(peer_->closedByServer());
        if (!peer_->closedByServer()) connection_->close(std::nullopt);  // fail, never hang
        reader_.join();
        EXPECT_EQ(texts().size(), c.texts);
        connection_.reset();
    }
}

TEST_F(ConnectionFixture, CapsMessagesWhateverTheirFraming) {
    struct Case {
        const char* name;
        SendspinConnection::Limits limits;
        std::vector<Bytes> frames;
        std::vector<Frame> expected;
    };
    const std::vector<Case> cases = {
        {"fragments adding up to one byte over",
         {65536, 256},
         {WebSocketPeer::masked(0x1, Bytes(40000, 'a'), false),
          WebSocketPeer::masked(0x0, Bytes(25537, 'b'), true)},
         {{true, 0x8, closeFrom(1009)}}},
        {"binary fragments over the cap",
         {1000, std::nullopt},
         {WebSocketPeer::masked(0x2, Bytes(600, 'a'), false),
          WebSocketPeer::masked(0x0, Bytes(600, 'b'), false)},
         {{true, 0x8, closeFrom(1009)}}},
        {"one frame declaring more than the cap",
         {65536, 256},
         {WebSocketPeer::masked(0x1, Bytes(65537, 'a'))},
         {}},
        // Without a limit of its own the connection still stops at the frame ceiling.
        {"a message past the ceiling",
         {std::nullopt, std::nullopt},
         {WebSocketPeer::masked(0x2, Bytes(4'194'304, 'a'), false),
          WebSocketPeer::masked(0x0, Bytes(1, 'b'), true)},
         {{true, 0x8, closeFrom(1009)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.limits);
        std::thread writer([&] {
            for (const auto& frame : c.frames) {
                if (!peer_->sendRaw(frame)) break;
            }
        });
        EXPECT_EQ(peer_->readUntilClosed(10.0), c.expected);
        EXPECT_TRUE(peer_->closedByServer());
        writer.join();
        reader_.join();
        connection_.reset();
    }
}

TEST_F(ConnectionFixture, ControlFramesOvertakeQueuedAudioButNotAPartlyWrittenFrame) {
    open({65536, 256}, {}, 4096);
    const Bytes big(300'000, 0xAB);
    connection_->sendBinary(big);  // larger than the socket takes: stays partly written
    connection_->sendBinary(Bytes(100, 1));
    connection_->sendBinary(Bytes(100, 2));
    connection_->sendText("status");
    // The ping is read while the first frame is still being written, so its pong joins the
    // control frames ahead of the queued audio.
    const double before = connection_->lastInbound();
    ASSERT_TRUE(peer_->sendFrame(0x9, "p"));
    ASSERT_TRUE(waitFor([&] { return connection_->lastInbound() > before; }));
    const auto frames = peer_->readFrames(5);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], (Frame{true, 0x2, big}));
    EXPECT_EQ(frames[1], (Frame{true, 0x1, bytesOf("status")}));
    EXPECT_EQ(frames[2], (Frame{true, 0xA, bytesOf("p")}));
    EXPECT_EQ(frames[3], (Frame{true, 0x2, Bytes(100, 1)}));
    EXPECT_EQ(frames[4], (Frame{true, 0x2, Bytes(100, 2)}));
}

TEST_F(ConnectionFixture, RefusesAudioBeyondTheQueueBudgetAndTakesItAgainOnceDrained) {
    open({65536, 256}, {}, 4096);
    connection_->sendText(std::string(1'000'000, 't'));  // holds the socket: audio only queues
    // Encoded frames of 5 × 65,535 + 55,325 = 383,000 bytes.
    for (int i = 0; i < 5; ++i) connection_->sendBinary(Bytes(65531, 1));
    connection_->sendBinary(Bytes(55321, 2));
    EXPECT_EQ(connection_->droppedFrames(), 0);
    connection_->sendBinary(Bytes(996, 3));  // 1,000 encoded: exactly at the budget
    EXPECT_EQ(connection_->droppedFrames(), 0);
    connection_->sendBinary(Bytes(997, 4));  // 1,001 encoded: refused
    EXPECT_EQ(connection_->droppedFrames(), 1);

    const auto frames = peer_->readFrames(8);
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(frames.back().payload, Bytes(996, 3));
    connection_->sendBinary(Bytes(997, 4));
    EXPECT_EQ(peer_->readFrames(1), (std::vector<Frame>{{true, 0x2, Bytes(997, 4)}}));
    EXPECT_EQ(connection_->droppedFrames(), 1);
}

TEST_F(ConnectionFixture, ShutsDownWhenControlFramesPileUp) {
    open({65536, 256}, {}, 4096);
    connection_->sendText(std::string(1'000'000, 't'));
    for (int i = 0; i < 256; ++i) connection_->sendText("x");
    EXPECT_TRUE(connection_->isOpen());
    connection_->sendText("one too many");
    EXPECT_FALSE(connection_->isOpen());
    reader_.join();
    EXPECT_TRUE(ended_);
}

TEST_F(ConnectionFixture, CloseFinishesAPartlyWrittenFrameThenWritesItsCode) {
    open({65536, 256});
    connection_->close(1000);
    EXPECT_EQ(peer_->readUntilClosed(), (std::vector<Frame>{{true, 0x8, closeFrom(1000)}}));
    reader_.join();
    connection_.reset();

    // A peer slow to read (a busy phone) still gets the code: the frame being written is
    // finished, what was queued behind it is dropped, and the close frame follows.
    open({65536, 256}, {}, 4096);
    const Bytes big(300'000, 9);
    connection_->sendBinary(big);
    connection_->sendBinary(Bytes(100, 1));
    connection_->close(4001);
    EXPECT_FALSE(connection_->isOpen());
    EXPECT_EQ(peer_->readUntilClosed(),
              (std::vector<Frame>{{true, 0x2, big}, {true, 0x8, closeFrom(4001)}}));
    EXPECT_TRUE(peer_->closedByServer());
    EXPECT_EQ(peer_->partialBytes(), 0u);
    peer_->closeSocket();
    reader_.join();

    // After the end nothing is queued or counted.
    connection_->sendText("late");
    connection_->sendPing();
    for (int i = 0; i < 300; ++i) connection_->sendBinary(Bytes(2000, 1));
    EXPECT_EQ(connection_->droppedFrames(), 0);
}

TEST_F(ConnectionFixture, BuildsTimedTextsAsTheyAreWritten) {
    open({65536, 256}, {}, 4096);
    connection_->sendBinary(Bytes(300'000, 9));  // partly written
    int64_t builtAt = 0;
    connection_->sendTextBuilding([&] {
        builtAt = SendspinProtocol::nowUs();
        return std::string("built");
    });
    const int64_t queuedAt = SendspinProtocol::nowUs();
    EXPECT_EQ(builtAt, 0);  // not yet: the socket is full
    const auto frames = peer_->readFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], (Frame{true, 0x1, bytesOf("built")}));
    EXPECT_GE(builtAt, queuedAt);
}

TEST_F(ConnectionFixture, EndsWhenThePeerVanishes) {
    open({65536, 256});
    peer_->closeSocket();
    reader_.join();
    EXPECT_TRUE(ended_);
    EXPECT_FALSE(connection_->isOpen());
    connection_->sendBinary(Bytes(10, 1));  // no signal, no effect
}

}  // namespace
}  // namespace ondrel
