#include "core/cast/cast_json.h"

#include <cmath>
#include <limits>

namespace ondrel::castjson {
namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<int64_t> integer(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<uint64_t>();
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(unsignedValue);
    }
    if (value->is_number_integer()) return value->get<int64_t>();
    return std::nullopt;
}

std::optional<double> number(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    const double result = value->get<double>();
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

const nlohmann::json* object(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    return (value && value->is_object()) ? value : nullptr;
}

const nlohmann::json* array(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    return (value && value->is_array()) ? value : nullptr;
}

}  // namespace ondrel::castjson
