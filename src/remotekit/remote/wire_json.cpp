#include "remotekit/remote/wire_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/detail/input/json_sax.hpp>

#include "platform/crypto/base64.h"

namespace ondrel {

std::string WirePath::text() const {
    std::vector<const WirePath*> chain;
    for (const WirePath* p = this; p; p = p->parent) chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const WirePath* p = *it;
        if (p->key) {
            if (!out.empty()) out += '.';
            out += p->key;
        } else if (p->parent) {
            out += '[' + std::to_string(p->index) + ']';
        }
    }
    return out;
}

WireReadError::WireReadError(const WirePath& path, const std::string& description)
    : std::runtime_error(path.text().empty() ? description : path.text() + ": " + description),
      path_(path.text()),
      description_(description) {}

namespace wire_detail {

void fail(const WirePath& path, const std::string& description) {
    throw WireReadError(path, description);
}

const Json& requireObject(const Json& value, const WirePath& path) {
    if (!value.is_object()) fail(path, "expected an object");
    return value;
}

}  // namespace wire_detail

std::optional<int64_t> exactIntegerLiteral(std::string_view literal) {
    size_t i = 0;
    const bool negative = i < literal.size() && literal[i] == '-';
    if (negative) ++i;
    std::string digits;
    int64_t fractionDigits = 0;
    for (; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i) digits += literal[i];
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i) {
            digits += literal[i];
            ++fractionDigits;
        }
    }
    int64_t exponent = 0;
    bool hugeExponent = false;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-'))
            expNegative = literal[i++] == '-';
        for (; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i) {
            if (exponent > 100000) {
                hugeExponent = true;
                continue;
            }
            exponent = exponent * 10 + (literal[i] - '0');
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != literal.size() || digits.empty()) return std::nullopt;

    const size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) return 0;
    if (hugeExponent) return std::nullopt;
    digits.erase(0, firstNonZero);
    int64_t scale = exponent - fractionDigits;
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (scale < 0) return std::nullopt;  // a non-zero digit after the decimal point
    if (static_cast<int64_t>(digits.size()) + scale > 19) return std::nullopt;
    unsigned __int128 magnitude = 0;
    for (char c : digits) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    for (int64_t k = 0; k < scale; ++k) magnitude *= 10;
    const unsigned __int128 limit =
        negative ? (unsigned __int128)1 << 63 : ((unsigned __int128)1 << 63) - 1;
    if (magnitude > limit) return std::nullopt;
    if (negative) return static_cast<int64_t>(-static_cast<__int128>(magnitude));
    return static_cast<int64_t>(magnitude);
}

namespace {

// The library's document builder, except that number literals holding an exact integer
// become integers, whatever their spelling.
class ExactIntegerSax {
  public:
    explicit ExactIntegerSax(Json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) {
        if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return dom_.number_integer(static_cast<int64_t>(value));
        }
        return dom_.number_unsigned(value);
    }
    bool number_float(Json::number_float_t value, const Json::string_t& literal) {
        if (auto exact = exactIntegerLiteral(literal)) return dom_.number_integer(*exact);
        return dom_.number_float(value, literal);
    }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t count) { return dom_.start_object(count); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t count) { return dom_.start_array(count); }
    bool end_array() { return dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return dom_.parse_error(position, token, error);
    }

  private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
};

}  // namespace

std::optional<Json> parseWireJson(std::string_view text) {
    Json root;
    ExactIntegerSax sax(root);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &sax)) return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    if (root.is_discarded()) return std::nullopt;
    return root;
}

Json jsonFloat(float value) {
    if (!std::isfinite(value))
        throw JsonEncodeError("a number that is not finite cannot be written");
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double shortest = 0;
    std::from_chars(buffer, written.ptr, shortest);
    return jsonNumber(shortest);
}

int64_t Wire<int64_t>::read(const Json& value, const WirePath& path) {
    // The parser turned every exactly integral literal within range into an integer, so a
    // double here has a fraction or lies out of range.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) wire_detail::fail(path, "integer out of range");
    wire_detail::fail(path, value.is_number() ? "expected an integer" : "expected a number");
}

double Wire<double>::read(const Json& value, const WirePath& path) {
    auto number = readDouble(value);
    if (!number) wire_detail::fail(path, "expected a number");
    return *number;
}

float Wire<float>::read(const Json& value, const WirePath& path) {
    auto number = readDouble(value);
    if (!number) wire_detail::fail(path, "expected a number");
    if (std::fabs(*number) > std::numeric_limits<float>::max())
        wire_detail::fail(path, "number out of range");
    return static_cast<float>(*number);
}

bool Wire<bool>::read(const Json& value, const WirePath& path) {
    if (!value.is_boolean()) wire_detail::fail(path, "expected true or false");
    return value.get<bool>();
}

std::string Wire<std::string>::read(const Json& value, const WirePath& path) {
    if (!value.is_string()) wire_detail::fail(path, "expected a string");
    return value.get<std::string>();
}

Json Wire<std::vector<uint8_t>>::write(const std::vector<uint8_t>& value) {
    return Json(base64Encode(value));
}

std::vector<uint8_t> Wire<std::vector<uint8_t>>::read(const Json& value, const WirePath& path) {
    if (!value.is_string()) wire_detail::fail(path, "expected base64 text");
    auto bytes = base64Decode(value.get_ref<const std::string&>());
    if (!bytes) wire_detail::fail(path, "invalid base64");
    return std::move(*bytes);
}

Json Wire<std::map<int64_t, std::optional<double>>>::write(
    const std::map<int64_t, std::optional<double>>& values) {
    Json out = Json::object();
    for (const auto& [key, value] : values)
        out[std::to_string(key)] = Wire<std::optional<double>>::write(value);
    return out;
}

std::map<int64_t, std::optional<double>> Wire<std::map<int64_t, std::optional<double>>>::read(
    const Json& value, const WirePath& path) {
    const Json& object = wire_detail::requireObject(value, path);
    std::map<int64_t, std::optional<double>> out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& name = it.key();
        int64_t key = 0;
        const char* first = name.data();
        const char* last = name.data() + name.size();
        // Plain decimal digits with an optional leading minus; no "+", spaces or fractions.
        const bool plain = !name.empty() && (name[0] == '-' ? name.size() > 1 : true);
        const auto parsed = std::from_chars(first, last, key);
        if (!plain || parsed.ec != std::errc() || parsed.ptr != last) {
            wire_detail::fail(path, "member name \"" + name + "\" is not a decimal integer");
        }
        out[key] = Wire<std::optional<double>>::read(it.value(), path.member(name.c_str()));
    }
    return out;
}

}  // namespace ondrel
