// The computer's listener for phones against raw loopback clients: its caps on connections
// in total and per address, and its deadline for a phone's hello.
#include "remotekit/remote/remote_listener.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/webio/loopback_client.h"
#include "platform/dispatch/test_loop.h"
#include "remotekit/remote/line_codec.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using Link = RemoteListener::Link;

// Whether the computer closed the client's socket (what it sent, if anything, is read off).
bool closedByComputer(int fd, double seconds = 5.0) {
    return testkit::waitUntil(
        [&] {
            pollfd watch{fd, POLLIN, 0};
            if (::poll(&watch, 1, 10) <= 0) return false;
            char buffer[4096];
            return ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
        },
        seconds);
}

class RemoteListenerTest : public ::testing::Test {
  protected:
    TestLoop loop;
    std::shared_ptr<Queue> queue = loop.makeSerialQueue("ondrel.remote");
    RemoteListener listener{0, queue, "127.0.0.1"};
    std::vector<std::shared_ptr<Link>> links;
    std::vector<int> messages;  // per link
    std::vector<int> clients;

    void SetUp() override {
        listener.onConnection = [this](std::shared_ptr<Link> link) {
            const std::size_t index = links.size();
            messages.push_back(0);
            link->onMessage = [this, index](PhoneMessage) { ++messages[index]; };
            link->start();
            links.push_back(std::move(link));
        };
        listener.start();
    }
    void TearDown() override {
        for (int fd : clients) ::close(fd);
    }

    int connectFrom(const std::string& source) {
        const int fd = testkit::connectLoopback(listener.port(), source.c_str());
        EXPECT_GE(fd, 0) << source;
        clients.push_back(fd);
        return fd;
    }
    // Connects and waits until the computer has the connection.
    int admittedFrom(const std::string& source) {
        const std::size_t before = links.size();
        const int fd = connectFrom(source);
        EXPECT_TRUE(testkit::waitUntil(loop, [&] { return links.size() > before; })) << source;
        return fd;
    }
};

TEST_F(RemoteListenerTest, CapsConnectionsPerAddressAndInAll) {
    for (int i = 0; i < RemoteListener::maxPerAddress; ++i) admittedFrom("127.0.0.2");
    const int overShare = connectFrom("127.0.0.2");
    EXPECT_TRUE(closedByComputer(overShare));
    admittedFrom("127.0.0.3");  // another address is still let in
    EXPECT_EQ(listener.openConnectionsFrom("127.0.0.2"), RemoteListener::maxPerAddress);

    for (int a = 4; static_cast<int>(links.size()) < RemoteListener::maxConnections; ++a) {
        const std::string source = "127.0.0." + std::to_string(a);
        for (int i = 0; i < RemoteListener::maxPerAddress &&
                        static_cast<int>(links.size()) < RemoteListener::maxConnections;
             ++i) {
            admittedFrom(source);
        }
    }
    EXPECT_TRUE(closedByComputer(connectFrom("127.0.0.99")));
    EXPECT_EQ(listener.openConnections(), RemoteListener::maxConnections);

    // Every place comes back once the phones go.
    for (int fd : clients) ::close(fd);
    clients.clear();
    EXPECT_TRUE(testkit::waitUntil(loop, [&] { return listener.openConnections() == 0; }));
    admittedFrom("127.0.0.2");
}

TEST_F(RemoteListenerTest, AConnectionWithoutACompleteHelloIsClosedAtTheDeadline) {
    const std::string hello = LineCodec::encode(
        PhoneMessage(PhoneMessage::Hello{.phoneID = "P1",
                                         .phoneName = "Ana",
                                         .nonce = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                                         .version = 3}));
    ASSERT_TRUE(hello.ends_with("\n"));
    const std::string ping = LineCodec::encode(PhoneMessage(PhoneMessage::Ping{.id = 1}));

    const int silent = admittedFrom("127.0.0.2");
    const int partial = admittedFrom("127.0.0.3");  // the hello without its newline
    const int chatty = admittedFrom("127.0.0.4");   // talks, but never says hello
    const int greeted = admittedFrom("127.0.0.5");
    ASSERT_TRUE(testkit::sendText(partial, hello.substr(0, hello.size() - 1)));
    ASSERT_TRUE(testkit::sendText(chatty, ping));
    ASSERT_TRUE(testkit::sendText(greeted, hello));
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return messages[2] == 1 && messages[3] == 1; }));

    loop.advance(RemoteListener::helloDeadlineSec - 0.1);
    EXPECT_EQ(listener.openConnections(), 4);
    loop.advance(0.2);
    for (int fd : {silent, partial, chatty}) EXPECT_TRUE(closedByComputer(fd));
    EXPECT_TRUE(testkit::waitUntil(loop, [&] { return listener.openConnections() == 1; }));
    EXPECT_FALSE(closedByComputer(greeted, 0.2));
}

}  // namespace
}  // namespace ondrel
