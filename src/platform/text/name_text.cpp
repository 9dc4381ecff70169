#include "platform/text/name_text.h"

#include <cstdint>

namespace ondrel::NameText {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

char32_t decodeAt(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + length > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < length; ++k) {
        const uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

// Unicode White_Space, which includes the line breaks.
bool isWhiteSpace(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

namespace {

void encodeOne(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out += decodeAt(s, i);
    return out;
}

std::string encode(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) encodeOne(cp, out);
    return out;
}

bool inRange(char32_t cp, char32_t lo, char32_t hi) {
    return cp >= lo && cp <= hi;
}

// White space that is a control or separator character: a line break or tab.
bool isBreakingSpace(char32_t cp) {
    return inRange(cp, 0x09, 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool isControl(char32_t cp) {
    return cp < 0x20 || inRange(cp, 0x7F, 0x9F);
}

// Marks, embeddings, overrides and isolates that would reorder the text around the name.
bool isBidiFormatting(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || inRange(cp, 0x202A, 0x202E) ||
           inRange(cp, 0x2066, 0x2069);
}

bool isRegionalIndicator(char32_t cp) {
    return inRange(cp, 0x1F1E6, 0x1F1FF);
}

// Code points that attach to the character before them.
bool isExtend(char32_t cp) {
    static constexpr char32_t ranges[][2] = {
        {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x05BF, 0x05BF},
        {0x05C1, 0x05C2},   {0x05C4, 0x05C5},   {0x05C7, 0x05C7}, {0x0610, 0x061A},
        {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
        {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
        {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF}, {0x200C, 0x200D},
        {0x20D0, 0x20FF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF},
        {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    };
    for (const auto& r : ranges) {
        if (inRange(cp, r[0], r[1])) return true;
    }
    return false;
}

// Where the character starting at `i` ends.
std::size_t clusterEnd(std::u32string_view cps, std::size_t i) {
    const char32_t first = cps[i++];
    if (isRegionalIndicator(first) && i < cps.size() && isRegionalIndicator(cps[i])) ++i;
    while (i < cps.size() && isExtend(cps[i])) {
        // A zero-width joiner glues the next pictograph into the same character.
        if (cps[i] == 0x200D && i + 1 < cps.size()) ++i;
        ++i;
    }
    return i;
}

std::u32string_view trim(std::u32string_view cps) {
    std::size_t begin = 0;
    std::size_t end = cps.size();
    while (begin < end && isWhiteSpace(cps[begin])) ++begin;
    while (end > begin && isWhiteSpace(cps[end - 1])) --end;
    return cps.substr(begin, end - begin);
}

std::u32string cleanCodePoints(std::string_view raw, LineBreaks lineBreaks) {
    std::u32string out;
    out.reserve(raw.size());
    for (char32_t cp : decode(raw)) {
        if (isBreakingSpace(cp)) {
            if (lineBreaks == LineBreaks::asSpaces) out += U' ';
        } else if (!isControl(cp) && !isBidiFormatting(cp)) {
            out += cp;
        }
    }
    return out;
}

}  // namespace

std::string cleaned(std::string_view raw, LineBreaks lineBreaks) {
    return encode(cleanCodePoints(raw, lineBreaks));
}

std::string trimmed(std::string_view text) {
    const std::u32string cps = decode(text);
    return encode(trim(cps));
}

std::string prefix(std::string_view text, std::size_t count) {
    const std::u32string cps = decode(text);
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end < cps.size(); ++n) end = clusterEnd(cps, end);
    return encode(std::u32string_view(cps).substr(0, end));
}

}  // namespace ondrel::NameText
