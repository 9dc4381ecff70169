#include "core/webio/http_request.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/webio/websocket_frame.h"
#include "platform/clock/host_clock.h"
#include "platform/text/utf8.h"

namespace ondrel {
namespace {

// Splits at `separator`, dropping empty pieces; at most `maxSplits` pieces are split off
// before the rest is kept whole (empty pieces do not count towards it).
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator,
                                                 std::size_t maxSplits = SIZE_MAX) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == separator) {
            const bool appended = i > start;
            if (appended) pieces.push_back(text.substr(start, i - start));
            ++i;
            start = i;
            if (appended && pieces.size() == maxSplits) break;
            continue;
        }
        ++i;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Percent-decoding that keeps the text as it was when an escape is malformed or the result
// is not valid UTF-8.
std::string percentDecodedOrSame(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
            return std::string(text);
        }
        out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
        i += 2;
    }
    if (!isValidUtf8(out)) return std::string(text);
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void respond(AcceptedSocket& socket, int code, std::string_view reason) {
    (void)HTTPResponse::writeAll(socket, HTTPResponse::status(code, reason, std::nullopt));
}

}  // namespace

std::optional<std::pair<HTTPRequest, std::vector<uint8_t>>> HTTPRequest::read(
    AcceptedSocket& socket, double deadlineSec, double firstByteSec) {
    // The real monotonic clock: the waits below are the kernel's, not a test clock's.
    const double start = static_cast<double>(monotonicTicks()) * 1e-9;
    const double end = start + deadlineSec;
    const double firstByteEnd = start + std::min(firstByteSec, deadlineSec);
    std::vector<uint8_t> buffer;
    buffer.reserve(4096);
    uint8_t chunk[4096];
    for (;;) {
        const double left =
            (buffer.empty() ? firstByteEnd : end) - static_cast<double>(monotonicTicks()) * 1e-9;
        if (!(left > 0)) return std::nullopt;
        const std::size_t want = std::min<std::size_t>(sizeof chunk, maxHeadBytes - buffer.size());
        const auto got = socket.receive(std::span(chunk, want),
                                        std::max(1, static_cast<int>(std::ceil(left * 1000.0))));
        if (got.status == AcceptedSocket::Status::timedOut) continue;
        if (got.status != AcceptedSocket::Status::data) return std::nullopt;
        buffer.insert(buffer.end(), chunk, chunk + got.bytes);

        static constexpr uint8_t kBlank[] = {'\r', '\n', '\r', '\n'};
        const auto found =
            std::search(buffer.begin(), buffer.end(), std::begin(kBlank), std::end(kBlank));
        if (found != buffer.end()) {
            const std::string head =
                decodeUtf8Lossy(std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                                 static_cast<std::size_t>(found - buffer.begin())));
            auto request = parse(head);
            if (!request) {
                respond(socket, 400, "Bad Request");
                return std::nullopt;
            }
            std::vector<uint8_t> leftover(found + 4, buffer.end());
            return std::make_pair(std::move(*request), std::move(leftover));
        }
        if (buffer.size() > maxHeadBytes - 1) {
            respond(socket, 431, "Request Header Fields Too Large");
            return std::nullopt;
        }
    }
}

std::optional<HTTPRequest> HTTPRequest::parse(std::string_view head) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const auto crlf = head.find("\r\n", start);
        if (crlf == std::string_view::npos) {
            lines.push_back(head.substr(start));
            break;
        }
        lines.push_back(head.substr(start, crlf - start));
        start = crlf + 2;
    }
    const auto words = splitDroppingEmpty(lines.front(), ' ');
    if (words.size() < 2) return std::nullopt;

    HTTPRequest request;
    request.method = std::string(words[0]);
    const auto target = splitDroppingEmpty(words[1], '?', 1);
    request.path = target.empty() ? std::string() : std::string(target[0]);
    if (target.size() == 2) {
        for (const auto item : splitDroppingEmpty(target[1], '&')) {
            const auto equals = item.find('=');
            const std::string_view key = item.substr(0, equals);
            if (key.empty()) continue;
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1);
            request.query[percentDecodedOrSame(key)] = percentDecodedOrSame(value);
        }
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        request.headers[asciiLower(lines[i].substr(0, colon))] =
            std::string(trimSpaces(lines[i].substr(colon + 1)));
    }
    return request;
}

bool HTTPRequest::isWebSocketUpgrade() const {
    if (headers.empty()) return false;
    const auto* upgrade = header("upgrade");
    return upgrade && asciiLower(*upgrade) == "websocket" && header("sec-websocket-key");
}

std::vector<uint8_t> HTTPResponse::status(int code, std::string_view reason,
                                          const std::optional<std::string>& type,
                                          std::span<const uint8_t> body) {
    std::string head = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
    if (type) head += "Content-Type: " + *type + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) +
            "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<uint8_t> HTTPResponse::upgrade(std::string_view key) {
    const std::string text =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        WebSocketFrame::acceptKey(key) + "\r\n\r\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool HTTPResponse::writeAll(AcceptedSocket& socket, std::span<const uint8_t> bytes) {
    return socket.sendAll(bytes, writeTimeoutMs);
}

}  // namespace ondrel
