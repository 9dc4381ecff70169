#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/dispatch/main_loop.h"
#include "platform/net/socket_server.h"
#include "platform/net/tcp_connection.h"
#include "platform/net/tcp_listener.h"

namespace ondrel {
namespace {

using State = TcpConnection::State;

// Everything one connection reports, guarded for the test thread to wait on.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<State> states;
    std::string error;
    std::string received;
    bool endOfStream = false;
    std::vector<std::shared_ptr<TcpConnection>> accepted;

    template <class Predicate>
    bool waitUntil(Predicate predicate, double seconds = 10) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return predicate(); });
    }
    // Notifies under the lock, so a waiter that returns and destroys the recorder never
    // races the notification.
    void update(const std::function<void()>& change) {
        std::lock_guard lock(mutex);
        change();
        changed.notify_all();
    }
    bool has(State state) { return std::find(states.begin(), states.end(), state) != states.end(); }
};

void watch(const std::shared_ptr<TcpConnection>& connection, Recorder& recorder) {
    connection->setStateHandler([&recorder](State state, const std::string& error) {
        recorder.update([&] {
            recorder.states.push_back(state);
            if (!error.empty()) recorder.error = error;
        });
    });
}

// Keeps receiving into the recorder until the end of the stream or an error.
void readAll(const std::weak_ptr<TcpConnection>& weak, Recorder& recorder) {
    auto connection = weak.lock();
    if (!connection) return;
    connection->receive(65536, [weak, &recorder](std::string chunk, bool end,
                                                 const std::optional<std::string>& error) {
        recorder.update([&] {
            recorder.received += chunk;
            if (end) recorder.endOfStream = true;
        });
        if (!end && !error) readAll(weak, recorder);
    });
}

size_t openDescriptors() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

class TcpTest : public ::testing::Test {
  protected:
    std::shared_ptr<Queue> queue = threadDispatcher().makeSerialQueue("test.net");
    Recorder server;
    Recorder client;
    std::unique_ptr<TcpListener> listener;

    // Silences every connection and waits for the queue to finish what it runs, so no
    // handler touches a recorder after the test.
    void TearDown() override {
        listener.reset();
        std::vector<std::shared_ptr<TcpConnection>> accepted;
        server.update([&] { accepted.swap(server.accepted); });
        accepted.clear();
        Recorder drained;
        queue->async([&] { drained.update([&] { drained.endOfStream = true; }); });
        drained.waitUntil([&] { return drained.endOfStream; });
    }

    void listen() {
        listener = std::make_unique<TcpListener>(0, TcpOptions{}, "127.0.0.1");
        listener->setNewConnectionHandler([this](std::shared_ptr<TcpConnection> connection) {
            watch(connection, server);
            connection->start(queue);
            readAll(connection, server);
            server.update([&] { server.accepted.push_back(connection); });
        });
        listener->start(queue);
    }
    // A peer that accepts and never reads.
    void listenWithoutReading() {
        listener = std::make_unique<TcpListener>(0, TcpOptions{}, "127.0.0.1");
        listener->setNewConnectionHandler([this](std::shared_ptr<TcpConnection> connection) {
            connection->start(queue);
            server.update([&] { server.accepted.push_back(connection); });
        });
        listener->start(queue);
    }
    std::shared_ptr<TcpConnection> connect() {
        auto connection = TcpConnection::to("127.0.0.1", listener->port());
        watch(connection, client);
        connection->start(queue);
        readAll(connection, client);
        return connection;
    }
};

TEST_F(TcpTest, ExchangesBytesInOrder) {
    listen();
    EXPECT_GT(listener->port(), 0);
    auto connection = connect();
    ASSERT_TRUE(client.waitUntil([&] { return client.has(State::ready); }));
    EXPECT_EQ(client.states.front(), State::preparing);
    EXPECT_EQ(connection->remoteEndpoint(), "127.0.0.1:" + std::to_string(listener->port()));
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        connection->send(line);
        expected += line;
    }
    ASSERT_TRUE(server.waitUntil([&] { return server.received.size() >= expected.size(); }));
    EXPECT_EQ(server.received, expected);
    ASSERT_TRUE(server.waitUntil([&] { return !server.accepted.empty(); }));
    std::optional<std::string> completion = std::string("not called");
    server.accepted[0]->send("pong", [&](const std::optional<std::string>& error) {
        server.update([&] { completion = error; });
    });
    ASSERT_TRUE(client.waitUntil([&] { return client.received == "pong"; }));
    ASSERT_TRUE(
        server.waitUntil([&] { return completion != std::optional<std::string>("not called"); }));
    EXPECT_EQ(completion, std::nullopt);
}

TEST_F(TcpTest, CancelDeliversQueuedBytesThenEndOfStream) {
    listen();
    auto connection = connect();
    ASSERT_TRUE(server.waitUntil([&] { return !server.accepted.empty(); }));
    // More than the sockets' buffers take at once, so the cancel has to wait for the peer.
    const std::string big(2'000'000, 'q');
    connection->send(big);
    connection->cancel();
    ASSERT_TRUE(server.waitUntil([&] { return server.endOfStream; }));
    EXPECT_EQ(server.received, big);
    ASSERT_TRUE(client.waitUntil([&] { return client.has(State::cancelled); }));
    EXPECT_EQ(client.states.back(), State::cancelled);
    connection->cancel();  // idempotent
    std::optional<std::string> late;
    connection->send("late", [&](const std::optional<std::string>& error) {
        client.update([&] { late = error; });
    });
    ASSERT_TRUE(client.waitUntil([&] { return late.has_value(); }));
}

TEST_F(TcpTest, DestroyingAConnectionClosesItsSocket) {
    listen();
    const size_t before = openDescriptors();
    {
        auto connection = connect();
        ASSERT_TRUE(server.waitUntil([&] { return !server.accepted.empty(); }));
        ASSERT_TRUE(client.waitUntil([&] { return client.has(State::ready); }));
        connection->send("x");
        ASSERT_TRUE(server.waitUntil([&] { return server.received == "x"; }));
        client.update([&] { client.states.clear(); });
    }  // released without cancel
    ASSERT_TRUE(server.waitUntil([&] { return server.endOfStream; }))
        << "the peer was left half-open";
    // No handler runs after destruction.
    EXPECT_FALSE(client.waitUntil([&] { return !client.states.empty(); }, 0.2));
    server.update([&] { server.accepted.clear(); });
    ASSERT_TRUE(server.waitUntil([&] { return openDescriptors() <= before; }, 5))
        << "a descriptor leaked";
}

TEST_F(TcpTest, ConnectingToNothingFails) {
    uint16_t port;
    {
        TcpListener probe(0, TcpOptions{}, "127.0.0.1");
        port = probe.port();
    }  // closed again: nothing listens there now
    auto connection = TcpConnection::to("127.0.0.1", port);
    watch(connection, client);
    connection->start(queue);
    ASSERT_TRUE(client.waitUntil([&] { return client.has(State::failed); }));
    EXPECT_FALSE(client.error.empty());
    connection->cancel();
    ASSERT_TRUE(client.waitUntil([&] { return client.has(State::cancelled); }));
    Recorder other;
    auto unknown = TcpConnection::to("no-such-host.invalid", 80);
    watch(unknown, other);
    unknown->start(queue);
    ASSERT_TRUE(other.waitUntil([&] { return other.has(State::failed); }));
}

TEST_F(TcpTest, AStalledPeerFailsTheConnectionInsteadOfGrowingMemory) {
    listenWithoutReading();
    auto connection = connect();
    ASSERT_TRUE(client.waitUntil([&] { return client.has(State::ready); }));
    const std::string chunk(1 << 20, 's');
    for (int i = 0; i < 200 && !client.waitUntil([&] { return client.has(State::failed); }, 0.001);
         ++i) {
        connection->send(chunk);
    }
    ASSERT_TRUE(client.waitUntil([&] { return client.has(State::failed); }));
    EXPECT_EQ(client.error, "the peer does not read what is sent");
}

TEST_F(TcpTest, ACancelTowardsAPeerThatDoesNotReadStillEnds) {
    listenWithoutReading();
    auto connection = connect();
    ASSERT_TRUE(client.waitUntil([&] { return client.has(State::ready); }));
    connection->send(std::string(16 << 20, 's'));
    connection->cancel();
    ASSERT_TRUE(client.waitUntil([&] { return client.has(State::cancelled); }));
}

TEST_F(TcpTest, ListenerRefusesATakenPortAndStopsOnCancel) {
    listen();
    EXPECT_THROW(TcpListener(listener->port(), TcpOptions{}, "127.0.0.1"), NetError);
    Recorder states;
    TcpListener other(0, TcpOptions{}, "127.0.0.1");
    other.setStateHandler([&](TcpListener::State state, const std::string&) {
        states.update([&] {
            states.states.push_back(state == TcpListener::State::ready ? State::ready
                                                                       : State::cancelled);
        });
    });
    other.start(queue);
    ASSERT_TRUE(states.waitUntil([&] { return states.has(State::ready); }));
    other.cancel();
    ASSERT_TRUE(states.waitUntil([&] { return states.has(State::cancelled); }));
    Recorder late;
    auto refused = TcpConnection::to("127.0.0.1", other.port());
    watch(refused, late);
    refused->start(queue);
    ASSERT_TRUE(late.waitUntil([&] { return late.has(State::failed); }));
}

TEST_F(TcpTest, ListensOnEveryAddressByDefault) {
    Recorder accepted;
    Recorder v6States;
    TcpListener any(0);
    any.setNewConnectionHandler([&](std::shared_ptr<TcpConnection> connection) {
        accepted.update([&] { accepted.accepted.push_back(connection); });
    });
    any.start(queue);
    auto v4 = TcpConnection::to("127.0.0.1", any.port());
    v4->start(queue);
    ASSERT_TRUE(accepted.waitUntil([&] { return accepted.accepted.size() == 1; }));
    auto v6 = TcpConnection::to("::1", any.port());
    watch(v6, v6States);
    v6->start(queue);
    // Machines without IPv6 loopback still pass on IPv4.
    ASSERT_TRUE(v6States.waitUntil(
        [&] { return v6States.has(State::ready) || v6States.has(State::failed); }));
    if (v6States.has(State::ready)) {
        ASSERT_TRUE(accepted.waitUntil([&] { return accepted.accepted.size() == 2; }));
    }
}

// Two free ports in a row below the system's range for ports of its choosing: outgoing
// connections and servers on port 0 (the tests running beside this one among them) take theirs
// from that range, so a port taken from it can be gone again a moment later.
uint16_t freePortPair(const SocketServer::Options& options) {
    unsigned low = 32768;  // the range's first port, the kernel's default
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%u", &low) != 1) low = 32768;
        std::fclose(range);
    }
    for (unsigned first = low > 3000 ? low - 3000 : 1024; first + 1 < low; first += 2) {
        const auto a = SocketServer::open("127.0.0.1", static_cast<uint16_t>(first), options);
        const auto b = SocketServer::open("127.0.0.1", static_cast<uint16_t>(first + 1), options);
        if (a.server && b.server) return static_cast<uint16_t>(first);
    }
    return 0;
}

// A server keeps to its own ports, so that a firewall rule for them holds: the first free one
// of its range, and a port of the system's choosing only when every one is taken.
TEST(SocketServerPorts, TheFirstFreeOfItsPortsElseAnyPort) {
    const SocketServer::Options options;
    const uint16_t first = freePortPair(options);
    ASSERT_NE(first, 0) << "no two free ports in a row below the system's range";
    const auto a = SocketServer::openPreferring("127.0.0.1", first, 2, options);
    ASSERT_TRUE(a.server) << a.failure;
    EXPECT_EQ(a.server->port(), first);
    const auto b = SocketServer::openPreferring("127.0.0.1", first, 2, options);
    ASSERT_TRUE(b.server) << b.failure;
    EXPECT_EQ(b.server->port(), first + 1);
    const auto c = SocketServer::openPreferring("127.0.0.1", first, 2, options);
    ASSERT_TRUE(c.server) << c.failure;
    EXPECT_NE(c.server->port(), 0);
    EXPECT_NE(c.server->port(), first);
    EXPECT_NE(c.server->port(), first + 1);
    // Other failures are told, not papered over with another port.
    EXPECT_EQ(SocketServer::openPreferring("192.0.2.1", first, 2, options).failure,
              "bind/listen: " + std::to_string(EADDRNOTAVAIL));
}

// Connects to the loopback port and returns 0, or the errno of the refusal.
int connectError(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// A stopped server refuses new peers at once, however long its accept thread sleeps: a server
// restarted on its port, or a test that asks for the port back, finds it free.
TEST(SocketServerStop, RefusesNewPeersAtOnce) {
    SocketServer::Options options;
    options.acceptPollMs = 60'000;
    auto opened = SocketServer::open("127.0.0.1", 0, options);
    ASSERT_TRUE(opened.server) << opened.failure;
    SocketServer& server = *opened.server;
    ASSERT_TRUE(server.start([](const std::string&) { return true; }, [](AcceptedSocket) {}));
    EXPECT_EQ(connectError(server.port()), 0);
    server.stop();
    EXPECT_EQ(connectError(server.port()), ECONNREFUSED);
}

}  // namespace
}  // namespace ondrel
