#pragma once
// Just enough HTTP/1.1 for the guest and Sendspin servers: one request head per connection,
// read within a deadline and parsed, the WebSocket upgrade test, and the few responses the
// servers write. No keep-alive, no bodies; bytes after the head go back to the caller.
// Everything here works on one socket from the one thread that serves it.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/accepted_socket.h"

namespace ondrel {

struct HTTPRequest {
    // The longest head accepted, counted up to and including its blank line.
    static constexpr std::size_t maxHeadBytes = 16385;

    std::string method;                          // as sent
    std::string path;                            // the target up to its first "?", not decoded
    std::map<std::string, std::string> query;    // percent-decoded
    std::map<std::string, std::string> headers;  // names lower-cased, values trimmed

    // Reads one head from a connected socket within `deadlineSec`, whose first byte must come
    // within `firstByteSec` (a socket that says nothing gives its place back early). Gives
    // the request and the bytes that followed the head, or none: on a head that does not
    // parse (after writing 400) or is too long (after writing 431), and silently on a
    // deadline, a read error or the peer closing. The socket stays open.
    static std::optional<std::pair<HTTPRequest, std::vector<uint8_t>>> read(AcceptedSocket& socket,
                                                                            double deadlineSec,
                                                                            double firstByteSec);

    // Parses the text of a head without its final blank line; none without a method and a
    // target.
    static std::optional<HTTPRequest> parse(std::string_view head);

    // The header value, or none.
    const std::string* header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? nullptr : &it->second;
    }

    // "upgrade" is "websocket" (any letter case) and a "sec-websocket-key" is present.
    bool isWebSocketUpgrade() const;
};

struct HTTPResponse {
    HTTPResponse() = delete;

    // A complete response with "Connection: close".
    static std::vector<uint8_t> status(int code, std::string_view reason,
                                       const std::optional<std::string>& type,
                                       std::span<const uint8_t> body = {});
    // The 101 response accepting a WebSocket upgrade for the client's key.
    static std::vector<uint8_t> upgrade(std::string_view key);
    // Writes every byte within `writeTimeoutMs`; false when a write fails or the time ran out.
    static constexpr int writeTimeoutMs = 5000;
    static bool writeAll(AcceptedSocket& socket, std::span<const uint8_t> bytes);
};

}  // namespace ondrel
