#include "core/guestroster/guest_pages.h"

#include <nlohmann/json.hpp>

#include "platform/files/file_read.h"

namespace ondrel {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A run of 1 to `maxDigits` ASCII digits whose value is at most `maxValue`; leading zeros
// count for nothing.
bool isNumberUpTo(std::string_view s, std::size_t maxDigits, long maxValue) {
    if (s.empty() || s.size() > maxDigits) return false;
    long value = 0;
    for (char c : s) {
        if (!isDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return value <= maxValue;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

bool GuestPages::isAllowed(std::optional<std::string_view> host,
                           std::optional<std::string_view> origin, bool loopback) {
    if (!host) return false;
    std::string_view address = *host;
    if (const std::size_t colon = host->find(':'); colon != std::string_view::npos) {
        address = host->substr(0, colon);
        if (!isNumberUpTo(host->substr(colon + 1), 5, 65535)) return false;
    }
    const std::vector<std::string_view> parts = split(address, '.');
    if (parts.size() != 4) return false;
    for (std::string_view part : parts) {
        if (!isNumberUpTo(part, 3, 255)) return false;
    }
    if (!loopback && parts[0] == "127") return false;
    if (origin && *origin != "http://" + std::string(*host)) return false;
    return true;
}

std::optional<std::string> GuestPages::file(std::string_view path) {
    if (path == "/join" || path == "/") return "index.html";
    if (path.empty() || path.front() != '/') return std::nullopt;
    const std::string_view name = path.substr(1);
    if (name.empty() || name.front() == '.' || name.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    for (char c : name) {
        if (!isLetter(c) && !isDigit(c) && c != '.' && c != '_' && c != '-') return std::nullopt;
    }
    return std::string(name);
}

std::string_view GuestPages::contentType(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (dot == std::string_view::npos) return "application/octet-stream";
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "ttf") return "font/ttf";
    if (ext == "woff2") return "font/woff2";
    if (ext == "txt") return "text/plain; charset=utf-8";
    if (ext == "png") return "image/png";
    return "application/octet-stream";
}

std::string GuestPages::partyJSON(const std::vector<GuestRoster::Member>& members) {
    try {
        nlohmann::json guests = nlohmann::json::array();
        for (const GuestRoster::Member& m : members) {
            guests.push_back({{"name", m.name}, {"you", m.isYou}});
        }
        const nlohmann::json party = {{"count", members.size()}, {"guests", std::move(guests)}};
        // Objects keep their keys sorted; bytes that are not UTF-8 become U+FFFD rather
        // than ending the document.
        return party.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return std::string(emptyParty);
    }
}

std::string GuestPages::statusJSON(GuestRoster::Status status) {
    return R"({"state":")" + std::string(GuestRoster::rawValue(status)) + R"("})";
}

std::optional<std::string> GuestPages::readFile(const std::filesystem::path& root,
                                                std::string_view name, std::size_t maxBytes) {
    FileContents file = readRegularFile(root / std::string(name), {.maxBytes = maxBytes});
    if (file.status != FileContents::Status::read) return std::nullopt;
    return std::move(file.bytes);
}

}  // namespace ondrel
