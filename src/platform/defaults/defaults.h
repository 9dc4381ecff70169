#pragma once
// The user-defaults store: typed values by key in a persistent standard domain, with an
// in-memory argument domain that is read first. Values are JSON values; raw bytes ("data")
// are JSON binary values, arrays and dictionaries are JSON arrays and objects.
// Every backend is safe to use from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

using DefaultsValue = nlohmann::json;
using DefaultsDictionary = DefaultsValue::object_t;
using Bytes = std::vector<uint8_t>;

class Defaults {
  public:
    virtual ~Defaults() = default;

    // The value: argument domain first, then the standard domain.
    std::optional<DefaultsValue> object(const std::string& key) const;
    // The standard domain's value alone, ignoring the argument domain.
    std::optional<DefaultsValue> persistentObject(const std::string& key) const {
        return stored(key);
    }

    // Stores a value in the standard domain. A null value removes the key. A value that
    // cannot be stored (a number that is not finite anywhere inside it, or a key that is not
    // UTF-8) removes the key instead and answers false, so the next read gives the default.
    // Text that is not valid UTF-8 is stored with U+FFFD in place of the bad bytes.
    bool set(const std::string& key, DefaultsValue value);
    // Raw bytes are stored as data, never as an array of numbers.
    bool set(const std::string& key, const Bytes& bytes) { return setBytes(key, bytes); }
    bool setBytes(const std::string& key, const Bytes& bytes);
    void remove(const std::string& key) { removeStored(key); }

    // Foundation-style typed reads: absent or unconvertible values give the zero value.
    bool boolValue(const std::string& key) const;
    // Numbers outside the 64-bit range, and text that is no number, read as 0.
    int64_t integer(const std::string& key) const;
    // Never answers a value that is not finite (such values read as 0).
    double doubleValue(const std::string& key) const;
    // Text as stored; numbers and booleans as their decimal text; anything else is absent.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<Bytes> data(const std::string& key) const;
    std::optional<std::vector<DefaultsValue>> array(const std::string& key) const;
    // Absent unless the value is an array whose every element is text.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<DefaultsDictionary> dictionary(const std::string& key) const;

    // The argument domain: values given at start-up, read before the standard domain and
    // never persisted. Values go through the same checks as set().
    bool setArgument(const std::string& key, DefaultsValue value);
    void removeArgument(const std::string& key);
    DefaultsDictionary argumentDomain() const;
    // Replaces the whole argument domain (entries that cannot be stored are left out).
    void setArgumentDomain(const DefaultsDictionary& domain);

    // Keys of the standard domain, sorted.
    virtual std::vector<std::string> keys() const = 0;
    // Writes every change made so far to lasting storage. True when nothing is left
    // unwritten. In-memory backends have nothing to write.
    virtual bool flush() { return true; }

    // The form a value takes when stored: text made valid UTF-8; nullopt when it holds a
    // number that is not finite or is a discarded parse result.
    static std::optional<DefaultsValue> storable(DefaultsValue value);

  protected:
    virtual std::optional<DefaultsValue> stored(const std::string& key) const = 0;
    virtual void setStored(const std::string& key, DefaultsValue value) = 0;
    virtual void removeStored(const std::string& key) = 0;

  private:
    mutable std::mutex argumentsMutex_;
    std::map<std::string, DefaultsValue> arguments_;
};

// In-memory standard domain, for tests. Any thread.
class MemoryDefaults final : public Defaults {
  public:
    std::vector<std::string> keys() const override;

  protected:
    std::optional<DefaultsValue> stored(const std::string& key) const override;
    void setStored(const std::string& key, DefaultsValue value) override;
    void removeStored(const std::string& key) override;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue> values_;
};

}  // namespace ondrel
