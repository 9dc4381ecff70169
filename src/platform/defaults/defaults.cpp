#include "platform/defaults/defaults.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/log/log.h"
#include "platform/text/utf8.h"

namespace ondrel {

namespace {

// Deeper values are refused rather than walked (they come from no setting of ours).
constexpr int kMaxDepth = 256;

bool makeStorable(DefaultsValue& value, int depth) {
    if (depth > kMaxDepth) return false;
    switch (value.type()) {
        case DefaultsValue::value_t::discarded:
            return false;
        case DefaultsValue::value_t::number_float:
            return std::isfinite(value.get<double>());
        case DefaultsValue::value_t::string: {
            auto& text = value.get_ref<std::string&>();
            if (!isValidUtf8(text)) text = decodeUtf8Lossy(text);
            return true;
        }
        case DefaultsValue::value_t::array:
            for (auto& element : value) {
                if (!makeStorable(element, depth + 1)) return false;
            }
            return true;
        case DefaultsValue::value_t::object: {
            auto& members = value.get_ref<DefaultsDictionary&>();
            bool keysValid = true;
            for (auto& [memberKey, member] : members) {
                if (!makeStorable(member, depth + 1)) return false;
                if (!isValidUtf8(memberKey)) keysValid = false;
            }
            if (!keysValid) {
                DefaultsDictionary repaired;
                for (auto& [memberKey, member] : members) {
                    repaired[decodeUtf8Lossy(memberKey)] = std::move(member);
                }
                members = std::move(repaired);
            }
            return true;
        }
        default:
            return true;
    }
}

std::optional<int64_t> parseInteger(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE) return std::nullopt;
    return static_cast<int64_t>(parsed);
}

}  // namespace

std::optional<DefaultsValue> Defaults::storable(DefaultsValue value) {
    if (!makeStorable(value, 0)) return std::nullopt;
    return value;
}

std::optional<DefaultsValue> Defaults::object(const std::string& key) const {
    {
        std::lock_guard lock(argumentsMutex_);
        if (auto it = arguments_.find(key); it != arguments_.end()) return it->second;
    }
    return stored(key);
}

bool Defaults::set(const std::string& key, DefaultsValue value) {
    if (value.is_null()) {
        removeStored(key);
        return true;
    }
    auto checked = isValidUtf8(key) ? storable(std::move(value)) : std::nullopt;
    if (!checked) {
        removeStored(key);
        logSystemf(LogLevel::error, "defaults", "value for %@ cannot be stored; key removed",
                   {key});
        return false;
    }
    setStored(key, std::move(*checked));
    return true;
}

bool Defaults::setBytes(const std::string& key, const Bytes& bytes) {
    return set(key, DefaultsValue::binary(bytes));
}

bool Defaults::boolValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) {
        const auto& s = value->get_ref<const std::string&>();
        return s == "YES" || s == "true" || s == "1" || s == "yes";
    }
    return false;
}

int64_t Defaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_unsigned()) {
        const uint64_t u = value->get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? 0
                   : static_cast<int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<int64_t>();
    if (value->is_number()) {
        const double d = value->get<double>();
        // Out-of-range or non-finite values read as 0 rather than wrapping.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return 0;
        return static_cast<int64_t>(d);
    }
    if (value->is_string()) return parseInteger(value->get<std::string>()).value_or(0);
    return 0;
}

double Defaults::doubleValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) {
        const double d = value->get<double>();
        return std::isfinite(d) ? d : 0;
    }
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        char* end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        return end != text.c_str() && std::isfinite(d) ? d : 0;
    }
    return 0;
}

std::optional<std::string> Defaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return std::string(value->get<bool>() ? "1" : "0");
    if (value->is_number()) return value->dump();
    return std::nullopt;
}

std::optional<Bytes> Defaults::data(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_binary()) return std::nullopt;
    const auto& bin = value->get_binary();
    return Bytes(bin.begin(), bin.end());
}

std::optional<std::vector<DefaultsValue>> Defaults::array(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_array()) return std::nullopt;
    return value->get<std::vector<DefaultsValue>>();
}

std::optional<std::vector<std::string>> Defaults::stringArray(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string()) return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<DefaultsDictionary> Defaults::dictionary(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_object()) return std::nullopt;
    return value->get_ref<const DefaultsDictionary&>();
}

bool Defaults::setArgument(const std::string& key, DefaultsValue value) {
    if (value.is_null()) {
        removeArgument(key);
        return true;
    }
    auto checked = isValidUtf8(key) ? storable(std::move(value)) : std::nullopt;
    std::lock_guard lock(argumentsMutex_);
    if (!checked) {
        arguments_.erase(key);
        return false;
    }
    arguments_[key] = std::move(*checked);
    return true;
}

void Defaults::removeArgument(const std::string& key) {
    std::lock_guard lock(argumentsMutex_);
    arguments_.erase(key);
}

DefaultsDictionary Defaults::argumentDomain() const {
    std::lock_guard lock(argumentsMutex_);
    return DefaultsDictionary(arguments_.begin(), arguments_.end());
}

void Defaults::setArgumentDomain(const DefaultsDictionary& domain) {
    std::map<std::string, DefaultsValue> replaced;
    for (const auto& [key, value] : domain) {
        if (value.is_null() || !isValidUtf8(key)) continue;
        if (auto checked = storable(value)) replaced[key] = std::move(*checked);
    }
    std::lock_guard lock(argumentsMutex_);
    arguments_ = std::move(replaced);
}

std::vector<std::string> MemoryDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : values_) out.push_back(entry.first);
    return out;
}

std::optional<DefaultsValue> MemoryDefaults::stored(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void MemoryDefaults::setStored(const std::string& key, DefaultsValue value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

void MemoryDefaults::removeStored(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

}  // namespace ondrel
