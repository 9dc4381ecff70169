#pragma once
// Percent-encoding that keeps the letters, marks and numbers of every script (the Unicode
// categories L, M and N) as they are and writes every other character as %XX escapes of its
// UTF-8 bytes (upper-case hex).

#include <string>
#include <string_view>

namespace ondrel {

// Whether the code point is a letter, mark or number.
bool isUnicodeAlphanumeric(char32_t codePoint);

// The encoded text; empty when `text` is not valid UTF-8.
std::string percentEncodeAlphanumerics(std::string_view text);

}  // namespace ondrel
