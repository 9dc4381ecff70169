#include "platform/net/peer_key.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace ondrel {

std::string peerLimitKey(const std::string& endpoint) {
    // "192.0.2.7:5123" -> "192.0.2.7", "[2001:db8::1]:5123" -> "2001:db8::/64".
    std::string host = endpoint.starts_with('[') ? endpoint.substr(1, endpoint.find(']') - 1)
                                                 : endpoint.substr(0, endpoint.rfind(':'));
    if (const auto zone = host.find('%'); zone != std::string::npos) host.resize(zone);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return host;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        return text;
    }
    if (IN6_IS_ADDR_LINKLOCAL(&v6)) {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &v6, text, sizeof text);
        return text;
    }
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), uint8_t{0});
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

}  // namespace ondrel
