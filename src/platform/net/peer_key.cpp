#include "platform/net/peer_key.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace ondrel {

std::string peerLimitKey(const std::string& endpoint) {
    // A port follows "]" or the one ":" of an IPv4 endpoint; a bare address has none.
    std::string host = endpoint;
    if (endpoint.starts_with('[')) {
        host = endpoint.substr(1, endpoint.find(']') - 1);
    } else if (std::count(endpoint.begin(), endpoint.end(), ':') == 1) {
        host = endpoint.substr(0, endpoint.find(':'));
    }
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
