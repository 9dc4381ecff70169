#include "remotekit/remote/handshake.h"

#include "platform/crypto/base64.h"
#include "remotekit/remote/peer_text.h"

namespace ondrel {
namespace {

// The base64 of 32 bytes: 44 characters, one "=" of padding.
bool isPhoneNonce(const std::string& nonce) {
    if (nonce.size() != 44) return false;
    const auto bytes = base64Decode(nonce);
    return bytes && bytes->size() == 32;
}

}  // namespace

MacHandshake::MacHandshake(std::string macID) : macID_(std::move(macID)) {}

MacMessage MacHandshake::welcome(const std::string& macName, bool paired,
                                 std::optional<std::string> challenge,
                                 std::optional<std::string> proof) const {
    return MacMessage::Welcome{
        .macID = macID_,
        .macName = macName,
        .paired = paired,
        .challenge = std::move(challenge),
        .proof = std::move(proof),
        .version = remoteProtocolVersion,
    };
}

MacHandshake::Next MacHandshake::hello(const std::string& phoneID,
                                       const std::optional<std::string>& nonce,
                                       std::optional<int64_t> version, const std::string& macName,
                                       const std::optional<std::string>& storedToken) {
    if (!nonce || !version || *version < remoteProtocolMinimum) {
        context_.reset();
        return Next{Next::Kind::outdated,
                    {welcome(macName, false, std::nullopt, std::nullopt),
                     MacMessage::PairRefused{.reason = updateReason}}};
    }
    // The phone's nonce goes into every signed context: only a fresh 32-byte value will do.
    if (!isSafePhoneID(phoneID) || !isPhoneNonce(*nonce)) {
        context_.reset();
        return Next{Next::Kind::ignore, {}};
    }
    const std::string macNonce = PairingCrypto::nonce();
    context_ = PairingCrypto::Context{
        .phoneID = phoneID,
        .macID = macID_,
        .phoneNonce = *nonce,
        .macNonce = macNonce,
    };
    if (storedToken) {
        return Next{
            Next::Kind::send,
            {welcome(macName, false, macNonce,
                     PairingCrypto::proof(PairingCrypto::Side::mac, *storedToken, *context_))}};
    }
    return Next{Next::Kind::askForCode, {welcome(macName, false, macNonce, std::nullopt)}};
}

MacHandshake::Next MacHandshake::prove(const std::string& proof, const std::string& macName,
                                       const std::optional<std::string>& storedToken) const {
    if (!context_) return Next{Next::Kind::ignore, {}};
    if (storedToken &&
        PairingCrypto::verify(proof, PairingCrypto::Side::phone, *storedToken, *context_)) {
        return Next{Next::Kind::authorised, {welcome(macName, true, std::nullopt, std::nullopt)}};
    }
    return Next{Next::Kind::askForCode,
                {welcome(macName, false, context_->macNonce, std::nullopt)}};
}

std::optional<std::pair<std::string, MacMessage>> MacHandshake::pair(
    const std::optional<std::string>& key) const {
    if (!key || !context_) return std::nullopt;
    try {
        const PairingCrypto::KeyPair keys;
        std::string token = keys.token(*key, *context_);
        return std::make_pair(
            std::move(token),
            MacMessage(MacMessage::Paired{.token = std::nullopt, .key = keys.publicKey()}));
    } catch (const PairingCrypto::Error&) {
        return std::nullopt;
    } catch (const crypto::CryptoError&) {
        return std::nullopt;
    }
}

PhoneHandshake::PhoneHandshake(std::string phoneID, std::string phoneName,
                               std::optional<std::string> token)
    : phoneID_(std::move(phoneID)), phoneName_(std::move(phoneName)), token_(std::move(token)) {}

PhoneMessage PhoneHandshake::hello() {
    nonce_ = PairingCrypto::nonce();
    context_.reset();
    keys_.reset();
    trusted_ = false;
    macVersion_.reset();
    return PhoneMessage::Hello{
        .phoneID = phoneID_,
        .phoneName = phoneName_,
        .token = std::nullopt,
        .nonce = nonce_,
        .version = remoteProtocolVersion,
    };
}

PhoneHandshake::Next PhoneHandshake::welcome(const std::string& macID, bool paired,
                                             const std::optional<std::string>& challenge,
                                             const std::optional<std::string>& proof,
                                             std::optional<int64_t> version) {
    if (paired)
        return Next{trusted_ ? Next::Kind::ready : Next::Kind::ignore, std::nullopt, std::nullopt};
    if (!challenge || !version || *version < remoteProtocolMinimum) {
        return Next{Next::Kind::macOutdated, std::nullopt, std::nullopt};
    }
    macVersion_ = version;
    context_ = PairingCrypto::Context{
        .phoneID = phoneID_,
        .macID = macID,
        .phoneNonce = nonce_,
        .macNonce = *challenge,
    };
    if (!proof) return Next{Next::Kind::needsCode, std::nullopt, std::nullopt};
    if (!token_ || !PairingCrypto::verify(*proof, PairingCrypto::Side::mac, *token_, *context_)) {
        return Next{Next::Kind::send, PhoneMessage(PhoneMessage::Prove{.proof = ""}), std::nullopt};
    }
    trusted_ = true;
    return Next{Next::Kind::send,
                PhoneMessage(PhoneMessage::Prove{
                    .proof = PairingCrypto::proof(PairingCrypto::Side::phone, *token_, *context_)}),
                std::nullopt};
}

PhoneMessage PhoneHandshake::pair(const std::string& code) {
    keys_.emplace();
    return PhoneMessage::Pair{.code = code, .key = keys_->publicKey()};
}

PhoneHandshake::Next PhoneHandshake::paired(const std::optional<std::string>& key) {
    if (!key || !keys_ || !context_) return Next{Next::Kind::failed, std::nullopt, std::nullopt};
    std::string token;
    try {
        token = keys_->token(*key, *context_);
    } catch (const PairingCrypto::Error&) {
        return Next{Next::Kind::failed, std::nullopt, std::nullopt};
    } catch (const crypto::CryptoError&) {
        return Next{Next::Kind::failed, std::nullopt, std::nullopt};
    }
    keys_.reset();
    trusted_ = true;
    token_ = token;
    return Next{Next::Kind::paired, std::nullopt, std::move(token)};
}

}  // namespace ondrel
