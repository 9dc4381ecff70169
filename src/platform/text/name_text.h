#pragma once
// Names that come from outside (guests' hellos, phones' device names, a computer's name sent over
// the remote link) are any bytes at all. These helpers make such bytes into plain, valid UTF-8
// that cannot reorder or hide the text around it, trim it, and cut it between characters as a
// person sees them, never inside one. Each caller keeps its own limit and fallback. Pure; any
// thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel::NameText {

// What becomes of tabs and line breaks (C0 breaks, NEL, line and paragraph separators) inside.
enum class LineBreaks { asSpaces, dropped };

// Valid UTF-8 (each byte that does not start a well-formed sequence becomes U+FFFD) without
// control characters (C0, DEL, C1) or bidirectional formatting characters (marks, embeddings,
// overrides, isolates). Not trimmed.
std::string cleaned(std::string_view raw, LineBreaks lineBreaks);

// Without Unicode white space and line breaks at both ends. Bad bytes become U+FFFD.
std::string trimmed(std::string_view text);

// The first `count` characters: extended grapheme clusters, approximated as a code point with
// the combining marks, variation selectors, skin tones and joiner sequences that follow it, and
// regional-indicator pairs (flags). Bad bytes become U+FFFD.
std::string prefix(std::string_view text, std::size_t count);

// Decodes the code point at `i` and advances `i` past it. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values above U+10FFFF included) gives
// U+FFFD and is skipped alone, so the text after it is read normally.
char32_t decodeAt(std::string_view s, std::size_t& i);

// Unicode White_Space, which includes the line breaks.
bool isWhiteSpace(char32_t cp);

}  // namespace ondrel::NameText
