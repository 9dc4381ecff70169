#include "core/airplay/tool_output.h"

#include <charconv>
#include <cmath>

namespace ondrel {

namespace {

std::optional<double> numberWithin(std::string_view name, std::string_view line, double lowest,
                                   double highest) {
    const auto text = statusField(name, line);
    const auto value = text ? statusNumber(*text) : std::nullopt;
    if (!value || *value < lowest || *value > highest) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> statusField(std::string_view name, std::string_view line) {
    size_t at = 0;
    while (at < line.size()) {
        const size_t space = line.find(' ', at);
        const size_t end = space == std::string_view::npos ? line.size() : space;
        const std::string_view piece = line.substr(at, end - at);
        if (piece.size() > name.size() && piece.substr(0, name.size()) == name &&
            piece[name.size()] == '=') {
            return std::string(piece.substr(name.size() + 1));
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<double> statusNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> statusLeadMs(std::string_view line) {
    return numberWithin("lead_ms", line, 0, kMaxToolLatencyMs);
}

std::optional<double> statusStartUnixMs(std::string_view line) {
    constexpr double kYear2286Ms = 1e13;
    const auto value = numberWithin("at_unix_ms", line, 0, kYear2286Ms);
    return value && *value > 0 ? value : std::nullopt;
}

std::optional<double> statusReanchorShiftMs(std::string_view line) {
    // Frames are bounded so that the quotient below is finite whatever the rate.
    const auto frames = numberWithin("total_shifted_frames", line, -1e12, 1e12);
    const auto rate = numberWithin("sample_rate", line, 1'000, 1'000'000);
    if (!frames || !rate) return std::nullopt;
    const double shiftMs = *frames / *rate * 1000.0;
    if (std::abs(shiftMs) > kMaxToolLatencyMs) return std::nullopt;
    return shiftMs;
}

std::vector<std::string> LineSplitter::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    for (const char c : chunk) {
        const bool ends = c == '\n' || (splitAtCarriageReturn_ && c == '\r');
        if (ends) {
            if (!splitAtCarriageReturn_ && !partial_.empty() && partial_.back() == '\r') {
                partial_.pop_back();
            }
            if (!partial_.empty()) lines.push_back(std::move(partial_));
            partial_.clear();
            discarding_ = false;
            continue;
        }
        if (discarding_) continue;
        partial_.push_back(c);
        if (partial_.size() >= max_) {
            lines.push_back(std::move(partial_));
            partial_.clear();
            discarding_ = true;
        }
    }
    return lines;
}

std::optional<std::string> LineSplitter::finish() {
    discarding_ = false;
    if (!splitAtCarriageReturn_ && !partial_.empty() && partial_.back() == '\r') {
        partial_.pop_back();
    }
    if (partial_.empty()) return std::nullopt;
    std::string last = std::move(partial_);
    partial_.clear();
    return last;
}

namespace {

// The code point at `i` and its length; length 0 for an ill-formed sequence.
std::pair<char32_t, size_t> nextCodePoint(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    size_t length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {0, 0};
    }
    if (i + length > text.size()) return {0, 0};
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
    return {value, length};
}

}  // namespace

std::optional<std::u32string> decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto [value, length] = nextCodePoint(text, i);
        if (length == 0) return std::nullopt;
        out.push_back(value);
        i += length;
    }
    return out;
}

std::string encodeUtf8(std::u32string_view codePoints) {
    std::string out;
    for (const char32_t c : codePoints) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets) {
    static constexpr std::string_view kMarker = "CREDENTIALS:";
    static constexpr std::string_view kRedacted = "<redacted>";
    std::string out(text);
    // Everything after the marker up to the end of its line.
    for (size_t at = out.find(kMarker); at != std::string::npos; at = out.find(kMarker, at)) {
        const size_t start = at + kMarker.size();
        const size_t end = out.find_first_of("\r\n", start);
        const size_t stop = end == std::string::npos ? out.size() : end;
        out.replace(start, stop - start, std::string(" ") + std::string(kRedacted));
        at = start + 1 + kRedacted.size();
    }
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at)) {
            out.replace(at, secret.size(), kRedacted);
            at += kRedacted.size();
        }
    }
    return out;
}

std::string describeArguments(const std::vector<std::string>& arguments) {
    std::string text;
    bool hideNext = false;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text.push_back(' ');
        text += hideNext ? "<redacted>" : argument;
        hideNext = argument == "--auth" || argument == "--password";
    }
    return text;
}

}  // namespace ondrel
