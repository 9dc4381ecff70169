#pragma once
// What the computer remembers about the phone remote across launches: its own id, the paired
// phones (name, when paired, when last seen), each phone's pairing token and the microphone
// constants the measurer learns. The list and the constants live in the user defaults under
// "remote.*"; tokens live only in the secret store (service "Ondrel iPhone pairing", account =
// phone id), never in the defaults file. Nothing is cached: every read sees the latest write.
// A phone id that fails isSafePhoneID is never stored, nor used as a key or account.
// Paired/seen are calendar times (seconds since 1970). Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

class Defaults;
class Keychain;

class RemoteStore {
  public:
    static constexpr const char* keychainService = "Ondrel iPhone pairing";
    static constexpr const char* macIDKey = "remote.macID";
    static constexpr const char* phonesKey = "remote.phones";
    static constexpr const char* micConstantsKey = "remote.micConstants";
    // An older key that held tokens in the defaults; removed, never read.
    static constexpr const char* legacyTokensKey = "remote.tokens";
    static constexpr const char* defaultPhoneName = "iPhone";
    // A phone unseen for longer is forgotten when its token is next looked up.
    static constexpr double forgetAfterSec = 7'776'000;  // 90 days

    struct PairedPhone {
        std::string id;
        std::string name;
        double paired = 0;  // calendar seconds
        double seen = 0;
        bool operator==(const PairedPhone&) const = default;
    };

    // Calendar seconds since 1970; tests fix it.
    using WallClock = std::function<double()>;
    static double systemWallNow();

    RemoteStore(Defaults& defaults, Keychain& keychain, WallClock wallNow = systemWallNow);

    double now() const { return wallNow_(); }

    // This computer's id, made once (an upper-case UUID) and kept.
    std::string macID();
    // The phones that still have a token, most recently seen first.
    std::vector<PairedPhone> pairedPhones();
    // The phone's token; forgets the phone (and answers none) when it was last seen more than
    // 90 days before `now`. Also removes the legacy token key.
    std::optional<std::string> token(const std::string& phoneID, double now);
    // Stores a new token and (re)sets the phone's entry: both dates now.
    void setToken(const std::string& token, const std::string& phoneID, const std::string& name);
    // A phone authorised again: `seen` now, name refreshed, `paired` kept.
    void markSeen(const std::string& phoneID, const std::string& name);
    // Token, entry and every microphone constant of the phone.
    void forget(const std::string& phoneID);
    std::optional<double> micConstant(const std::string& phoneID, const std::string& referenceUID);
    void setMicConstant(double ms, const std::string& phoneID, const std::string& referenceUID);
    // Drops the legacy token key (done at start-up and on every token lookup).
    void purgeLegacyTokens();

  private:
    std::optional<std::string> keychainToken(const std::string& phoneID);
    std::optional<PairedPhone> phone(const std::string& phoneID);

    Defaults& defaults_;
    Keychain& keychain_;
    WallClock wallNow_;
};

}  // namespace ondrel
