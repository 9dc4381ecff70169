#pragma once
// Four-character codes: selectors, scopes, transport types and status codes of the audio
// layer are 32-bit numbers spelled as four ASCII characters, first character highest.

#include <cstdint>
#include <string>

namespace ondrel {

constexpr uint32_t fourCC(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// "'nsrt'" for a printable code, else the number in decimal (for logs and test messages).
std::string fourCCString(uint32_t code);

}  // namespace ondrel
