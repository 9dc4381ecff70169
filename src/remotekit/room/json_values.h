#pragma once
// The JSON value kinds shared by the remote link and the settings records: numbers written in
// their shortest form (a whole double without a fractional part), strict readers that answer
// nullopt for a value of another kind, and compact UTF-8 text in and out. Pure functions, any
// thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel {

// Objects keep their members in the order they were written, so records come out in field order.
using Json = nlohmann::ordered_json;

// A value that JSON has no form for (a number that is not finite).
struct JsonEncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A double as a JSON number; throws JsonEncodeError when it is not finite.
Json jsonNumber(double value);

// Readers of one value: nullopt when the value is of another kind. A double is any number; an
// integer must have an integral value that fits in 64 bits; a boolean must be true or false.
std::optional<double> readDouble(const Json& value);
std::optional<int64_t> readInteger(const Json& value);
std::optional<bool> readBool(const Json& value);
std::optional<std::string> readString(const Json& value);

// The member `key` of an object, or nullptr when it is missing or null (both mean absent).
const Json* presentMember(const Json& object, const char* key);

// Compact text, no white space between tokens. Bytes that are not UTF-8 inside strings are
// replaced rather than failing the whole document.
std::string dumpCompact(const Json& value);
std::vector<uint8_t> encodeJsonBytes(const Json& value);

// Parses UTF-8 JSON text; nullopt when it is not JSON (or a number overflows a double).
std::optional<Json> parseJsonBytes(const std::vector<uint8_t>& bytes);
std::optional<Json> parseJsonText(const std::string& text);

}  // namespace ondrel
