#pragma once
// Plain TCP clients on the loopback interface for server tests: connect (from a chosen
// loopback source address), send a request head, read the response head.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/clock/host_clock.h"
#include "support/wait.h"

namespace ondrel::testkit {

// A flood uses `nonBlocking`: the connect goes on in the background, so a full accept queue
// (whose dropped SYNs are retried after a second) does not hold the test up.
inline int connectLoopback(uint16_t port, const char* source = nullptr, int receiveBuffer = 0,
                           bool nonBlocking = false) {
    const int fd =
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (source) {
        // The port is chosen at connect time, against the whole address pair: thousands of
        // short connections from one address then never meet a leftover of an earlier one.
        const int one = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        !(nonBlocking && errno == EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendText(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads byte by byte up to the blank line (so nothing after the head is taken), or until the
// server closes or `timeoutSec` passes. `closed` tells whether the server closed first.
inline std::string readHead(int fd, bool* closed = nullptr, double timeoutSec = 5.0) {
    std::string head;
    const uint64_t end = monotonicTicks() + static_cast<uint64_t>(timeoutSec * 1e9);
    if (closed) *closed = false;
    while (!head.ends_with("\r\n\r\n")) {
        const uint64_t now = monotonicTicks();
        if (now >= end) break;
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>((end - now) / 1'000'000 + 1)) <= 0) continue;
        char c;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        head.push_back(c);
    }
    return head;
}

inline std::string upgradeRequest(const std::string& target, const std::string& extra = "") {
    return "GET " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

// Connects and upgrades on `target`; the socket of an accepted upgrade, else -1.
inline int openWebSocket(uint16_t port, const std::string& target = "/sendspin") {
    const int fd = connectLoopback(port);
    if (fd < 0) return -1;
    if (!sendText(fd, upgradeRequest(target)) ||
        !readHead(fd).starts_with("HTTP/1.1 101 Switching Protocols\r\n")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace ondrel::testkit
