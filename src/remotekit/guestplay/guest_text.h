#pragma once
// Names that phones send or announce are any bytes at all. These helpers make such bytes
// into plain, valid UTF-8 that cannot reorder or hide the text around it, trim it, and cut
// it between characters as a person sees them, never inside one. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel::GuestText {

// Valid UTF-8 (each byte that does not start a well-formed sequence becomes U+FFFD)
// without control characters or bidirectional formatting characters (marks, embeddings,
// overrides, isolates); tabs and line breaks inside become spaces. Not trimmed.
std::string cleaned(std::string_view raw);

// Without Unicode white space and line breaks at both ends. Bad bytes become U+FFFD.
std::string trimmed(std::string_view text);

// The first `count` characters: extended grapheme clusters, approximated as a code point
// with the combining marks, variation selectors, skin tones and joiner sequences that
// follow it, and regional-indicator pairs (flags). Bad bytes become U+FFFD.
std::string prefix(std::string_view text, std::size_t count);

}  // namespace ondrel::GuestText
