// Hostile peers against a live Sendspin server over loopback: slow heads, oversized heads and
// frames, bad UTF-8, control floods and many sockets at once. The server must stay up with
// bounded memory, and a well-behaved receiver must keep streaming.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/sendspin/sendspin_test_host.h"
#include "core/webio/loopback_client.h"
#include "core/webio/websocket_peer.h"

namespace ondrel {
namespace {

namespace sp = SendspinProtocol;
using testkit::waitUntil;
using testkit::WebSocketPeer;
using Bytes = std::vector<uint8_t>;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return 0;
}

// A receiver that says hello and keeps reading chunks on its own thread.
class Listener {
  public:
    explicit Listener(uint16_t port) : peer_(testkit::openWebSocket(port)) {
        if (peer_.fd() < 0) return;
        peer_.sendFrame(0x1, sp::clientHello("listener-1", "Listener"));
        reader_ = std::thread([this] {
            while (!stop_ && !peer_.closedByServer()) {
                for (const auto& frame : peer_.readFrames(64, 0.05)) {
                    if (frame.opcode != 0x2) continue;
                    const auto chunk = sp::parseAudioChunk(frame.payload);
                    std::lock_guard guard(mutex_);
                    if (chunk) stamps_.push_back(chunk->playAtUs);
                }
            }
        });
    }
    ~Listener() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }
    std::vector<int64_t> stamps() {
        std::lock_guard guard(mutex_);
        return stamps_;
    }
    bool connected() const { return peer_.fd() >= 0 && !peer_.closedByServer(); }

  private:
    WebSocketPeer peer_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int64_t> stamps_;
};

TEST(SendspinHostile, FloodsOfBadClientsLeaveTheReceiverStreaming) {
    testkit::SendspinTestHost host(200);
    host.server().setHeadDeadline(1.0);
    Listener listener(host.port());
    ASSERT_TRUE(waitUntil([&] { return listener.stamps().size() >= 10; }));
    const long residentBefore = residentKiB();
    const std::size_t stampsBefore = listener.stamps().size();

    std::vector<int> sockets;
    std::atomic<int> mostServed{0};
    std::atomic<bool> flooding{true};
    std::thread watcher([&] {
        while (flooding) {
            mostServed = std::max(mostServed.load(), host.server().activeClients());
            std::this_thread::yield();
        }
    });
    const std::string oversized(20'000, 'h');
    const std::string garbage("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15);
    for (int i = 0; i < 200; ++i) {
        const int fd = testkit::connectLoopback(host.port(), nullptr, 0, true);
        if (fd >= 0) sockets.push_back(fd);
    }
    // Each socket, once connected, sends its kind of bad head.
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        pollfd watch{sockets[i], POLLOUT, 0};
        if (poll(&watch, 1, 20) <= 0) continue;
        const std::string& bytes = i % 4 == 0   ? std::string("GET /sendspin HTTP/1.1\r\nHost: x")
                                   : i % 4 == 1 ? oversized
                                   : i % 4 == 2 ? garbage
                                                : std::string("G");
        (void)::send(sockets[i], bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Keep trickling bytes into the slow heads for a while.
    for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < sockets.size(); i += 4)
            (void)::send(sockets[i], "X", 1, MSG_NOSIGNAL);
        poll(nullptr, 0, 50);
    }
    flooding = false;
    watcher.join();
    for (int fd : sockets) close(fd);

    std::printf("flood: %zu sockets, at most %d served at once, %zu chunks meanwhile, %+ld KiB\n",
                sockets.size(), mostServed.load(), listener.stamps().size() - stampsBefore,
                residentKiB() - residentBefore);
    EXPECT_LE(mostServed.load(), SendspinWebSocketServer::maxClients);
    EXPECT_GE(mostServed.load(), 8);  // the flood did reach the server
    EXPECT_TRUE(listener.connected());
    const auto stamps = listener.stamps();
    // About a second of flood: the receiver's timeline ran on without a break.
    EXPECT_GE(stamps.size() - stampsBefore, 50u);
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        ASSERT_GE(stamps[i] - stamps[i - 1], 10'000) << i;
    }
    EXPECT_LT(residentKiB() - residentBefore, 64 * 1024);
    EXPECT_TRUE(waitUntil([&] { return host.server().activeClients() == 1; }, 5.0));
}

TEST(SendspinHostile, HostileReceiversAreCutOffAndTheServerServesTheNext) {
    testkit::SendspinTestHost host(200);
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
        bool expectsClose;          // a close frame before the end (else a bare end)
        bool readsNothing = false;  // until the server has given up on it
        int repeats = 1;            // the frames are sent this often, or until the server cuts
    };
    const Bytes tooLong = WebSocketPeer::masked(0x2, Bytes(1'000'000, 0));
    // The pongs of some 50,000 pings fit in the kernel's buffers on loopback before they pile
    // up in the server. The peer keeps the kernel's own receive buffer: a small fixed one
    // overflows with the server's small segments on a loaded machine, the kernel then drops the
    // segments that acknowledge the peer's own, and its pings stop for good without reaching the
    // server (about once in a hundred runs beside other tests).
    const std::vector<Case> cases = {
        {"a frame declaring more than a message may hold", {tooLong}, false},
        {"a fragmented message past 65,536 bytes",
         {WebSocketPeer::masked(0x1, Bytes(60'000, 'a'), false),
          WebSocketPeer::masked(0x0, Bytes(6'000, 'b'))},
         true},
        {"pings whose pongs are never read",
         {WebSocketPeer::masked(0x9, Bytes(125, 'p'))},
         false,
         true,
         500'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = testkit::connectLoopback(host.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(testkit::sendText(fd, testkit::upgradeRequest("/sendspin")));
        ASSERT_TRUE(testkit::readHead(fd).starts_with("HTTP/1.1 101"));
        WebSocketPeer peer(fd);
        std::thread writer([&] {
            for (int round = 0; round < c.repeats; ++round) {
                for (const auto& frame : c.frames) {
                    if (!peer.sendRaw(frame)) return;
                }
            }
        });
        if (c.readsNothing) {
            // Read nothing until the server has given up on this peer.
            EXPECT_TRUE(waitUntil([&] { return host.server().activeClients() == 0; }, 10.0));
        }
        const auto frames = peer.readUntilClosed(10.0);
        ::shutdown(peer.fd(), SHUT_RDWR);  // a flood the server did not cut ends here
        writer.join();
        EXPECT_TRUE(peer.closedByServer());
        const bool sawClose = !frames.empty() && frames.back().opcode == 0x8;
        if (c.expectsClose) {
            EXPECT_TRUE(sawClose);
        } else if (!c.readsNothing) {
            EXPECT_FALSE(sawClose);
        }
    }

    // A text that is not UTF-8 ends that peer's connection with 1007.
    WebSocketPeer odd(testkit::openWebSocket(host.port()));
    ASSERT_GE(odd.fd(), 0);
    ASSERT_TRUE(odd.sendFrame(0x1, std::string("{\"type\":\"client/\xC0\xFF\"}")));
    const auto answer = odd.readUntilClosed();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), (WebSocketFrame::Frame{true, 0x8, {0x03, 0xEF}}));
    EXPECT_TRUE(odd.closedByServer());

    // And the next receiver streams as if nothing had happened.
    Listener listener(host.port());
    EXPECT_TRUE(waitUntil([&] { return listener.stamps().size() >= 10; }));
}

}  // namespace
}  // namespace ondrel
