#include "platform/bonjour/local_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ondrel {

namespace {

std::optional<std::string> ipv4Text(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return std::nullopt;
    return std::string(text);
}

// Owns a getaddrinfo() result.
struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList() {
        if (head) ::freeaddrinfo(head);
    }
};

}  // namespace

std::vector<InterfaceAddress> interfaceAddresses() {
    std::vector<InterfaceAddress> list;
    ifaddrs* head = nullptr;
    if (::getifaddrs(&head) != 0) return list;
    for (ifaddrs* entry = head; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        InterfaceAddress item;
        item.interfaceName = entry->ifa_name ? entry->ifa_name : "";
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        switch (entry->ifa_addr->sa_family) {
            case AF_INET: {
                const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                const auto text = ipv4Text(in->sin_addr);
                if (!text) continue;
                item.family = InterfaceAddress::Family::ipv4;
                item.address = *text;
                if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET) {
                    const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
                    item.netmask = ipv4Text(mask->sin_addr).value_or("");
                }
                break;
            }
            case AF_INET6: {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                char text[INET6_ADDRSTRLEN] = {};
                if (!::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) continue;
                item.family = InterfaceAddress::Family::ipv6;
                item.address = text;
                break;
            }
            case AF_PACKET: {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
                if (link->sll_halen != 6) continue;
                char text[13] = {};
                for (int i = 0; i < 6; ++i) {
                    std::snprintf(text + 2 * i, 3, "%02X", link->sll_addr[i]);
                }
                item.family = InterfaceAddress::Family::link;
                item.address = text;
                break;
            }
            default:
                continue;
        }
        list.push_back(std::move(item));
    }
    ::freeifaddrs(head);
    return list;
}

std::optional<std::string> localIPv4Reaching(const std::string& host) {
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    AddressList found;
    if (::getaddrinfo(host.c_str(), "7000", &hints, &found.head) != 0 || !found.head) {
        return std::nullopt;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::connect(fd, found.head->ai_addr, found.head->ai_addrlen) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        local.sin_family == AF_INET) {
        result = ipv4Text(local.sin_addr);
    }
    ::close(fd);
    return result;
}

std::optional<std::string> lookupIPv4(const std::string& name) {
    if (name.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    AddressList found;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found.head) != 0 || !found.head ||
        !found.head->ai_addr || found.head->ai_addr->sa_family != AF_INET) {
        return std::nullopt;
    }
    return ipv4Text(reinterpret_cast<const sockaddr_in*>(found.head->ai_addr)->sin_addr);
}

std::optional<uint32_t> parseIPv4(std::string_view text) {
    if (text.empty() || text.size() >= INET_ADDRSTRLEN) return std::nullopt;
    const std::string copy(text);
    in_addr address{};
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

std::optional<std::string> literalIPv4(const std::string& host) {
    const std::string plain = host.substr(0, host.find('%'));
    if (auto value = parseIPv4(plain)) {
        in_addr address{};
        address.s_addr = htonl(*value);
        return ipv4Text(address);
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, plain.c_str(), &v6) == 1) return std::nullopt;
    if (plain.find(':') != std::string::npos) return std::nullopt;  // IPv6 of another spelling
    return lookupIPv4(host);
}

bool canConnect(const std::string& ipv4, int port, double seconds) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (port < 1 || port > 65535 || ::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1)
        return false;
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd watch{fd, POLLOUT, 0};
        const int waitMs = static_cast<int>(std::max(0.0, seconds) * 1000);
        int error = 0;
        socklen_t length = sizeof error;
        connected = ::poll(&watch, 1, waitMs) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return connected;
}

}  // namespace ondrel
