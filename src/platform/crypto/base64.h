#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks). Decoding is strict:
// any character outside the alphabet, whitespace included, a wrong length or misplaced
// padding makes it fail, so a text decodes to at most one byte string.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

std::string base64Encode(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace ondrel
