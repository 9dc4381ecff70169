#pragma once
// Where the guest page server can be reached, and every link derived from it: the join link
// a phone's browser opens, the app and web links that open the phone app, and a guest's
// WebSocket and status addresses. Shared by the Mac and the phone so both always agree.
// A plain value; every operation is pure and may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

struct GuestLink {
    // The guest server's port, and the port of an app or web link without a usable one.
    static constexpr uint16_t defaultPort = 7766;
    // WebSocket close code: the Mac removed this guest from the party.
    static constexpr uint16_t closeRemoved = 4001;
    // WebSocket close code: the party is full.
    static constexpr uint16_t closeFull = 4002;
    // The host of the web link, on the maker's web site.
    static constexpr std::string_view universalHost = "ondrel.app";

    std::string host;  // written unchanged into every link
    uint16_t port = defaultPort;

    GuestLink(std::string host, uint16_t port) : host(std::move(host)), port(port) {}

    // Reads a join link ("http://HOST:PORT/join"); none when it is not one. A link without a
    // port, or with one outside 0...65535, gets port 80.
    static std::optional<GuestLink> fromJoinURL(std::string_view text);
    // Reads an app link ("ondrel://guest?host=...&port=...") or a web link
    // ("https://" universalHost "/guest?host=...&port=..."); none when it is neither.
    static std::optional<GuestLink> fromAppURL(std::string_view text);

    // "http://" host ":" port "/join"
    std::string joinURL() const;
    // "ondrel://guest?host=" host "&port=" port
    std::string appURL() const;
    // "https://" universalHost "/guest?host=" host "&port=" port
    std::string universalURL() const;
    // "ws://" host ":" port "/guest/" clientID "/sendspin"
    std::string socketURL(std::string_view clientID) const;
    // "http://" host ":" port "/guest/" clientID "/status"
    std::string statusURL(std::string_view clientID) const;

    // 8 to 64 characters, each an ASCII letter, digit or "-".
    static bool isValidClientID(std::string_view text);

    bool operator==(const GuestLink&) const = default;
};

}  // namespace ondrel

template <>
struct std::hash<ondrel::GuestLink> {
    std::size_t operator()(const ondrel::GuestLink& link) const noexcept {
        return std::hash<std::string>{}(link.host) * 31 + link.port;
    }
};
