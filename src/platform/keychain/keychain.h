#pragma once
// Generic passwords by service and account, kept in the desktop's secret store. A secret is
// never written anywhere else: when the store cannot be reached, storing fails with
// KeychainError and nothing is kept. Calls block the caller for a round trip to the store;
// every backend may be called from any thread, one call at a time per object.

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace ondrel {

class KeychainError : public std::runtime_error {
  public:
    enum class Code {
        unavailable,  // no secret store answers (no session bus, no Secret Service, locked)
        failed,       // the store answered with an error
    };

    KeychainError(Code code, const std::string& message)
        : std::runtime_error(message), code_(code) {}

    Code code() const { return code_; }

  private:
    Code code_;
};

class Keychain {
  public:
    virtual ~Keychain() = default;

    // Stores the secret, replacing any item of the same service and account. Throws KeychainError.
    virtual void set(const std::string& service, const std::string& account,
                     const std::string& secret) = 0;
    // The stored secret, nullopt when there is none. Throws KeychainError when the store cannot be
    // asked.
    virtual std::optional<std::string> get(const std::string& service,
                                           const std::string& account) = 0;
    // Removes the item; true when one was there. Throws KeychainError when the store cannot be
    // asked.
    virtual bool remove(const std::string& service, const std::string& account) = 0;
};

// In-memory store for tests; can be switched to behave like a store that does not answer.
class MemoryKeychain final : public Keychain {
  public:
    void set(const std::string& service, const std::string& account,
             const std::string& secret) override;
    std::optional<std::string> get(const std::string& service, const std::string& account) override;
    bool remove(const std::string& service, const std::string& account) override;

    void setAvailable(bool available);
    size_t count() const;

  private:
    void requireAvailable() const;

    mutable std::mutex mutex_;
    bool available_ = true;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace ondrel
