// The TLS client connection against a real TLS server on loopback (OpenSSL in a thread of the
// test) presenting a self-signed certificate, as Cast devices do.
#include "platform/net/tls_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/dispatch/test_loop.h"
#include "support/test_certificate.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using testkit::waitUntil;
using State = TlsConnection::State;

// A listening socket on 127.0.0.1 with a system-chosen port.
int listenLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Serves one TLS client with the test certificate, then runs `session` on it.
class TlsServer {
  public:
    explicit TlsServer(std::function<void(SSL*)> session) {
        listener_ = listenLoopback(port_);
        thread_ = std::thread([this, session = std::move(session)] {
            const auto& certificate = testkit::testCertificate();
            SSL_CTX* context = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(context, certificate.certFile.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(context, certificate.keyFile.c_str(), SSL_FILETYPE_PEM);
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd >= 0) {
                SSL* ssl = SSL_new(context);
                SSL_set_fd(ssl, fd);
                if (SSL_accept(ssl) == 1) {
                    handshakes_++;
                    session(ssl);
                }
                SSL_free(ssl);
                ::close(fd);
            }
            SSL_CTX_free(context);
        });
    }
    ~TlsServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    int handshakes() const { return handshakes_; }

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

// The client side, driven on a virtual-time loop whose items run on the test thread.
struct Client {
    TestLoop loop;
    std::shared_ptr<Queue> queue = loop.makeSerialQueue("tls-test");
    std::shared_ptr<TlsConnection> connection;
    std::vector<std::pair<State, std::string>> states;
    std::string received;
    bool ended = false;
    std::optional<std::string> error;

    Client(uint16_t port, TlsOptions options) {
        connection = TlsConnection::to("127.0.0.1", port, options);
        connection->setStateHandler(
            [this](State state, const std::string& text) { states.emplace_back(state, text); });
        connection->start(queue);
    }
    // The connection's last events run while the loop is still there.
    ~Client() {
        connection->cancel();
        connection.reset();
        testkit::keepPumping(0.05, [this] { pump(); });
    }
    void pump() { loop.runUntilIdle(); }
    bool reached(State state) {
        for (const auto& s : states) {
            if (s.first == state) return true;
        }
        return false;
    }
    bool waitFor(State state, double seconds = 5.0) {
        return waitUntil([&] { return reached(state); }, seconds, [&] { pump(); });
    }
    void receiveAll() {
        connection->receive(65536, [this](std::string chunk, bool endOfStream,
                                          const std::optional<std::string>& e) {
            received += chunk;
            if (e) error = e;
            if (endOfStream) ended = true;
            if (!endOfStream && !e) receiveAll();
        });
    }
    std::string failure() {
        for (const auto& s : states) {
            if (s.first == State::failed) return s.second;
        }
        return {};
    }
};

TlsOptions acceptAny() {
    return TlsOptions{.verifyPeer = false, .connectTimeoutSec = 8, .tcp = {}};
}

TEST(TlsConnectionTest, TalksToASelfSignedPeerWhenTheCheckIsOff) {
    TlsServer server([](SSL* ssl) {
        char buffer[64];
        int total = 0;
        while (total < 10) {
            const int got = SSL_read(ssl, buffer + total, sizeof buffer - total);
            if (got <= 0) return;
            total += got;
        }
        SSL_write(ssl, buffer, total);  // echo
        SSL_write(ssl, "!", 1);
        SSL_shutdown(ssl);
    });
    Client client(server.port(), acceptAny());
    int completions = 0;
    // Sent before the handshake: it waits for it, in order.
    client.connection->send("hello", [&](const std::optional<std::string>& e) {
        EXPECT_FALSE(e);
        ++completions;
    });
    client.connection->send("world", [&](const std::optional<std::string>&) { ++completions; });
    client.receiveAll();
    ASSERT_TRUE(client.waitFor(State::ready)) << client.failure();
    ASSERT_TRUE(waitUntil([&] { return client.ended; }, 5.0, [&] { client.pump(); }));
    EXPECT_EQ(client.received, "helloworld!");
    EXPECT_FALSE(client.error);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(client.states.front().first, State::preparing);

    client.connection->cancel();
    EXPECT_TRUE(client.waitFor(State::cancelled));
    // A send after the end completes at once with an error.
    std::optional<std::string> late;
    client.connection->send("late", [&](const std::optional<std::string>& e) { late = e; });
    client.pump();
    EXPECT_TRUE(late);
}

TEST(TlsConnectionTest, RefusesASelfSignedPeerWhenTheCheckIsOn) {
    TlsServer server([](SSL*) {});
    TlsOptions options;
    options.connectTimeoutSec = 8;
    Client client(server.port(), options);
    ASSERT_TRUE(client.waitFor(State::failed));
    EXPECT_NE(client.failure().find("certificate verify failed"), std::string::npos)
        << client.failure();
    EXPECT_FALSE(client.reached(State::ready));
}

TEST(TlsConnectionTest, RefusedConnectionFailsWithTheSystemText) {
    uint16_t port = 0;
    const int fd = listenLoopback(port);
    ::close(fd);  // nothing listens there any more
    Client client(port, acceptAny());
    ASSERT_TRUE(client.waitFor(State::failed));
    EXPECT_EQ(client.failure(), "Connection refused");
}

TEST(TlsConnectionTest, GivesUpWhenTheHandshakeNeverCompletes) {
    uint16_t port = 0;
    const int listener = listenLoopback(port);  // accepted by the kernel, never answered
    Client client(port, acceptAny());
    client.pump();
    // Nothing can end it in real time but the virtual clock's time-out.
    EXPECT_FALSE(
        waitUntil([&] { return client.reached(State::failed); }, 0.2, [&] { client.pump(); }));
    client.loop.advance(7.9);
    EXPECT_FALSE(client.reached(State::failed));
    client.loop.advance(0.2);
    ASSERT_TRUE(client.reached(State::failed));
    EXPECT_EQ(client.failure(), "Connection timed out");
    ::close(listener);
}

TEST(TlsConnectionTest, PeerVanishingMidStreamEndsTheStream) {
    TlsServer server([](SSL* ssl) {
        SSL_write(ssl, "partial", 7);
        ::shutdown(SSL_get_fd(ssl), SHUT_RDWR);  // no close_notify
    });
    Client client(server.port(), acceptAny());
    client.receiveAll();
    ASSERT_TRUE(
        waitUntil([&] { return client.ended || client.error; }, 5.0, [&] { client.pump(); }));
    EXPECT_EQ(client.received, "partial");
}

}  // namespace
}  // namespace ondrel
