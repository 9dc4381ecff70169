#include "stagekit/stage/stage_texts.h"

#include <atomic>
#include <charconv>
#include <cmath>

namespace ondrel::StageTexts {
namespace {
std::atomic<Lookup> installed{nullptr};
}

void setLookup(Lookup lookup) {
    installed.store(lookup, std::memory_order_release);
}

std::string tr(std::string_view english) {
    if (Lookup lookup = installed.load(std::memory_order_acquire)) return lookup(english);
    return std::string(english);
}

std::string fill(std::string text, std::string_view placeholder, std::string_view value) {
    if (auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), value);
    return text;
}

std::string oneDecimal(double value) {
    if (!std::isfinite(value)) return "0.0";
    char digits[64];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
    return end.ec == std::errc{} ? std::string(digits, end.ptr) : std::string("0.0");
}

long long wholeNumber(double value) {
    if (!std::isfinite(value)) return 0;
    const double r = std::round(value);
    if (r > 2147483647.0) return 2147483647;
    if (r < -2147483648.0) return -2147483648LL;
    return static_cast<long long>(r);
}

}  // namespace ondrel::StageTexts
