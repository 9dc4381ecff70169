#include "platform/defaults/defaults_file_format.h"

#include <array>

#include "platform/text/utf8.h"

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

// Adds one entry in its stored form, or names it as dropped.
void addEntry(DecodedDefaults& decoded, const std::string& key, DefaultsValue value) {
    std::string reason;
    if (!fromFileForm(value, 1, &reason)) {
        decoded.dropped.emplace_back(key, reason);
        return;
    }
    decoded.values[key] = std::move(value);
}

size_t skipSpace(std::string_view text, size_t at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        ++at;
    }
    return at;
}

// The end of the JSON string that opens at `at` (just past its closing quote).
size_t endOfString(std::string_view text, size_t at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    return text.size();
}

// The end of the JSON value that starts at `at`: the first ',' or '}' outside any string,
// array or object.
size_t endOfValue(std::string_view text, size_t at) {
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = endOfString(text, at);
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && depth-- == 0) return at;
        if (c == ',' && depth == 0) return at;
        ++at;
    }
    return at;
}

// A document that is JSON in every respect but UTF-8: the structure is read from a repaired
// copy, and each entry of the original is then decoded on its own, so that only the entries
// holding bytes that are not UTF-8 are lost. Bytes that are not UTF-8 are never quotes,
// brackets or commas, so the original's structure is the repaired copy's.
std::optional<DecodedDefaults> decodeEntryByEntry(std::string_view text, std::string* error) {
    const DefaultsValue repaired = DefaultsValue::parse(decodeUtf8Lossy(text), nullptr, false);
    if (repaired.is_discarded() || !repaired.is_object()) {
        if (error) *error = repaired.is_discarded() ? "not valid JSON" : "not a JSON object";
        return std::nullopt;
    }
    DecodedDefaults decoded;
    size_t at = skipSpace(text, 0) + 1;  // past the "{"
    for (;;) {
        at = skipSpace(text, at);
        if (at >= text.size() || text[at] != '"') break;  // the closing "}"
        const size_t keyEnd = endOfString(text, at);
        const std::string_view rawKey = text.substr(at, keyEnd - at);
        const size_t valueStart = skipSpace(text, skipSpace(text, keyEnd) + 1);  // past ":"
        const size_t valueEnd = endOfValue(text, valueStart);
        const DefaultsValue key = DefaultsValue::parse(rawKey, nullptr, false);
        DefaultsValue value =
            DefaultsValue::parse(text.substr(valueStart, valueEnd - valueStart), nullptr, false);
        if (!key.is_string()) {
            decoded.dropped.emplace_back(
                decodeUtf8Lossy(rawKey.substr(1, rawKey.size() >= 2 ? rawKey.size() - 2 : 0)),
                "a key that is not UTF-8");
        } else if (value.is_discarded()) {
            decoded.dropped.emplace_back(key.get<std::string>(), "text that is not UTF-8");
        } else {
            addEntry(decoded, key.get<std::string>(), std::move(value));
        }
        at = valueEnd + 1;  // past the "," (or the "}", which ends the loop)
        if (valueEnd >= text.size() || text[valueEnd] == '}') break;
    }
    return decoded;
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

std::optional<DecodedDefaults> decodeDefaultsDocument(std::string_view text, std::string* error) {
    DefaultsValue document = DefaultsValue::parse(text, nullptr, false);
    if (document.is_discarded()) return decodeEntryByEntry(text, error);
    if (!document.is_object()) {
        if (error) *error = "not a JSON object";
        return std::nullopt;
    }
    DecodedDefaults decoded;
    for (auto& [key, value] : document.items()) addEntry(decoded, key, std::move(value));
    return decoded;
}

}  // namespace ondrel
