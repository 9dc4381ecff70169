#include "remotekit/room/json_values.h"

#include <cmath>

namespace ondrel {

namespace {
// Whole values up to 2^53 are exact as integers; larger ones keep the float form.
constexpr double kExactIntegerLimit = 9007199254740992.0;
}  // namespace

Json jsonNumber(double value) {
    if (!std::isfinite(value))
        throw JsonEncodeError("a number that is not finite cannot be written");
    if (std::trunc(value) == value && std::fabs(value) <= kExactIntegerLimit) {
        return Json(static_cast<int64_t>(value));
    }
    return Json(value);
}

std::optional<double> readDouble(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<int64_t> readInteger(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself does not fit, so the upper bound is exclusive.
        if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::optional<bool> readBool(const Json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<std::string> readString(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

const Json* presentMember(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string dumpCompact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<uint8_t> encodeJsonBytes(const Json& value) {
    const std::string text = dumpCompact(value);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::optional<Json> parseJsonBytes(const std::vector<uint8_t>& bytes) {
    Json parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::optional<Json> parseJsonText(const std::string& text) {
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace ondrel
