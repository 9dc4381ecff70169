#include "remotekit/remote/pairing_crypto.h"

#include <gtest/gtest.h>

#include "platform/crypto/base64.h"

namespace ondrel {
namespace {

using Side = PairingCrypto::Side;
using Context = PairingCrypto::Context;

crypto::Bytes fromHex(std::string_view hex) {
    crypto::Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// RFC 7748's two private keys with fixed nonces and ids; the expected texts were computed
// with Node's crypto module (pairing_vector.js), not with this code.
const Context kContext{
    .phoneID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
    .macID = "5A2B7C1D-9E8F-4A3B-8C7D-6E5F4A3B2C1D",
    .phoneNonce = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=",
    .macNonce = "oKGio6SlpqeoqaqrrK2ur7CxsrO0tba3uLm6u7y9vr8=",
};
const auto kPhoneKeys = PairingCrypto::KeyPair::fromRawPrivateKey(
    fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
const auto kMacKeys = PairingCrypto::KeyPair::fromRawPrivateKey(
    fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
constexpr const char* kToken = "K6MM7jYLweSGMUMQystwMqsqEZ5A1EozrC680iM2nAI=";
constexpr const char* kPhoneProof = "3+Uih4uZzprZt7JlmJj7louMQObf4h1EyNfXdtMvQt4=";
constexpr const char* kMacProof = "zRwRnzQwibrJ4tfdqJ/x/pS96edNrdDYM40taCeFUlQ=";

TEST(PairingCryptoTest, KnownAnswerVector) {
    EXPECT_EQ(PairingCrypto::tokenLabel.size(), 23u);
    EXPECT_EQ(PairingCrypto::proofPrefix.size(), 16u);
    EXPECT_EQ(kPhoneKeys.publicKey(), "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=");
    EXPECT_EQ(kMacKeys.publicKey(), "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=");
    EXPECT_EQ(kPhoneKeys.token(kMacKeys.publicKey(), kContext), kToken);
    EXPECT_EQ(kMacKeys.token(kPhoneKeys.publicKey(), kContext), kToken);
    EXPECT_EQ(PairingCrypto::proof(Side::phone, kToken, kContext), kPhoneProof);
    EXPECT_EQ(PairingCrypto::proof(Side::mac, kToken, kContext), kMacProof);
    EXPECT_TRUE(PairingCrypto::verify(kPhoneProof, Side::phone, kToken, kContext));
    EXPECT_TRUE(PairingCrypto::verify(kMacProof, Side::mac, kToken, kContext));
    EXPECT_EQ(kContext.bytes("L"),
              "L|E621E1F8-C36C-495A-93FC-0C247A3E6E5F|5A2B7C1D-9E8F-4A3B-8C7D-6E5F4A3B2C1D|"
              "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=|"
              "oKGio6SlpqeoqaqrrK2ur7CxsrO0tba3uLm6u7y9vr8=");
}

TEST(PairingCryptoTest, FreshKeysAgreeAndEveryValueHas44Characters) {
    const PairingCrypto::KeyPair a;
    const PairingCrypto::KeyPair b;
    const std::string token = a.token(b.publicKey(), kContext);
    EXPECT_EQ(token, b.token(a.publicKey(), kContext));
    const std::string nonce = PairingCrypto::nonce();
    EXPECT_NE(nonce, PairingCrypto::nonce());
    for (const std::string& value :
         {nonce, a.publicKey(), token, PairingCrypto::proof(Side::mac, token, kContext)}) {
        EXPECT_EQ(value.size(), 44u) << value;
        EXPECT_EQ(value.back(), '=');
        EXPECT_NE(value[42], '=');
        EXPECT_EQ(base64Decode(value)->size(), 32u);
    }
}

TEST(PairingCryptoTest, ProofsBelongToOneSideTokenAndContext) {
    EXPECT_FALSE(PairingCrypto::verify(kPhoneProof, Side::mac, kToken, kContext));
    EXPECT_FALSE(PairingCrypto::verify(kMacProof, Side::phone, kToken, kContext));
    // Keyed by the token's text, not its decoded bytes.
    const auto tokenBytes = *base64Decode(kToken);
    const std::string rawKey(tokenBytes.begin(), tokenBytes.end());
    EXPECT_FALSE(PairingCrypto::verify(PairingCrypto::proof(Side::phone, rawKey, kContext),
                                       Side::phone, kToken, kContext));
    EXPECT_FALSE(PairingCrypto::verify(kPhoneProof, Side::phone, rawKey, kContext));
    for (const char* proof : {"", "not base64", "3+Uih4uZzprZt7JlmJj7louMQObf4h1EyNfXdtMvQt4",
                              "AAAA", "3+Uih4uZzprZt7JlmJj7louMQObf4h1EyNfXdtMvQt4=AAAA"}) {
        EXPECT_FALSE(PairingCrypto::verify(proof, Side::phone, kToken, kContext)) << proof;
    }
}

TEST(PairingCryptoTest, ChangingAnyContextFieldChangesTokenAndProofs) {
    std::vector<Context> variants(5, kContext);
    variants[0].phoneID = "E621E1F8-C36C-495A-93FC-0C247A3E6E60";
    variants[1].macID = "5A2B7C1D-9E8F-4A3B-8C7D-6E5F4A3B2C1E";
    variants[2].phoneNonce = PairingCrypto::nonce();
    variants[3].macNonce = PairingCrypto::nonce();
    std::swap(variants[4].phoneNonce, variants[4].macNonce);
    for (const auto& context : variants) {
        EXPECT_NE(kPhoneKeys.token(kMacKeys.publicKey(), context), kToken);
        for (Side side : {Side::phone, Side::mac}) {
            EXPECT_NE(PairingCrypto::proof(side, kToken, context),
                      PairingCrypto::proof(side, kToken, kContext));
            EXPECT_FALSE(PairingCrypto::verify(PairingCrypto::proof(side, kToken, kContext), side,
                                               kToken, context));
        }
    }
}

TEST(PairingCryptoTest, BadPeerKeysThrowBadKey) {
    const PairingCrypto::KeyPair keys;
    const std::string b31 = base64Encode(crypto::Bytes(31, 7));
    const std::string b33 = base64Encode(crypto::Bytes(33, 7));
    std::string withSpace = keys.publicKey();
    withSpace.insert(10, " ");
    std::string urlSafe = keys.publicKey();
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    if (urlSafe == keys.publicKey()) urlSafe[0] = '_';
    for (const std::string& bad :
         {b31, b33, withSpace, urlSafe, std::string(), std::string("!!!!")}) {
        try {
            keys.token(bad, kContext);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const PairingCrypto::Error& error) {
            EXPECT_EQ(error.failure(), PairingCrypto::Failure::badKey);
        }
    }
    // A well-formed but low-order key fails in the key agreement itself.
    EXPECT_THROW(keys.token(base64Encode(crypto::Bytes(32, 0)), kContext), crypto::CryptoError);
}

TEST(PairingCryptoTest, SideRawValues) {
    EXPECT_STREQ(PairingCrypto::rawValue(Side::phone), "phone");
    EXPECT_STREQ(PairingCrypto::rawValue(Side::mac), "mac");
    EXPECT_EQ(PairingCrypto::side("mac"), Side::mac);
    EXPECT_EQ(PairingCrypto::side("Mac"), std::nullopt);
}

}  // namespace
}  // namespace ondrel
