#include "platform/text/percent_encoding.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/unicode_alnum_ranges.h"
#include "platform/text/utf8.h"

namespace ondrel {
namespace {

// The length of the UTF-8 sequence that starts with `lead` (the text is valid UTF-8).
std::size_t sequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

char32_t decode(const uint8_t* bytes, std::size_t length) {
    if (length == 1) return bytes[0];
    char32_t value = bytes[0] & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (bytes[i] & 0x3F);
    return value;
}

}  // namespace

bool isUnicodeAlphanumeric(char32_t codePoint) {
    const auto& ranges = unicode_detail::alnumRanges;
    // The first range that ends at or after the code point.
    const auto it = std::lower_bound(
        ranges.begin(), ranges.end(), codePoint,
        [](const std::pair<char32_t, char32_t>& range, char32_t cp) { return range.second < cp; });
    return it != ranges.end() && it->first <= codePoint;
}

std::string percentEncodeAlphanumerics(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (!isValidUtf8(text)) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t length = std::min(sequenceLength(bytes[index]), text.size() - index);
        if (isUnicodeAlphanumeric(decode(bytes + index, length))) {
            out.append(text.substr(index, length));
        } else {
            for (std::size_t i = index; i < index + length; ++i) {
                out.push_back('%');
                out.push_back(hex[bytes[i] >> 4]);
                out.push_back(hex[bytes[i] & 0x0F]);
            }
        }
        index += length;
    }
    return out;
}

}  // namespace ondrel
