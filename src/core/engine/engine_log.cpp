#include "core/engine/engine_log.h"

#include <charconv>
#include <cmath>

#include "platform/log/log.h"

namespace ondrel {

void engineLog(std::string_view message) {
    logSystemf(LogLevel::info, "", "Ondrel capture: %@", {message});
}

std::string engineNumberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

}  // namespace ondrel
