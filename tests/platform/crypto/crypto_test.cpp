#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include "platform/crypto/base64.h"

namespace ondrel::crypto {
namespace {

Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// RFC 7748 section 6.1.
constexpr std::string_view kAlicePrivate =
    "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
constexpr std::string_view kAlicePublic =
    "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
constexpr std::string_view kBobPrivate =
    "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
constexpr std::string_view kBobPublic =
    "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
constexpr std::string_view kShared =
    "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

TEST(CryptoTest, X25519MatchesRfc7748) {
    const auto alice = X25519PrivateKey::fromRaw(fromHex(kAlicePrivate));
    const auto bob = X25519PrivateKey::fromRaw(fromHex(kBobPrivate));
    EXPECT_EQ(toHex(alice.publicKey()), kAlicePublic);
    EXPECT_EQ(toHex(bob.publicKey()), kBobPublic);
    EXPECT_EQ(toHex(alice.sharedSecret(bob.publicKey())), kShared);
    EXPECT_EQ(toHex(bob.sharedSecret(alice.publicKey())), kShared);
}

TEST(CryptoTest, X25519RejectsLowOrderPeerAndBadSizes) {
    const auto alice = X25519PrivateKey::generate();
    EXPECT_THROW(alice.sharedSecret(Key32{}), CryptoError);  // the all-zero point
    EXPECT_THROW(X25519PrivateKey::fromRaw(Bytes(31, 1)), CryptoError);
    const auto other = X25519PrivateKey::generate();
    EXPECT_NE(alice.publicKey(), other.publicKey());
    EXPECT_EQ(alice.sharedSecret(other.publicKey()), other.sharedSecret(alice.publicKey()));
}

TEST(CryptoTest, HkdfHmacAndDigestsMatchRfcVectors) {
    // RFC 5869 test case 1.
    EXPECT_EQ(
        toHex(hkdfSha256(Bytes(22, 0x0b), fromHex("000102030405060708090a0b0c"),
                         fromHex("f0f1f2f3f4f5f6f7f8f9"), 42)),
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // RFC 4231 test case 2.
    const auto mac = hmacSha256(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"));
    EXPECT_EQ(toHex(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_TRUE(hmacSha256Verify(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), mac));
    Bytes tampered(mac.begin(), mac.end());
    tampered[31] ^= 1;
    EXPECT_FALSE(
        hmacSha256Verify(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), tampered));
    EXPECT_FALSE(
        hmacSha256Verify(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), Bytes{}));
    EXPECT_EQ(toHex(sha1(bytesOf("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(toHex(sha256(bytesOf("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(toHex(hmacSha256({}, {})),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(CryptoTest, RandomBytesDiffer) {
    EXPECT_EQ(randomBytes(32).size(), 32u);
    EXPECT_NE(randomBytes(32), randomBytes(32));
    EXPECT_TRUE(randomBytes(0).empty());
}

TEST(Base64Test, EncodesRfc4648Vectors) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : rows) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
        const auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    EXPECT_EQ(base64Encode(Bytes{0xfb, 0xff}), "+/8=");
}

TEST(Base64Test, DecodingIsStrict) {
    const std::string_view rejected[] = {
        "Zg=",     // length not a multiple of four
        "Zm9v\n",  // line break
        " Zm9v",   // whitespace
        "Zm 9",    // whitespace inside
        "Zm-v",    // URL-safe alphabet
        "Zm_v",
        "Z===",  // too much padding
        "====",
        "Zg==Zg==",  // padding in the middle
        "Zm=v",
        "Zh==",  // non-zero bits below the last byte
        "Zm9=",
    };
    for (const auto text : rejected) EXPECT_FALSE(base64Decode(text).has_value()) << text;
    EXPECT_FALSE(base64Decode(std::string_view("Zm9v\0AAA", 8)).has_value());
}

}  // namespace
}  // namespace ondrel::crypto
