#include "platform/net/lan_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace ondrel {

std::optional<std::string> pickLanIPv4(const std::vector<LanInterface>& interfaces) {
    for (const auto& entry : interfaces) {
        if (!entry.up || entry.loopback || !entry.ipv4) continue;
        in_addr address{};
        if (inet_pton(AF_INET, entry.ipv4->c_str(), &address) != 1) continue;
        const uint32_t host = ntohl(address.s_addr);
        if ((host >> 16) == 0xA9FE) continue;  // 169.254.0.0/16, link-local
        if ((host >> 24) == 127) continue;     // loopback without the flag
        return entry.ipv4;
    }
    return std::nullopt;
}

std::vector<LanInterface> systemInterfaces() {
    std::vector<LanInterface> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        LanInterface item;
        item.name = entry->ifa_name ? entry->ifa_name : "";
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) item.ipv4 = text;
        }
        list.push_back(std::move(item));
    }
    freeifaddrs(all);
    return list;
}

std::optional<std::string> interfaceLanIPv4() {
    return pickLanIPv4(systemInterfaces());
}

}  // namespace ondrel
