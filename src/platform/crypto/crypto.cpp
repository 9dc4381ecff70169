#include "platform/crypto/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>

#include "platform/crypto/openssl_lifetime.h"

namespace ondrel::crypto {

namespace {

[[maybe_unused]] const bool kOpenSslKept = keepOpenSslForTheProcess();

[[noreturn]] void fail(const char* what) {
    const unsigned long code = ERR_get_error();
    std::string text = what;
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    ERR_clear_error();
    throw CryptoError(text);
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// OpenSSL takes non-const pointers for input buffers in OSSL_PARAM; it does not write them.
void* mutableData(std::span<const uint8_t> bytes) {
    static uint8_t empty = 0;
    return bytes.empty() ? &empty : const_cast<uint8_t*>(bytes.data());
}

Pkey privateKeyFromRaw(const Key32& raw) {
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
    if (!key) fail("X25519 private key");
    return key;
}

template <size_t N>
std::array<uint8_t, N> digest(const char* name, std::span<const uint8_t> data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) fail("digest fetch");
    std::array<uint8_t, N> out{};
    unsigned int size = 0;
    const int ok = EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr);
    EVP_MD_free(md);
    if (ok != 1 || size != N) fail("digest");
    return out;
}

}  // namespace

Bytes randomBytes(size_t count) {
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) fail("random bytes");
    return out;
}

X25519PrivateKey X25519PrivateKey::generate() {
    const Bytes raw = randomBytes(32);
    return fromRaw(raw);
}

X25519PrivateKey X25519PrivateKey::fromRaw(std::span<const uint8_t> raw) {
    if (raw.size() != 32) throw CryptoError("X25519 private key must have 32 bytes");
    X25519PrivateKey key;
    std::copy(raw.begin(), raw.end(), key.private_.begin());
    Pkey pkey = privateKeyFromRaw(key.private_);
    size_t size = key.public_.size();
    if (EVP_PKEY_get_raw_public_key(pkey.get(), key.public_.data(), &size) != 1 || size != 32) {
        fail("X25519 public key");
    }
    return key;
}

Key32 X25519PrivateKey::sharedSecret(const Key32& peerPublicKey) const {
    Pkey own = privateKeyFromRaw(private_);
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(),
                                          peerPublicKey.size()));
    if (!peer) fail("X25519 peer key");
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        fail("X25519 key agreement");
    }
    Key32 secret{};
    size_t size = secret.size();
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &size) != 1 || size != secret.size()) {
        fail("X25519 key agreement");
    }
    return secret;
}

Bytes hkdfSha256(std::span<const uint8_t> inputKey, std::span<const uint8_t> salt,
                 std::span<const uint8_t> info, size_t length) {
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) fail("HKDF fetch");
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) fail("HKDF context");
    char digestName[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutableData(inputKey),
                                          inputKey.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableData(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutableData(info), info.size()),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) fail("HKDF derive");
    return out;
}

Key32 hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) fail("HMAC fetch");
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) fail("HMAC context");
    char digestName[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key is legal HMAC; OpenSSL wants a non-null pointer for it.
    static const uint8_t emptyKey = 0;
    const uint8_t* keyData = key.empty() ? &emptyKey : key.data();
    if (EVP_MAC_init(ctx.get(), keyData, key.size(), params) != 1) fail("HMAC init");
    if (!message.empty() && EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1) {
        fail("HMAC update");
    }
    Key32 out{};
    size_t size = 0;
    if (EVP_MAC_final(ctx.get(), out.data(), &size, out.size()) != 1 || size != out.size()) {
        fail("HMAC final");
    }
    return out;
}

bool hmacSha256Verify(std::span<const uint8_t> key, std::span<const uint8_t> message,
                      std::span<const uint8_t> mac) {
    if (mac.size() != 32) return false;
    const Key32 expected = hmacSha256(key, message);
    return CRYPTO_memcmp(expected.data(), mac.data(), expected.size()) == 0;
}

std::array<uint8_t, 20> sha1(std::span<const uint8_t> data) {
    return digest<20>("SHA1", data);
}

Key32 sha256(std::span<const uint8_t> data) {
    return digest<32>("SHA256", data);
}

std::string toHex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace ondrel::crypto
