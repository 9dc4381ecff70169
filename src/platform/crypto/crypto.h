#pragma once
// The cryptographic primitives the system needs, over OpenSSL 3: secure random bytes,
// X25519 key agreement, HKDF and HMAC over SHA-256, SHA-1 and SHA-256 digests.
// Every function is free of shared state and may run on any thread.

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::crypto {

using Bytes = std::vector<uint8_t>;
using Key32 = std::array<uint8_t, 32>;

// A failure inside the cryptographic library (its own error text attached).
class CryptoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Fresh bytes from the system's secure random source. Throws CryptoError when it fails.
Bytes randomBytes(size_t count);

// The bytes of a text, for keys and messages built from strings.
inline std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// One X25519 (RFC 7748) private key. Only the public key leaves it.
class X25519PrivateKey {
  public:
    // A new key from the secure random source.
    static X25519PrivateKey generate();
    // A key from its raw 32-byte form (known-answer tests). Throws CryptoError when the
    // size is not 32.
    static X25519PrivateKey fromRaw(std::span<const uint8_t> raw);

    const Key32& publicKey() const { return public_; }
    // The shared secret with a peer's raw 32-byte public key. Throws CryptoError when the
    // key agreement fails (a low-order peer key gives an all-zero secret, which fails).
    Key32 sharedSecret(const Key32& peerPublicKey) const;

  private:
    X25519PrivateKey() = default;
    Key32 private_{};
    Key32 public_{};
};

// HKDF over SHA-256 (RFC 5869): extract with the salt, expand with the info.
Bytes hkdfSha256(std::span<const uint8_t> inputKey, std::span<const uint8_t> salt,
                 std::span<const uint8_t> info, size_t length);

// HMAC over SHA-256 (RFC 2104), 32 bytes.
Key32 hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message);

// Whether `mac` is the HMAC-SHA-256 of the message under the key, compared in constant time.
// A mac of any other length is simply not valid.
bool hmacSha256Verify(std::span<const uint8_t> key, std::span<const uint8_t> message,
                      std::span<const uint8_t> mac);

std::array<uint8_t, 20> sha1(std::span<const uint8_t> data);
Key32 sha256(std::span<const uint8_t> data);

// Lower-case hexadecimal text of bytes (diagnostics and tests).
std::string toHex(std::span<const uint8_t> bytes);

}  // namespace ondrel::crypto
