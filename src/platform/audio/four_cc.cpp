#include "platform/audio/four_cc.h"

namespace ondrel {

std::string fourCCString(uint32_t code) {
    const char chars[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                           static_cast<char>(code >> 8), static_cast<char>(code)};
    for (char c : chars) {
        if (c < 0x20 || c > 0x7e) return std::to_string(code);
    }
    // Appended piece by piece: "'" + string trips GCC 12's -Wrestrict (a false report).
    std::string quoted(1, '\'');
    quoted.append(chars, 4);
    quoted += '\'';
    return quoted;
}

}  // namespace ondrel
