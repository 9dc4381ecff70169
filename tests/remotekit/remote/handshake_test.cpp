#include "remotekit/remote/handshake.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

using MacKind = MacHandshake::Next::Kind;
using PhoneKind = PhoneHandshake::Next::Kind;

constexpr const char* kMacID = "5A2B7C1D-9E8F-4A3B-8C7D-6E5F4A3B2C1D";
constexpr const char* kPhoneID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
// A phone's nonce: the base64 of 32 bytes.
constexpr const char* kNonce = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

const MacMessage::Welcome& welcomeOf(const MacMessage& message) {
    const auto* welcome = message.as<MacMessage::Welcome>();
    EXPECT_NE(welcome, nullptr);
    static const MacMessage::Welcome none{};
    return welcome ? *welcome : none;
}

// Drives one phone half against one computer half, as the two ends would over a connection.
struct Pairing {
    MacHandshake mac{kMacID};
    PhoneHandshake phone;
    std::optional<std::string> macToken;

    Pairing(std::optional<std::string> phoneToken, std::optional<std::string> macStored)
        : phone(kPhoneID, "Ana", std::move(phoneToken)), macToken(std::move(macStored)) {}

    MacHandshake::Next hello() {
        const auto hello = *phone.hello().as<PhoneMessage::Hello>();
        return mac.hello(hello.phoneID, hello.nonce, hello.version, "Studio", macToken);
    }
    PhoneHandshake::Next toPhone(const MacMessage& message) {
        const auto& w = welcomeOf(message);
        return phone.welcome(w.macID, w.paired, w.challenge, w.proof, w.version);
    }
};

TEST(HandshakeTest, ReconnectWithASharedToken) {
    Pairing p("K6MM7jYLweSGMUMQystwMqsqEZ5A1EozrC680iM2nAI=",
              "K6MM7jYLweSGMUMQystwMqsqEZ5A1EozrC680iM2nAI=");
    const auto hello = p.hello();
    ASSERT_EQ(hello.kind, MacKind::send);
    ASSERT_EQ(hello.messages.size(), 1u);
    EXPECT_TRUE(welcomeOf(hello.messages[0]).proof.has_value());
    const auto prove = p.toPhone(hello.messages[0]);
    ASSERT_EQ(prove.kind, PhoneKind::send);
    EXPECT_TRUE(p.phone.trusted());
    EXPECT_EQ(p.phone.macVersion(), 3);
    const auto proof = prove.message->as<PhoneMessage::Prove>()->proof;
    const auto accepted = p.mac.prove(proof, "Studio", p.macToken);
    ASSERT_EQ(accepted.kind, MacKind::authorised);
    const auto& welcome = welcomeOf(accepted.messages.at(0));
    EXPECT_TRUE(welcome.paired);
    EXPECT_FALSE(welcome.challenge || welcome.proof);
    EXPECT_EQ(p.toPhone(accepted.messages[0]).kind, PhoneKind::ready);
}

TEST(HandshakeTest, FirstPairingByCodeAgreesOnOneToken) {
    Pairing p(std::nullopt, std::nullopt);
    const auto hello = p.hello();
    ASSERT_EQ(hello.kind, MacKind::askForCode);
    EXPECT_FALSE(welcomeOf(hello.messages.at(0)).proof.has_value());
    EXPECT_EQ(p.toPhone(hello.messages[0]).kind, PhoneKind::needsCode);
    const auto pair = *p.phone.pair("0427").as<PhoneMessage::Pair>();
    EXPECT_EQ(pair.code, "0427");
    const auto reply = p.mac.pair(pair.key);
    ASSERT_TRUE(reply.has_value());
    const auto* paired = reply->second.as<MacMessage::Paired>();
    ASSERT_NE(paired, nullptr);
    EXPECT_FALSE(paired->token.has_value());  // the computer never sends the token
    const auto done = p.phone.paired(paired->key);
    ASSERT_EQ(done.kind, PhoneKind::paired);
    EXPECT_EQ(*done.token, reply->first);
    EXPECT_EQ(p.phone.token(), reply->first);
    EXPECT_TRUE(p.phone.trusted());
    // The token works on the next connection.
    Pairing again(reply->first, reply->first);
    const auto next = again.toPhone(again.hello().messages.at(0));
    EXPECT_EQ(
        again.mac.prove(next.message->as<PhoneMessage::Prove>()->proof, "Studio", reply->first)
            .kind,
        MacKind::authorised);
}

TEST(HandshakeTest, MismatchedTokensFallBackToTheCode) {
    // The computer holds a token the phone cannot verify: empty proof, then the same challenge.
    Pairing p("b3RoZXItdG9rZW4tb3RoZXItdG9rZW4tb3RoZXItdG8=",
              "dGhpcy10b2tlbi10aGlzLXRva2VuLXRoaXMtdG9rZW4=");
    const auto hello = p.hello();
    const auto prove = p.toPhone(hello.messages.at(0));
    ASSERT_EQ(prove.kind, PhoneKind::send);
    EXPECT_EQ(prove.message->as<PhoneMessage::Prove>()->proof, "");
    EXPECT_FALSE(p.phone.trusted());
    const auto refused = p.mac.prove("", "Studio", p.macToken);
    ASSERT_EQ(refused.kind, MacKind::askForCode);
    EXPECT_EQ(welcomeOf(refused.messages.at(0)).challenge, welcomeOf(hello.messages[0]).challenge);
    // A phone with a token but a computer without one goes straight to the code.
    Pairing q("dGhpcy10b2tlbi10aGlzLXRva2VuLXRoaXMtdG9rZW4=", std::nullopt);
    EXPECT_EQ(q.hello().kind, MacKind::askForCode);
    // A proof for the right token that the computer no longer stores asks for the code too.
    Pairing r("dGhpcy10b2tlbi10aGlzLXRva2VuLXRoaXMtdG9rZW4=",
              "dGhpcy10b2tlbi10aGlzLXRva2VuLXRoaXMtdG9rZW4=");
    const auto rHello = r.hello();
    const auto rProof = r.toPhone(rHello.messages.at(0)).message->as<PhoneMessage::Prove>()->proof;
    EXPECT_EQ(r.mac.prove(rProof, "Studio", std::nullopt).kind, MacKind::askForCode);
}

TEST(HandshakeTest, OutdatedPhonesAreRefused) {
    const struct {
        std::optional<std::string> nonce;
        std::optional<int64_t> version;
    } rows[] = {{kNonce, 1}, {kNonce, std::nullopt}, {std::nullopt, 3}};
    for (const auto& row : rows) {
        MacHandshake mac(kMacID);
        const auto next = mac.hello(kPhoneID, row.nonce, row.version, "Studio", std::nullopt);
        ASSERT_EQ(next.kind, MacKind::outdated);
        ASSERT_EQ(next.messages.size(), 2u);
        const auto& welcome = welcomeOf(next.messages[0]);
        EXPECT_FALSE(welcome.paired || welcome.challenge || welcome.proof);
        EXPECT_EQ(welcome.version, 3);
        EXPECT_EQ(next.messages[1],
                  MacMessage(MacMessage::PairRefused{
                      .reason = "Update Ondrel on this iPhone to connect to this computer."}));
        EXPECT_EQ(mac.prove("x", "Studio", "t").kind, MacKind::ignore);
    }
    MacHandshake newer(kMacID);
    EXPECT_EQ(newer.hello(kPhoneID, kNonce, 7, "Studio", std::nullopt).kind, MacKind::askForCode);
}

TEST(HandshakeTest, OutdatedComputersAreNoticed) {
    PhoneHandshake phone(kPhoneID, "Ana", std::nullopt);
    phone.hello();
    EXPECT_EQ(phone.welcome(kMacID, false, std::nullopt, std::nullopt, 3).kind,
              PhoneKind::macOutdated);
    EXPECT_EQ(phone.welcome(kMacID, false, "Y2g=", std::nullopt, 1).kind, PhoneKind::macOutdated);
    EXPECT_EQ(phone.welcome(kMacID, false, "Y2g=", std::nullopt, std::nullopt).kind,
              PhoneKind::macOutdated);
    EXPECT_EQ(phone.macVersion(), std::nullopt);
    // A paired welcome before any proof is ignored.
    EXPECT_EQ(phone.welcome(kMacID, true, std::nullopt, std::nullopt, 3).kind, PhoneKind::ignore);
    // A proof while no token is stored gets the empty proof.
    const auto next = phone.welcome(kMacID, false, "Y2g=", "cHJvb2Y=", 3);
    EXPECT_EQ(next.kind, PhoneKind::send);
    EXPECT_EQ(next.message, PhoneMessage(PhoneMessage::Prove{.proof = ""}));
}

TEST(HandshakeTest, EveryHelloStartsOver) {
    const std::string token = "dGhpcy10b2tlbi10aGlzLXRva2VuLXRoaXMtdG9rZW4=";
    Pairing p(token, token);
    const auto first = p.hello();
    const auto proof = p.toPhone(first.messages.at(0)).message->as<PhoneMessage::Prove>()->proof;
    const auto second = p.mac.hello(kPhoneID, kNonce, 3, "Studio", token);
    EXPECT_NE(welcomeOf(second.messages.at(0)).challenge, welcomeOf(first.messages[0]).challenge);
    EXPECT_EQ(p.mac.prove(proof, "Studio", token).kind, MacKind::askForCode);
    for (const auto& next : {first, second}) {
        for (const auto& message : next.messages) EXPECT_EQ(welcomeOf(message).version, 3);
    }
}

TEST(HandshakeTest, PairingNeedsAHelloAndAUsableKey) {
    const PairingCrypto::KeyPair keys;
    MacHandshake mac(kMacID);
    EXPECT_FALSE(mac.pair(keys.publicKey()).has_value());  // no hello yet
    mac.hello(kPhoneID, kNonce, 3, "Studio", std::nullopt);
    EXPECT_FALSE(mac.pair(std::nullopt).has_value());
    EXPECT_FALSE(mac.pair(std::string("bm90IGEga2V5")).has_value());
    EXPECT_FALSE(mac.pair(std::string(44, 'A')).has_value());  // low-order point
    EXPECT_TRUE(mac.pair(keys.publicKey()).has_value());

    PhoneHandshake phone(kPhoneID, "Ana", std::nullopt);
    phone.hello();
    EXPECT_EQ(phone.paired(keys.publicKey()).kind, PhoneKind::failed);  // no key pair yet
    phone.pair("1234");
    EXPECT_EQ(phone.paired(keys.publicKey()).kind, PhoneKind::failed);  // no context yet
    phone.welcome(kMacID, false, "Y2g=", std::nullopt, 3);
    EXPECT_EQ(phone.paired(std::nullopt).kind, PhoneKind::failed);
    EXPECT_EQ(phone.paired(std::string("short")).kind, PhoneKind::failed);
    EXPECT_EQ(phone.paired(keys.publicKey()).kind, PhoneKind::paired);
}

TEST(HandshakeTest, AHelloWithoutA32ByteNonceGetsNoContext) {
    const std::string valid = kNonce;
    for (const std::string& nonce :
         {std::string("bm9uY2U="), std::string(""), valid.substr(0, 43), valid + "=",
          std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8A"),  // 33 bytes, unpadded
          std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh*="),
          std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh\n")}) {
        MacHandshake mac(kMacID);
        EXPECT_EQ(mac.hello(kPhoneID, nonce, 3, "Studio", "dG9rZW4=").kind, MacKind::ignore)
            << nonce;
        EXPECT_EQ(mac.prove("x", "Studio", "dG9rZW4=").kind, MacKind::ignore);
        EXPECT_FALSE(mac.pair(PairingCrypto::KeyPair().publicKey()).has_value());
    }
    MacHandshake mac(kMacID);
    EXPECT_EQ(mac.hello(kPhoneID, valid, 3, "Studio", std::nullopt).kind, MacKind::askForCode);
}

TEST(HandshakeTest, UnsafePhoneIDsGetNoContext) {
    const std::string longID(65, 'a');
    for (const std::string& id : {std::string(""), std::string("a|b"), std::string("phone id"),
                                  std::string("p\n"), longID, std::string("ü")}) {
        MacHandshake mac(kMacID);
        EXPECT_EQ(mac.hello(id, kNonce, 3, "Studio", "dG9rZW4=").kind, MacKind::ignore) << id;
        EXPECT_EQ(mac.prove("x", "Studio", "dG9rZW4=").kind, MacKind::ignore);
        EXPECT_FALSE(mac.pair(PairingCrypto::KeyPair().publicKey()).has_value());
    }
}

}  // namespace
}  // namespace ondrel
