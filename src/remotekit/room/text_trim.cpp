#include "remotekit/room/text_trim.h"

#include <cstdint>

namespace ondrel {

namespace {

bool isSpaceCodePoint(uint32_t c) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Length in bytes of the UTF-8 sequence starting at text[i] and its code point; a malformed byte
// counts as one byte of a code point that is not white space.
size_t decodeAt(std::string_view text, size_t i, uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t length = b0 < 0x80           ? 1
                    : (b0 >> 5) == 0x6  ? 2
                    : (b0 >> 4) == 0xE  ? 3
                    : (b0 >> 3) == 0x1E ? 4
                                        : 0;
    if (length == 0 || i + length > text.size()) {
        cp = 0xFFFD;
        return 1;
    }
    cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return length;
}

}  // namespace

std::string trimmedWhitespace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        uint32_t cp = 0;
        const size_t length = decodeAt(text, begin, cp);
        if (!isSpaceCodePoint(cp)) break;
        begin += length;
    }
    // Walk forward from `begin`, remembering where the last non-space code point ended.
    size_t end = begin;
    for (size_t i = begin; i < text.size();) {
        uint32_t cp = 0;
        const size_t length = decodeAt(text, i, cp);
        i += length;
        if (!isSpaceCodePoint(cp)) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace ondrel
