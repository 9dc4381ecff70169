#include "platform/text/utf8.h"

#include <cstdint>

namespace ondrel {
namespace {

// Length of the well-formed sequence at `i`, or the length of its maximal ill-formed
// subpart as a negative number (at least 1 byte is always consumed). Follows the table of
// well-formed byte sequences in the Unicode standard (section 3.9).
int sequenceAt(std::string_view s, std::size_t i, char32_t* out) {
    const auto at = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = at(i);
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    }
    int length;
    uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= s.size()) return -k;
        const uint8_t b = at(i + k);
        const uint8_t low = k == 1 ? lo : 0x80;
        const uint8_t high = k == 1 ? hi : 0xBF;
        if (b < low || b > high) return -k;
        cp = (cp << 6) | (b & 0x3F);
    }
    *out = cp;
    return length;
}

bool isSpaceSeparator(char32_t c) {
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp;
        const int n = sequenceAt(bytes, i, &cp);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp;
        const int n = sequenceAt(bytes, i, &cp);
        if (n < 0) return false;
        i += n;
    }
    return true;
}

std::string_view trimSpaces(std::string_view text) {
    // Leading: decode forward.
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        const int n = sequenceAt(text, begin, &cp);
        if (n < 0 || !isSpaceSeparator(cp)) break;
        begin += n;
    }
    // Trailing: step back to the start of the last sequence and test it.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        char32_t cp;
        const int n = sequenceAt(text, start, &cp);
        if (n < 0 || start + n != end || !isSpaceSeparator(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace ondrel
