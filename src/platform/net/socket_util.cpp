#include "platform/net/socket_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ondrel::net_detail {

std::string errorText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? text : "unknown error";
}

void applyOptions(int fd, const TcpOptions& options) {
    const int noDelay = options.noDelay ? 1 : 0;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    const int keepAlive = options.keepAlive ? 1 : 0;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof keepAlive);
    if (options.keepAlive && options.keepAliveIdleSeconds > 0) {
        const int idle = options.keepAliveIdleSeconds;
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    }
}

std::string endpointText(const sockaddr* address, socklen_t length) {
    char host[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof host);
            return std::string(host) + ":" + std::to_string(ntohs(in6->sin6_port));
        }
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
    }
    return {};
}

std::string hostText(const sockaddr* address, socklen_t length) {
    const std::string endpoint = endpointText(address, length);
    if (endpoint.starts_with('[')) return endpoint.substr(1, endpoint.find(']') - 1);
    return endpoint.substr(0, endpoint.rfind(':'));
}

int makeWakeFd() {
    return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void wake(int wakeFd) {
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
}

void drainWake(int wakeFd) {
    uint64_t value = 0;
    while (read(wakeFd, &value, sizeof value) > 0) {
    }
}

}  // namespace ondrel::net_detail
