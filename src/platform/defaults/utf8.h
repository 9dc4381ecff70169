#pragma once
// UTF-8 checks for text that goes into the defaults file: JSON text must be valid UTF-8.

#include <string>
#include <string_view>

namespace ondrel {

bool isValidUtf8(std::string_view text);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view text);

}  // namespace ondrel
