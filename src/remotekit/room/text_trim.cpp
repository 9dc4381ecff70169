#include "remotekit/room/text_trim.h"

#include "platform/text/name_text.h"

namespace ondrel {

// The user's bytes between the ends are kept as they are: a malformed byte is text, never space.
std::string trimmedWhitespace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t next = begin;
        if (!NameText::isWhiteSpace(NameText::decodeAt(text, next))) break;
        begin = next;
    }
    // Walk forward from `begin`, remembering where the last non-space code point ended.
    size_t end = begin;
    for (size_t i = begin; i < text.size();) {
        const char32_t cp = NameText::decodeAt(text, i);
        if (!NameText::isWhiteSpace(cp)) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace ondrel
