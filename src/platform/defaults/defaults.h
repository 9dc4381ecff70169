#pragma once
// The user-defaults store: typed values by key in a persistent standard domain, with an
// in-memory argument domain that is read first. Values are JSON values; raw bytes ("data")
// are JSON binary values. Main thread only unless a backend says otherwise.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ondrel {

using DefaultsValue = nlohmann::json;
using Bytes = std::vector<uint8_t>;

class Defaults {
public:
    virtual ~Defaults() = default;

    // The stored value: argument domain first, then the standard domain.
    std::optional<DefaultsValue> object(const std::string& key) const;
    void set(const std::string& key, DefaultsValue value) { setStored(key, std::move(value)); }
    void remove(const std::string& key) { removeStored(key); }

    // Foundation-style typed reads: absent or unconvertible values give the zero value.
    bool boolValue(const std::string& key) const;
    int64_t integer(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<Bytes> data(const std::string& key) const;

    void setBytes(const std::string& key, const Bytes& bytes);

    // The argument domain: values given at start-up, never persisted.
    void setArgument(const std::string& key, DefaultsValue value) { arguments_[key] = std::move(value); }
    void removeArgument(const std::string& key) { arguments_.erase(key); }

    // Keys of the standard domain.
    virtual std::vector<std::string> keys() const = 0;

protected:
    virtual std::optional<DefaultsValue> stored(const std::string& key) const = 0;
    virtual void setStored(const std::string& key, DefaultsValue value) = 0;
    virtual void removeStored(const std::string& key) = 0;

private:
    std::map<std::string, DefaultsValue> arguments_;
};

// In-memory standard domain, for tests.
class MemoryDefaults final : public Defaults {
public:
    std::vector<std::string> keys() const override;

protected:
    std::optional<DefaultsValue> stored(const std::string& key) const override;
    void setStored(const std::string& key, DefaultsValue value) override;
    void removeStored(const std::string& key) override;

private:
    std::map<std::string, DefaultsValue> values_;
};

}  // namespace ondrel
