#include "platform/defaults/defaults_file_format.h"

#include <array>

namespace ondrel {

namespace {

constexpr char kDataTag[] = "$data";
constexpr int kMaxDepth = 256;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

DefaultsValue toFileForm(const DefaultsValue& value) {
    switch (value.type()) {
        case DefaultsValue::value_t::binary: {
            const auto& bin = value.get_binary();
            return DefaultsValue{{kDataTag, encodeBase64(Bytes(bin.begin(), bin.end()))}};
        }
        case DefaultsValue::value_t::array: {
            DefaultsValue out = DefaultsValue::array();
            for (const auto& element : value) out.push_back(toFileForm(element));
            return out;
        }
        case DefaultsValue::value_t::object: {
            DefaultsValue out = DefaultsValue::object();
            for (const auto& [key, member] : value.items()) {
                out[key.starts_with('$') ? "$" + key : key] = toFileForm(member);
            }
            return out;
        }
        default:
            return value;
    }
}

bool fromFileForm(DefaultsValue& value, int depth, std::string* error) {
    if (depth > kMaxDepth) {
        if (error) *error = "nested too deeply";
        return false;
    }
    if (value.is_array()) {
        for (auto& element : value) {
            if (!fromFileForm(element, depth + 1, error)) return false;
        }
        return true;
    }
    if (!value.is_object()) return true;
    if (value.size() == 1 && value.contains(kDataTag)) {
        const auto& encoded = value[kDataTag];
        std::optional<Bytes> bytes;
        if (encoded.is_string()) bytes = decodeBase64(encoded.get_ref<const std::string&>());
        if (!bytes) {
            if (error) *error = "a data value is not base64";
            return false;
        }
        value = DefaultsValue::binary(std::move(*bytes));
        return true;
    }
    DefaultsValue out = DefaultsValue::object();
    for (auto& [key, member] : value.items()) {
        if (key.starts_with('$') && !key.starts_with("$$")) {
            if (error) *error = "unknown tagged member " + key;
            return false;
        }
        if (!fromFileForm(member, depth + 1, error)) return false;
        out[key.starts_with('$') ? key.substr(1) : key] = std::move(member);
    }
    value = std::move(out);
    return true;
}

int base64Index(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string encodeBase64(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        const uint32_t chunk = (uint32_t{bytes[i]} << 16) |
                               (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                               (left > 2 ? uint32_t{bytes[i + 2]} : 0);
        out.push_back(kAlphabet[(chunk >> 18) & 63]);
        out.push_back(kAlphabet[(chunk >> 12) & 63]);
        out.push_back(left > 1 ? kAlphabet[(chunk >> 6) & 63] : '=');
        out.push_back(left > 2 ? kAlphabet[chunk & 63] : '=');
    }
    return out;
}

std::optional<Bytes> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::array<int, 4> six{};
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                ++padding;
                six[k] = 0;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after padding
            six[k] = base64Index(c);
            if (six[k] < 0) return std::nullopt;
        }
        const uint32_t chunk = (six[0] << 18) | (six[1] << 12) | (six[2] << 6) | six[3];
        // Bits hidden under the padding must be zero, so every text has one byte form.
        if ((padding == 1 && (chunk & 0xFF) != 0) || (padding == 2 && (chunk & 0xFFFF) != 0)) {
            return std::nullopt;
        }
        out.push_back(static_cast<uint8_t>(chunk >> 16));
        if (padding < 2) out.push_back(static_cast<uint8_t>(chunk >> 8));
        if (padding < 1) out.push_back(static_cast<uint8_t>(chunk));
    }
    return out;
}

std::string encodeDefaultsDocument(const DefaultsDictionary& values) {
    DefaultsValue document = DefaultsValue::object();
    for (const auto& [key, value] : values) document[key] = toFileForm(value);
    // Stored values are valid UTF-8 already; replace guards the writer against a crash.
    return document.dump(2, ' ', false, DefaultsValue::error_handler_t::replace) + "\n";
}

std::optional<DefaultsDictionary> decodeDefaultsDocument(std::string_view text,
                                                         std::string* error) {
    DefaultsValue document = DefaultsValue::parse(text, nullptr, false);
    if (document.is_discarded()) {
        if (error) *error = "not valid JSON";
        return std::nullopt;
    }
    if (!document.is_object()) {
        if (error) *error = "not a JSON object";
        return std::nullopt;
    }
    DefaultsDictionary values;
    for (auto& [key, value] : document.items()) {
        if (!fromFileForm(value, 1, error)) return std::nullopt;
        values[key] = std::move(value);
    }
    return values;
}

}  // namespace ondrel
