#include "remotekit/sendspin/guest_link.h"

#include <vector>

#include "platform/text/utf8.h"

namespace ondrel {
namespace {

bool isAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The characters a URL may hold as written (RFC 3986: unreserved, reserved and the "%" of a
// percent escape).
bool isURLChar(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case '%':
            return true;
        default:
            return false;
    }
}

// Percent-decodes; none when the result is not valid UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

struct URLParts {
    std::string scheme;
    std::optional<std::string> host;  // percent-decoded
    std::optional<std::string> portText;
    std::string path;
    std::optional<std::string> query;
};

// A strict reading of an absolute URL: scheme, optional authority, path, query, fragment.
// Malformed escapes, characters outside the URL set and non-digit ports make it no URL.
std::optional<URLParts> parseURL(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isURLChar(text[i])) return std::nullopt;
        if (text[i] == '%' &&
            (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return std::nullopt;
        }
    }
    URLParts parts;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    parts.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        std::string_view hostText = authority;
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            hostText = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                parts.portText = std::string(after.substr(1));
            }
        } else if (const auto portColon = authority.find(':');
                   portColon != std::string_view::npos) {
            hostText = authority.substr(0, portColon);
            parts.portText = std::string(authority.substr(portColon + 1));
        }
        if (parts.portText) {
            for (char c : *parts.portText) {
                if (!isDigit(c)) return std::nullopt;
            }
            if (parts.portText->empty()) parts.portText.reset();
        }
        auto host = percentDecoded(hostText);
        if (!host) return std::nullopt;
        parts.host = std::move(*host);
    }
    const auto fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    const auto question = rest.find('?');
    parts.path = std::string(rest.substr(0, question));
    if (question != std::string_view::npos) parts.query = std::string(rest.substr(question + 1));
    return parts;
}

bool isHostText(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        if (!isAlpha(c) && !isDigit(c) && c != '.' && c != '-') return false;
    }
    return true;
}

// A decimal 0...65535 from at most a few digits (leading zeros allowed); none otherwise.
std::optional<uint16_t> portNumber(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

struct QueryItem {
    std::optional<std::string> name;
    std::optional<std::string> value;  // none when the item has no "=" or does not decode
};

std::vector<QueryItem> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view item = query.substr(start, end - start);
        QueryItem parsed;
        const auto equals = item.find('=');
        parsed.name = percentDecoded(item.substr(0, equals));
        if (equals != std::string_view::npos)
            parsed.value = percentDecoded(item.substr(equals + 1));
        items.push_back(std::move(parsed));
        start = end + 1;
    }
    return items;
}

std::string linkQuery(const GuestLink& link) {
    return "host=" + link.host + "&port=" + std::to_string(link.port);
}

}  // namespace

std::optional<GuestLink> GuestLink::fromJoinURL(std::string_view text) {
    const auto url = parseURL(text);
    if (!url || url->scheme != "http" || url->path != "/join") return std::nullopt;
    if (!url->host || !isHostText(*url->host)) return std::nullopt;
    uint16_t port = 80;
    if (url->portText) {
        if (const auto number = portNumber(*url->portText)) port = *number;
    }
    return GuestLink(*url->host, port);
}

std::optional<GuestLink> GuestLink::fromAppURL(std::string_view text) {
    const auto url = parseURL(text);
    if (!url) return std::nullopt;
    const bool app = url->scheme == "ondrel" && url->host == "guest";
    const bool web = url->scheme == "https" && url->host == universalHost && url->path == "/guest";
    if ((!app && !web) || !url->query || url->query->empty()) return std::nullopt;
    const auto items = queryItems(*url->query);
    const QueryItem* host = nullptr;
    const QueryItem* port = nullptr;
    for (const auto& item : items) {
        if (!host && item.name == "host") host = &item;
        if (!port && item.name == "port") port = &item;
    }
    if (!host || !host->value || !isHostText(*host->value)) return std::nullopt;
    uint16_t portValue = defaultPort;
    if (port && port->value) {
        std::string_view digits = *port->value;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (const auto number = portNumber(digits)) portValue = *number;
    }
    return GuestLink(*host->value, portValue);
}

std::string GuestLink::joinURL() const {
    return "http://" + host + ":" + std::to_string(port) + "/join";
}

std::string GuestLink::appURL() const {
    return "ondrel://guest?" + linkQuery(*this);
}

std::string GuestLink::universalURL() const {
    return "https://" + std::string(universalHost) + "/guest?" + linkQuery(*this);
}

std::string GuestLink::socketURL(std::string_view clientID) const {
    return "ws://" + host + ":" + std::to_string(port) + "/guest/" + std::string(clientID) +
           "/sendspin";
}

std::string GuestLink::statusURL(std::string_view clientID) const {
    return "http://" + host + ":" + std::to_string(port) + "/guest/" + std::string(clientID) +
           "/status";
}

bool GuestLink::isValidClientID(std::string_view text) {
    if (text.size() < 8 || text.size() > 64) return false;
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '-') return false;
    }
    return true;
}

}  // namespace ondrel
