#include "platform/defaults/defaults.h"

#include <cmath>
#include <limits>

namespace ondrel {

std::optional<DefaultsValue> Defaults::object(const std::string& key) const {
    if (auto it = arguments_.find(key); it != arguments_.end()) return it->second;
    return stored(key);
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
    if (value->is_number_integer()) return value->get<int64_t>();
    if (value->is_number()) {
        const double d = value->get<double>();
        // Out-of-range or non-finite values read as absent rather than wrapping.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return 0;
        return static_cast<int64_t>(d);
    }
    if (value->is_string()) {
        try {
            return std::stoll(value->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double Defaults::doubleValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        try {
            return std::stod(value->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

std::optional<std::string> Defaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<Bytes> Defaults::data(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_binary()) return std::nullopt;
    const auto& bin = value->get_binary();
    return Bytes(bin.begin(), bin.end());
}

void Defaults::setBytes(const std::string& key, const Bytes& bytes) {
    set(key, DefaultsValue::binary(bytes));
}

std::vector<std::string> MemoryDefaults::keys() const {
    std::vector<std::string> out;
    for (const auto& entry : values_) out.push_back(entry.first);
    return out;
}

std::optional<DefaultsValue> MemoryDefaults::stored(const std::string& key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void MemoryDefaults::setStored(const std::string& key, DefaultsValue value) {
    values_[key] = std::move(value);
}

void MemoryDefaults::removeStored(const std::string& key) { values_.erase(key); }

}  // namespace ondrel
