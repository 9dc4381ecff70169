// The WAV stream server over loopback sockets: its replies byte for byte, the one stream
// client, the capped backlog, artwork, ports, and whom it serves.
#include "core/cast/cast_stream_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/clock/clock.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using testkit::waitUntil;

constexpr const char* kStreamReply =
    "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n";
constexpr const char* kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

int connectTo(uint16_t port, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes, `want` bytes have come, or `seconds` pass.
std::string readFrom(int fd, size_t want = SIZE_MAX, double seconds = 3.0) {
    std::string data;
    char buffer[65536];
    waitUntil(
        [&] {
            pollfd p{fd, POLLIN, 0};
            while (data.size() < want && poll(&p, 1, 0) > 0) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) return true;
                data.append(buffer, static_cast<size_t>(got));
            }
            return data.size() >= want;
        },
        seconds);
    return data;
}

bool closedByPeer(int fd, double seconds = 3.0) {
    return waitUntil(
        [&] {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return false;
            char c;
            return ::recv(fd, &c, 1, MSG_PEEK) == 0;
        },
        seconds);
}

std::string request(uint16_t port, const std::string& text) {
    const int fd = connectTo(port);
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string reply = readFrom(fd);
    ::close(fd);
    return reply;
}

class CastStreamServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ONDREL_CAST_LISTEN_PORT");
        unsetenv("ONDREL_CAST_ADVERTISE_PORT");
        server->setAllowedPeer("127.0.0.1");
    }
    void TearDown() override {
        server->stop();
        unsetenv("ONDREL_CAST_LISTEN_PORT");
        unsetenv("ONDREL_CAST_ADVERTISE_PORT");
    }
    // Attaches a stream client and returns its socket, past the two headers.
    int attach() {
        const int served = server->clientsServed();
        const int fd = connectTo(server->port());
        const std::string get = "GET /stream.wav HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
        const size_t headBytes = std::string(kStreamReply).size() + 44;
        EXPECT_EQ(readFrom(fd, headBytes).size(), headBytes);
        EXPECT_TRUE(waitUntil([&] { return server->clientsServed() == served + 1; }, 3));
        return fd;
    }
    void writeBlock(size_t bytes = 1764) {
        std::vector<uint8_t> block(bytes, 0x11);
        server->write(block.data(), block.size());
    }

    std::shared_ptr<CastStreamServer> server = std::make_shared<CastStreamServer>();
};

TEST_F(CastStreamServerTest, WavHeaderDescribesAnEndless441kStream) {
    const std::string h = CastStreamServer::wavHeader();
    const std::string expected(
        "RIFF\xFF\xFF\xFF\xFFWAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0"
        "\x10\xB1\x02\0\x04\0\x10\0data\xFF\xFF\xFF\xFF",
        44);
    EXPECT_EQ(h, expected);
}

TEST_F(CastStreamServerTest, AnswersEachRequestAsItShould) {
    server->start();
    const uint16_t port = server->port();
    struct Case {
        const char* name;
        std::string request;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"HEAD of the stream: the reply header only", "HEAD /stream.wav HTTP/1.1\r\n\r\n",
         kStreamReply},
        {"other path", "GET /index.html HTTP/1.1\r\n\r\n", kNotFound},
        {"path differing in case", "GET /Stream.wav HTTP/1.1\r\n\r\n", kNotFound},
        {"art without artwork", "GET /art HTTP/1.1\r\n\r\n", kNotFound},
        {"a one-word request line", "GET\r\n\r\n", ""},
        {"an empty request", "\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(request(port, c.request), c.reply);
    }
    EXPECT_EQ(server->clientsServed(), 0);  // HEAD attached no client

    // A query and another method are still the stream.
    for (const char* line : {"GET /stream.wav?cache=1 HTTP/1.1", "POST /stream.wav HTTP/1.1"}) {
        SCOPED_TRACE(line);
        const int fd = connectTo(port);
        const std::string text = std::string(line) + "\r\n\r\n";
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        const std::string head = readFrom(fd, std::string(kStreamReply).size() + 44);
        EXPECT_EQ(head, kStreamReply + CastStreamServer::wavHeader());
        ::close(fd);
    }
    EXPECT_EQ(server->clientsServed(), 2);
}

TEST_F(CastStreamServerTest, TheNewestStreamClientReplacesTheOldOne) {
    server->start();
    int fetched = 0;
    server->onStreamClient = [&] { ++fetched; };
    EXPECT_FALSE(server->clientStart());
    writeBlock();  // no client yet: dropped, and no start
    EXPECT_FALSE(server->clientStart());

    const int first = attach();
    writeBlock();
    ASSERT_TRUE(server->clientStart());
    EXPECT_EQ(readFrom(first, 1764).size(), 1764u);

    const int second = attach();
    EXPECT_EQ(server->clientsServed(), 2);
    EXPECT_TRUE(closedByPeer(first));
    EXPECT_FALSE(server->clientStart());  // cleared for the new client
    EXPECT_EQ(server->backlogBytes(), 0u);
    writeBlock();
    EXPECT_EQ(readFrom(second, 1764).size(), 1764u);
    EXPECT_EQ(fetched, 2);

    // A client that goes away is dropped at a later write, silently.
    ::close(second);
    EXPECT_TRUE(waitUntil(
        [&] {
            writeBlock();
            return !server->clientStart();
        },
        3));
    ::close(first);
}

TEST_F(CastStreamServerTest, BacklogKeepsTheLatestTwoSecondsInWholeFrames) {
    EXPECT_EQ(CastStreamServer::trimFor(352'800), 0u);
    EXPECT_EQ(CastStreamServer::trimFor(354'564), 1'768u);  // 352,796 left
    EXPECT_EQ(CastStreamServer::trimFor(352'801), 4u);
    EXPECT_EQ(CastStreamServer::trimFor(352'804), 8u);
    EXPECT_EQ(CastStreamServer::trimFor(352'807), 8u);

    ManualClock clock(500.0);
    setClock(&clock);
    server->start();
    const int fd = attach();  // never reads from here on
    writeBlock();
    ASSERT_TRUE(server->clientStart());
    const double start = *server->clientStart();
    EXPECT_NEAR(start, 500.0, 1e-9);
    // Fill the socket, then the backlog up to its cap, until writes only drop: after the first
    // drop the kernel may still take some (a loopback peer's receive buffer grows by itself),
    // and what it takes leaves the backlog short of the cap.
    int droppingWrites = 0;
    for (int i = 0; i < 20'000 && droppingWrites < 10; ++i) {
        const auto droppedBefore = server->droppedBytes();
        writeBlock();
        EXPECT_LE(server->backlogBytes(), CastStreamServer::backlogCapBytes);
        droppingWrites = server->droppedBytes() > droppedBefore ? droppingWrites + 1 : 0;
    }
    ASSERT_EQ(droppingWrites, 10);
    EXPECT_LE(server->backlogBytes(), CastStreamServer::backlogCapBytes);
    EXPECT_GE(server->backlogBytes(), CastStreamServer::backlogCapBytes - 4);
    // The start moved forward by exactly the audio dropped.
    EXPECT_NEAR(*server->clientStart(),
                start + static_cast<double>(server->droppedBytes()) / 176'400.0, 1e-9);
    ::close(fd);
    server->stop();
    setClock(nullptr);
}

TEST_F(CastStreamServerTest, ServesTheArtworkTheOwnerSetAndNoOther) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ondrel-cast-art";
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "Cover.PNG").string();
    const std::string jpg = (dir / "cover.jpg").string();
    const std::string plain = (dir / "cover").string();
    std::ofstream(png, std::ios::binary) << "PNGDATA";
    std::ofstream(jpg, std::ios::binary) << "JPEGDATA!";
    std::ofstream(plain, std::ios::binary) << "X";
    server->start();
    const uint16_t port = server->port();
    const auto head = [](const char* type, size_t length) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
               "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    };
    server->setArtwork(png);
    EXPECT_EQ(request(port, "GET /art HTTP/1.1\r\n\r\n"), head("image/png", 7) + "PNGDATA");
    server->setArtwork(jpg);
    // The query only makes URLs differ: the path it names is never opened.
    EXPECT_EQ(request(port, "GET /art?f=%2Fetc%2Fpasswd HTTP/1.1\r\n\r\n"),
              head("image/jpeg", 9) + "JPEGDATA!");
    EXPECT_EQ(request(port, "HEAD /art HTTP/1.1\r\n\r\n"), head("image/jpeg", 9));
    server->setArtwork(plain);
    EXPECT_EQ(request(port, "GET /art HTTP/1.1\r\n\r\n"), head("image/jpeg", 1) + "X");
    server->setArtwork((dir / "missing.png").string());
    EXPECT_EQ(request(port, "GET /art HTTP/1.1\r\n\r\n"), kNotFound);
    server->setArtwork(dir.string());  // a folder is not an image
    EXPECT_EQ(request(port, "GET /art HTTP/1.1\r\n\r\n"), kNotFound);
    std::filesystem::remove_all(dir);
}

TEST_F(CastStreamServerTest, ServesOnlyTheAllowedPeerAndCapsItsRequests) {
    server->start();
    const uint16_t port = server->port();
    const std::string get = "GET /stream.wav HTTP/1.1\r\n\r\n";

    auto other = std::make_shared<CastStreamServer>();
    other->start();  // no peer allowed yet: nobody is served
    EXPECT_EQ(request(other->port(), get), "");
    ASSERT_TRUE(other->setAllowedPeer("127.0.0.2"));
    EXPECT_FALSE(other->setAllowedPeer("not an address"));
    EXPECT_EQ(request(other->port(), get), "");  // from 127.0.0.1
    const int fromAllowed = connectTo(other->port(), "127.0.0.2");
    ASSERT_GE(fromAllowed, 0);
    ::send(fromAllowed, get.data(), get.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(readFrom(fromAllowed, std::string(kStreamReply).size()).starts_with(kStreamReply));
    // The server takes the client as its stream's after the reply's head is sent: a stop
    // before then would turn it away.
    EXPECT_TRUE(waitUntil([&] { return other->clientsServed() == 1; }, 3));
    ::close(fromAllowed);
    other->stop();

    // Requests that never finish their head hold their threads; one more is answered 503.
    std::vector<int> idle;
    for (int i = 0; i < CastStreamServer::maxRequestThreads; ++i) idle.push_back(connectTo(port));
    testkit::keepPumping(0.2, {});
    const int extra = connectTo(port);
    EXPECT_TRUE(readFrom(extra).starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_TRUE(closedByPeer(extra, 2));
    ::close(extra);
    for (int fd : idle) ::close(fd);
    // Once they are gone the server answers again.
    EXPECT_TRUE(
        waitUntil([&] { return request(port, "GET /x HTTP/1.1\r\n\r\n") == kNotFound; }, 3));
}

TEST_F(CastStreamServerTest, PortsFromTheEnvironment) {
    // A listening port in use elsewhere.
    auto holder = std::make_shared<CastStreamServer>();
    holder->start();
    setenv("ONDREL_CAST_LISTEN_PORT", std::to_string(holder->port()).c_str(), 1);
    try {
        server->start();
        FAIL() << "bound a port in use";
    } catch (const CastStreamServer::ServerError& error) {
        EXPECT_STREQ(error.what(), "bind/listen: 98");
        EXPECT_EQ(error.describe(), "socket(\"bind/listen: 98\")");
    }
    holder->stop();

    for (const char* value : {"letters", "70000", "", "-1", "12a"}) {
        SCOPED_TRACE(value);
        setenv("ONDREL_CAST_LISTEN_PORT", value, 1);
        auto s = std::make_shared<CastStreamServer>();
        s->start();
        EXPECT_NE(s->port(), 0);
        EXPECT_EQ(s->advertisedPort(), s->port());
        s->stop();
    }
    unsetenv("ONDREL_CAST_LISTEN_PORT");
    server->start();
    for (const auto& [value, expected] : std::vector<std::pair<const char*, int>>{
             {"8123", 8123}, {"+8123", 8123}, {"0", 0}, {"65536", -1}, {"", -1}, {"8x", -1}}) {
        SCOPED_TRACE(value);
        setenv("ONDREL_CAST_ADVERTISE_PORT", value, 1);
        EXPECT_EQ(server->advertisedPort(), expected < 0 ? server->port() : expected);
    }
}

TEST_F(CastStreamServerTest, StopsAndStartsAgain) {
    server->start();
    const int fd = attach();
    server->stop();
    EXPECT_TRUE(closedByPeer(fd));
    writeBlock();
    EXPECT_FALSE(server->clientStart());
    ::close(fd);
    server->start();
    EXPECT_EQ(request(server->port(), "GET /x HTTP/1.1\r\n\r\n"), kNotFound);
}

}  // namespace
}  // namespace ondrel
