#include "core/webio/http_request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/clock/host_clock.h"

namespace ondrel {
namespace {

using Query = std::map<std::string, std::string>;

TEST(HTTPRequestParse, ReadsTheRequestLineTargetAndHeaders) {
    const auto request = HTTPRequest::parse(
        "GET /sendspin HTTP/1.1\r\nUpgrade: WebSocket\r\nSec-WebSocket-Key: k\r\nHost: h");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, "/sendspin");
    EXPECT_TRUE(request->query.empty());
    EXPECT_EQ(request->headers,
              (Query{{"upgrade", "WebSocket"}, {"sec-websocket-key", "k"}, {"host", "h"}}));
    EXPECT_TRUE(request->isWebSocketUpgrade());
}

TEST(HTTPRequestParse, SplitsTargetsAndQueries) {
    struct Case {
        const char* line;
        const char* path;
        Query query;
    };
    const std::vector<Case> cases = {
        {"GET /join?host=1.2.3.4&name=A%20B&flag&=x",
         "/join",
         {{"host", "1.2.3.4"}, {"name", "A B"}, {"flag", ""}}},
        {"GET ?a=1", "a=1", {}},
        {"GET /x?", "/x", {}},
        {"GET /x??a", "/x", {{"?a", ""}}},
        {"GET /x?a=1&a=2&&b=%zz&c=%FF&d=a+b",
         "/x",
         {{"a", "2"}, {"b", "%zz"}, {"c", "%FF"}, {"d", "a+b"}}},
        {"GET    /spaced    HTTP/1.1", "/spaced", {}},
        {"POST /only", "/only", {}},
    };
    for (const auto& c : cases) {
        const auto request = HTTPRequest::parse(c.line);
        ASSERT_TRUE(request) << c.line;
        EXPECT_EQ(request->path, c.path) << c.line;
        EXPECT_EQ(request->query, c.query) << c.line;
    }
    EXPECT_FALSE(HTTPRequest::parse("GET"));
    EXPECT_FALSE(HTTPRequest::parse(""));
    EXPECT_FALSE(HTTPRequest::parse("\r\nHost: x"));
}

TEST(HTTPRequestParse, KeepsHeaderNamesAsSentButLowerCased) {
    const auto request = HTTPRequest::parse(
        "GET / HTTP/1.1\r\nName : \t value \t\r\nno colon here\r\nA: 1\r\na: "
        "2\r\nX:\xC2\xA0y\xC2\xA0\nZ: z");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->headers, (Query{{"name ", "value"}, {"a", "2"}, {"x", "y\xC2\xA0\nZ: z"}}));
    EXPECT_FALSE(request->isWebSocketUpgrade());
    const auto noKey = HTTPRequest::parse("GET / HTTP/1.1\r\nUpgrade: websocket");
    EXPECT_FALSE(noKey->isWebSocketUpgrade());
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(HTTPResponse, WritesStatusAndUpgradeHeads) {
    const std::vector<uint8_t> body = {'{', '}'};
    EXPECT_EQ(text(HTTPResponse::status(200, "OK", std::string("application/json"), body)),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(text(HTTPResponse::status(404, "Not Found", std::nullopt)),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(text(HTTPResponse::upgrade("dGhlIHNhbXBsZSBub25jZQ==")),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

// One socket pair per case: the test writes the client's side, read() serves the other.
class HTTPRequestRead : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        server_ = AcceptedSocket(fds_[0], "");
    }
    void TearDown() override {
        if (fds_[1] >= 0) close(fds_[1]);
    }
    void clientWrites(const std::string& bytes) {
        ASSERT_EQ(send(fds_[1], bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    std::string clientReads() {
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.append(buffer, n);
        return got;
    }
    AcceptedSocket& server() { return server_; }
    int fds_[2] = {-1, -1};
    AcceptedSocket server_;
};

TEST_F(HTTPRequestRead, ReturnsTheHeadAndTheBytesAfterIt) {
    // Long enough to need several reads.
    std::string head = "GET /sendspin HTTP/1.1\r\n";
    for (int i = 0; i < 300; ++i) head += "X-Filler-" + std::to_string(i) + ": abcdefghij\r\n";
    head += "Upgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n";
    const std::string after("\x81\x02hi\x00\xFF", 6);
    clientWrites(head + after);
    const auto got = HTTPRequest::read(server(), 1.0, 1.0);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->first.isWebSocketUpgrade());
    EXPECT_EQ(text(got->second), after);
    EXPECT_EQ(clientReads(), "");
}

TEST_F(HTTPRequestRead, AnswersMalformedAndOversizedHeads) {
    struct Case {
        std::string bytes;
        std::string response;  // the status line, or empty for none
    };
    const std::string blankAt16385 =
        "GET / HTTP/1.1\r\nX: " + std::string(16385 - 4 - 19, 'a') + "\r\n\r\n";
    ASSERT_EQ(blankAt16385.size(), 16385u);
    const std::vector<Case> cases = {
        {"NOTHING\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {std::string(16385, 'a'), "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {blankAt16385, ""},
    };
    for (const auto& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::thread writer(
            [&] { (void)send(pair[1], c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL); });
        AcceptedSocket server(pair[0], "");
        const auto got = HTTPRequest::read(server, 2.0, 2.0);
        writer.join();
        std::string answer(256, '\0');
        const ssize_t n = recv(pair[1], answer.data(), answer.size(), MSG_DONTWAIT);
        answer.resize(n > 0 ? n : 0);
        if (c.response.empty()) {
            EXPECT_TRUE(got);
            EXPECT_EQ(answer, "");
        } else {
            EXPECT_FALSE(got);
            EXPECT_TRUE(answer.starts_with(c.response)) << answer;
            EXPECT_NE(answer.find("Content-Length: 0\r\n"), std::string::npos);
            EXPECT_EQ(answer.find("Content-Type"), std::string::npos);
        }
        close(pair[1]);
    }
}

TEST_F(HTTPRequestRead, GivesUpSilentlyOnASlowOrVanishedClient) {
    clientWrites("GET / HTTP/1.1\r\nHost");
    const uint64_t start = monotonicTicks();
    EXPECT_FALSE(HTTPRequest::read(server(), 0.05, 0.05));
    const double waited = static_cast<double>(monotonicTicks() - start) * 1e-9;
    EXPECT_GE(waited, 0.045);
    EXPECT_LT(waited, 1.0);
    EXPECT_EQ(clientReads(), "");

    clientWrites("GET / HT");
    close(fds_[1]);
    fds_[1] = -1;
    EXPECT_FALSE(HTTPRequest::read(server(), 1.0, 1.0));
}

TEST_F(HTTPRequestRead, ASocketThatSaysNothingIsLetGoSoonerThanOneThatStarted) {
    struct Case {
        std::string sent;
        double atLeastSec, belowSec;
    };
    // The head may take 1.5 s in all, but its first byte must come within 0.1 s.
    const std::vector<Case> cases = {{"", 0.09, 0.6}, {"G", 1.45, 3.0}};
    for (const auto& c : cases) {
        if (!c.sent.empty()) clientWrites(c.sent);
        const uint64_t start = monotonicTicks();
        EXPECT_FALSE(HTTPRequest::read(server(), 1.5, 0.1));
        const double waited = static_cast<double>(monotonicTicks() - start) * 1e-9;
        EXPECT_GE(waited, c.atLeastSec) << "sent: " << c.sent;
        EXPECT_LT(waited, c.belowSec) << "sent: " << c.sent;
    }
}

TEST(HTTPResponseWriteAll, ReportsABrokenPeerWithoutASignal) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    AcceptedSocket server(pair[0], "");
    const std::vector<uint8_t> bytes(10, 1);
    EXPECT_FALSE(HTTPResponse::writeAll(server, bytes));  // EPIPE, and the process lives on
    EXPECT_TRUE(HTTPResponse::writeAll(server, {}));
}

}  // namespace
}  // namespace ondrel
