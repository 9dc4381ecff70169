#include "remotekit/remote/pairing_crypto.h"

#include "platform/crypto/base64.h"

namespace ondrel {

namespace {

std::string proofLabel(PairingCrypto::Side side) {
    std::string label(PairingCrypto::proofPrefix);
    label += PairingCrypto::rawValue(side);
    return label;
}

}  // namespace

std::optional<PairingCrypto::Side> PairingCrypto::side(std::string_view raw) {
    if (raw == "phone") return Side::phone;
    if (raw == "mac") return Side::mac;
    return std::nullopt;
}

std::string PairingCrypto::Context::bytes(std::string_view label) const {
    std::string out;
    out.reserve(label.size() + phoneID.size() + macID.size() + phoneNonce.size() + macNonce.size() +
                4);
    out += label;
    out += '|';
    out += phoneID;
    out += '|';
    out += macID;
    out += '|';
    out += phoneNonce;
    out += '|';
    out += macNonce;
    return out;
}

PairingCrypto::KeyPair::KeyPair() : key_(crypto::X25519PrivateKey::generate()) {}

PairingCrypto::KeyPair PairingCrypto::KeyPair::fromRawPrivateKey(std::span<const uint8_t> raw) {
    return KeyPair(crypto::X25519PrivateKey::fromRaw(raw));
}

std::string PairingCrypto::KeyPair::publicKey() const {
    return base64Encode(key_.publicKey());
}

std::string PairingCrypto::KeyPair::token(std::string_view peerPublicKey,
                                          const Context& context) const {
    const auto decoded = base64Decode(peerPublicKey);
    if (!decoded || decoded->size() != 32) throw Error(Failure::badKey);
    crypto::Key32 peer{};
    std::copy(decoded->begin(), decoded->end(), peer.begin());
    const crypto::Key32 secret = key_.sharedSecret(peer);
    const std::string salt = context.phoneNonce + context.macNonce;
    const std::string info = context.bytes(tokenLabel);
    const auto token = crypto::hkdfSha256(secret, crypto::bytesOf(salt), crypto::bytesOf(info), 32);
    return base64Encode(token);
}

std::string PairingCrypto::nonce() {
    return base64Encode(crypto::randomBytes(32));
}

std::string PairingCrypto::proof(Side side, std::string_view token, const Context& context) {
    const std::string message = context.bytes(proofLabel(side));
    return base64Encode(crypto::hmacSha256(crypto::bytesOf(token), crypto::bytesOf(message)));
}

bool PairingCrypto::verify(std::string_view proof, Side side, std::string_view token,
                           const Context& context) {
    const auto decoded = base64Decode(proof);
    if (!decoded) return false;
    try {
        const std::string message = context.bytes(proofLabel(side));
        return crypto::hmacSha256Verify(crypto::bytesOf(token), crypto::bytesOf(message), *decoded);
    } catch (const crypto::CryptoError&) {
        return false;
    }
}

}  // namespace ondrel
