#pragma once
// Text from outside (network peers, files, tool output) is any bytes at all. These helpers turn
// such bytes into valid UTF-8 and trim the white space that HTTP heads and keys may carry, without
// a Unicode library.

#include <string>
#include <string_view>

namespace ondrel {

// Decodes bytes as UTF-8; every ill-formed sequence becomes U+FFFD (one replacement for each
// maximal ill-formed subpart), so the result is always valid UTF-8.
std::string decodeUtf8Lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Removes spaces, tabs and the other Unicode space separators from both ends; line breaks
// stay. Bytes that are not well-formed UTF-8 count as text, never as space.
std::string_view trimSpaces(std::string_view text);

}  // namespace ondrel
