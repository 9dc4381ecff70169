#pragma once
// Reading values out of the JSON that Cast devices send: each gives none when the key is
// missing or holds another type, so a malformed message is ignored instead of thrown at.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ondrel::castjson {

// A string member.
std::optional<std::string> text(const nlohmann::json& object, const char* key);
// An integer member within the 64-bit signed range (a number with a fraction is not one).
std::optional<int64_t> integer(const nlohmann::json& object, const char* key);
// A finite number member, integer or not.
std::optional<double> number(const nlohmann::json& object, const char* key);
// An object or array member, or null when it is missing or of another type.
const nlohmann::json* object(const nlohmann::json& object, const char* key);
const nlohmann::json* array(const nlohmann::json& object, const char* key);

}  // namespace ondrel::castjson
