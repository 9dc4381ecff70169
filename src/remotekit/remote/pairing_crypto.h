#pragma once
// Every cryptographic step of pairing a phone: fresh nonces, an X25519 key agreement that
// turns a typed-code pairing into a shared token, and HMAC proofs by which each side shows on
// later connections that it holds the token without sending it. Every raw value that crosses
// the link or is stored travels as standard base64 (44 characters for 32 bytes). Free of
// shared state, any thread.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/crypto/crypto.h"

namespace ondrel {

struct PairingCrypto {
    enum class Side { phone, mac };
    static const char* rawValue(Side side) { return side == Side::phone ? "phone" : "mac"; }
    static std::optional<Side> side(std::string_view raw);

    // The fields every proof and token is bound to: one connection's two nonces and both ids.
    struct Context {
        std::string phoneID;
        std::string macID;
        std::string phoneNonce;  // base64
        std::string macNonce;    // base64, the computer's challenge

        bool operator==(const Context&) const = default;

        // label "|" phoneID "|" macID "|" phoneNonce "|" macNonce, as bytes.
        std::string bytes(std::string_view label) const;
    };

    enum class Failure { badKey };
    class Error : public std::runtime_error {
      public:
        explicit Error(Failure failure) : std::runtime_error("bad key"), failure_(failure) {}
        Failure failure() const { return failure_; }

      private:
        Failure failure_;
    };

    // The fixed labels both ends use: HKDF info prefix (23 bytes) and proof prefix (16 bytes).
    static constexpr std::string_view tokenLabel = "ondrel-remote-token-v01";
    static constexpr std::string_view proofPrefix = "ondrel.proof.v1.";

    // One X25519 private key for one pairing attempt; only the public key leaves it.
    class KeyPair {
      public:
        KeyPair();
        // A key pair from a known raw private key (known-answer tests).
        static KeyPair fromRawPrivateKey(std::span<const uint8_t> raw);

        // The raw 32-byte public key as base64.
        std::string publicKey() const;
        // The shared token for the peer's base64 public key and a context, as base64.
        // Throws Error(badKey) when the peer key is not strict base64 of 32 bytes, and
        // crypto::CryptoError when the key agreement itself fails.
        std::string token(std::string_view peerPublicKey, const Context& context) const;

      private:
        explicit KeyPair(crypto::X25519PrivateKey key) : key_(std::move(key)) {}
        crypto::X25519PrivateKey key_;
    };

    // 32 fresh random bytes as base64.
    static std::string nonce();
    // HMAC-SHA-256 of the context bytes under the proof label, keyed by the token's text.
    static std::string proof(Side side, std::string_view token, const Context& context);
    // Whether `proof` is the one `side` would make; never throws.
    static bool verify(std::string_view proof, Side side, std::string_view token,
                       const Context& context);
};

}  // namespace ondrel
