#include "platform/net/listening_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace ondrel {

ListeningSocket openListeningSocket(uint32_t address, uint16_t port, int backlog) {
    ListeningSocket out;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        out.failure = "socket: " + std::to_string(errno);
        return out;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in wanted{};
    wanted.sin_family = AF_INET;
    wanted.sin_port = htons(port);
    wanted.sin_addr.s_addr = address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&wanted), sizeof wanted) != 0 ||
        ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        out.failure = "bind/listen: " + std::to_string(error);
        return out;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    out.fd = fd;
    out.port = ntohs(bound.sin_port);
    return out;
}

int acceptWithin(int listener, int pollMs, sockaddr_in& peer) {
    pollfd watch{listener, POLLIN, 0};
    if (::poll(&watch, 1, pollMs) <= 0 || !(watch.revents & POLLIN)) return -1;
    socklen_t length = sizeof peer;
    return ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
}

std::optional<uint16_t> portFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    std::string_view digits(text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace ondrel
