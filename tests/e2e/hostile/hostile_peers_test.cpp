// Hostile peers against the guest server and the remote link's listener, on loopback
// addresses inside a network namespace of their own (run_hostile_e2e.sh makes it): slow
// clients from one address must not keep another address from being served, and thousands
// of connections reset on the server must leave no descriptor or thread behind. Bounded in
// counts and time.
//
// Usage: guest_hostile_e2e PAGE_FOLDER
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/guests/guest_server.h"
#include "core/webio/loopback_client.h"
#include "platform/dispatch/main_loop.h"
#include "remotekit/remote/remote_listener.h"
#include "support/wait.h"

namespace ondrel {
namespace {

std::filesystem::path pageFolder;

std::size_t entries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}
std::size_t openDescriptors() {
    return entries("/proc/self/fd");
}
std::size_t threads() {
    return entries("/proc/self/task");
}

// Closes with a reset instead of a goodbye, as a peer that vanishes does.
void resetClose(int fd) {
    const linger abrupt{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    ::close(fd);
}

// One page request from `source`; the status line, or empty.
std::string fetch(uint16_t port, const std::string& source) {
    const int fd = testkit::connectLoopback(port, source.c_str());
    if (fd < 0) return {};
    // A literal LAN address, as a phone sends.
    testkit::sendText(fd,
                      "GET / HTTP/1.1\r\nHost: 192.168.1.20:" + std::to_string(port) + "\r\n\r\n");
    const std::string head = testkit::readHead(fd, nullptr, 3.0);
    ::close(fd);
    return head.substr(0, head.find("\r\n"));
}

class HostilePeers : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_shared<GuestServer>(pageFolder, 0, 15.0, mainQueue());
        server->start();
        port = server->port();
        ASSERT_EQ(fetch(port, "127.0.0.1"), "HTTP/1.1 200 OK");
    }
    void TearDown() override { server->stop(); }

    std::shared_ptr<GuestServer> server;
    uint16_t port = 0;
};

TEST_F(HostilePeers, SlowClientsFromOneAddressLeaveAnotherServedWithinASecond) {
    // 500 clients that begin a request head and never finish it, one after another so that
    // none waits in the kernel's queue: all but the address's share are answered 503 at once.
    std::vector<int> slow;
    std::size_t refused = 0;
    for (int i = 0; i < 500; ++i) {
        const int fd = testkit::connectLoopback(port, "127.0.0.2");
        if (fd < 0) continue;
        (void)::send(fd, "GET / HTTP/1.1\r\nHo", 18, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    // Held ones whose head deadline passed meanwhile are closed and their places taken anew.
    for (int fd : slow) {
        bool closed = false;
        const std::string head = testkit::readHead(fd, &closed, 0.05);
        if (head.starts_with("HTTP/1.1 503 ") || (closed && head.empty())) ++refused;
    }
    EXPECT_GE(refused + GuestServer::maxPerAddress, slow.size());
    for (int round = 0; round < 6; ++round) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(fetch(port, "127.0.0.3"), "HTTP/1.1 200 OK") << "round " << round;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  1.0)
            << "round " << round;
    }
    for (int fd : slow) ::close(fd);
}

TEST_F(HostilePeers, ConnectionChurnLeavesNothingBehind) {
    const std::size_t baseDescriptors = openDescriptors();
    const std::size_t baseThreads = threads();
    for (int i = 0; i < 600; ++i) {
        const std::string source = "127.0.1." + std::to_string(1 + i % 10);
        const int fd = testkit::connectLoopback(port, source.c_str());
        if (fd < 0) continue;
        if (i % 2 == 0) (void)::send(fd, "GET /", 5, MSG_NOSIGNAL);
        resetClose(fd);
    }
    // Every served socket ends within its head deadline and its thread with it.
    EXPECT_TRUE(testkit::waitUntil(
        [&] { return openDescriptors() <= baseDescriptors && threads() <= baseThreads; }, 15.0))
        << openDescriptors() << " descriptors (" << baseDescriptors << " before), " << threads()
        << " threads (" << baseThreads << " before)";
    EXPECT_EQ(fetch(port, "127.0.0.5"), "HTTP/1.1 200 OK");
}

TEST(RemoteListenerChurn, IdleAndResetConnectionsLeaveNothingBehind) {
    auto queue = threadDispatcher().makeSerialQueue("ondrel.remote.test");
    RemoteListener listener(0, queue, "127.0.0.1");
    listener.onConnection = [](std::shared_ptr<RemoteListener::Link> link) { link->start(); };
    listener.start();
    const std::size_t baseDescriptors = openDescriptors();

    // 500 idle connections from one address: only its share is taken.
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) {
        const int fd = testkit::connectLoopback(listener.port(), "127.0.0.6", 0, true);
        if (fd >= 0) idle.push_back(fd);
    }
    // Some are served and never more than the share, while the backlog is worked through (how
    // many are open at once on a busy machine depends on when the backlog's sockets arrive:
    // the exact caps are the listener tests' own).
    int mostOpen = 0;
    testkit::waitUntil(
        [&] {
            mostOpen = std::max(mostOpen, listener.openConnectionsFrom("127.0.0.6"));
            return mostOpen >= RemoteListener::maxPerAddress;
        },
        RemoteListener::helloDeadlineSec + 10.0);
    EXPECT_GE(mostOpen, 1) << idle.size() << " connected, none served";
    EXPECT_LE(mostOpen, RemoteListener::maxPerAddress);
    EXPECT_LE(listener.openConnectionsFrom("127.0.0.6"), RemoteListener::maxPerAddress);
    // And they are let go at the hello deadline.
    EXPECT_TRUE(testkit::waitUntil([&] { return listener.openConnections() == 0; },
                                   RemoteListener::helloDeadlineSec + 5.0));
    for (int fd : idle) ::close(fd);

    for (int i = 0; i < 2000; ++i) {
        const std::string source = "127.0.2." + std::to_string(1 + i % 10);
        const int fd = testkit::connectLoopback(listener.port(), source.c_str());
        if (fd >= 0) resetClose(fd);
    }
    EXPECT_TRUE(testkit::waitUntil(
        [&] { return listener.openConnections() == 0 && openDescriptors() <= baseDescriptors; },
        10.0));
    // The churn may still sit in the listen backlog, each reset socket taking its place under
    // the caps for a moment as it is accepted and let go: the server must answer a new phone
    // once it has worked through them.
    bool served = false;
    for (int attempt = 0; attempt < 20 && !served; ++attempt) {
        const int fd = testkit::connectLoopback(listener.port(), "127.0.0.8");
        ASSERT_GE(fd, 0) << "the listener refused the connection outright";
        served =
            testkit::waitUntil([&] { return listener.openConnectionsFrom("127.0.0.8") == 1; }, 2.0);
        ::close(fd);
    }
    EXPECT_TRUE(served) << "no connection was served after the churn";
    listener.cancel();
}

}  // namespace
}  // namespace ondrel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PAGE_FOLDER\n", argv[0]);
        return 2;
    }
    ondrel::pageFolder = argv[1];
    return RUN_ALL_TESTS();
}
