#pragma once
// Both halves of the remote link's handshake. A phone that paired before proves, without
// sending it, that it holds the shared token, and the computer proves the same; a phone that
// never paired is asked for the code the computer shows, and the two agree on a new token by
// a key exchange. Each half is a plain value that sends nothing itself: every operation takes
// what arrived and returns what to send and what the caller does next. One half per
// connection, used by one thread (the computer's on its main thread).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "remotekit/remote/mac_message.h"
#include "remotekit/remote/pairing_crypto.h"
#include "remotekit/remote/phone_message.h"
#include "remotekit/remote/remote_protocol.h"

namespace ondrel {

class MacHandshake {
  public:
    struct Next {
        enum class Kind {
            send,        // send the messages
            askForCode,  // send the messages, then start pairing by code
            authorised,  // the phone is authorised: send the messages, then the full state
            outdated,    // send the messages; the session stays unauthorised
            ignore,      // nothing to send, nothing to do
        };
        Kind kind = Kind::ignore;
        std::vector<MacMessage> messages;
        bool operator==(const Next&) const = default;
    };

    // The refusal sent to a phone whose protocol is too old.
    static constexpr const char* updateReason =
        "Update Ondrel on this iPhone to connect to this computer.";

    explicit MacHandshake(std::string macID);

    const std::string& macID() const { return macID_; }

    // A phone's hello. Starts over with a fresh challenge on every call. A phone id that is
    // not safe to join into the signed context (isSafePhoneID), or a nonce that is not the
    // base64 of 32 bytes, is ignored and clears the context, so no proof or token is ever
    // bound to it.
    Next hello(const std::string& phoneID, const std::optional<std::string>& nonce,
               std::optional<int64_t> version, const std::string& macName,
               const std::optional<std::string>& storedToken);

    // A phone's proof; changes nothing.
    Next prove(const std::string& proof, const std::string& macName,
               const std::optional<std::string>& storedToken) const;

    // After the caller accepted the typed code: the new token and the reply carrying this
    // side's public key, or nothing when the key is absent or unusable or no hello was
    // accepted. Changes nothing; the key pair is dropped at once.
    std::optional<std::pair<std::string, MacMessage>> pair(
        const std::optional<std::string>& key) const;

  private:
    MacMessage welcome(const std::string& macName, bool paired,
                       std::optional<std::string> challenge,
                       std::optional<std::string> proof) const;

    std::string macID_;
    std::optional<PairingCrypto::Context> context_;
};

class PhoneHandshake {
  public:
    struct Next {
        enum class Kind {
            send,         // send `message`
            paired,       // pairing succeeded: store `token`
            needsCode,    // ask the user for the code the computer shows
            ready,        // the computer has authorised this phone
            macOutdated,  // the computer's protocol is too old
            failed,       // the pairing by code did not complete
            ignore,       // nothing to do
        };
        Kind kind = Kind::ignore;
        std::optional<PhoneMessage> message;
        std::optional<std::string> token;
        bool operator==(const Next&) const = default;
    };

    PhoneHandshake(std::string phoneID, std::string phoneName, std::optional<std::string> token);

    const std::string& phoneID() const { return phoneID_; }
    const std::string& phoneName() const { return phoneName_; }
    const std::optional<std::string>& token() const { return token_; }
    bool trusted() const { return trusted_; }
    std::optional<int64_t> macVersion() const { return macVersion_; }

    // The first message on every new connection; starts the half over.
    PhoneMessage hello();
    // A received welcome (its macName plays no part here).
    Next welcome(const std::string& macID, bool paired, const std::optional<std::string>& challenge,
                 const std::optional<std::string>& proof, std::optional<int64_t> version);
    // The code the user typed, sent as typed with a fresh public key.
    PhoneMessage pair(const std::string& code);
    // A received `paired`: derives the token from the computer's key.
    Next paired(const std::optional<std::string>& key);

  private:
    std::string phoneID_;
    std::string phoneName_;
    std::optional<std::string> token_;
    bool trusted_ = false;
    std::optional<int64_t> macVersion_;
    std::string nonce_;
    std::optional<PairingCrypto::Context> context_;
    std::optional<PairingCrypto::KeyPair> keys_;
};

}  // namespace ondrel
