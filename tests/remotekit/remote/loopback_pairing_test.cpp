// The phone side (PhoneClient over PhoneHandshake) against the computer side (MacHandshake)
// over real loopback TCP, with virtual time for every deadline.

#include <gtest/gtest.h>

#include "loopback.h"
#include "remotekit/remote/phone_client.h"

namespace ondrel {
namespace {

using testkit::MacSide;
using testkit::waitUntil;
using Kind = PhoneClient::Event::Kind;

constexpr const char* kPhoneID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

class LoopbackPairingTest : public ::testing::Test {
  protected:
    TestLoop loop;
    std::shared_ptr<Queue> queue = loop.makeSerialQueue("ondrel.remote");
    MacSide mac{queue};
    std::vector<PhoneClient::Event> events;

    std::shared_ptr<PhoneClient> phone(std::optional<std::string> token) {
        auto client = PhoneClient::make(kPhoneID, "Ana’s phone", std::move(token), queue,
                                        PhoneClient::Options{});
        client->onEvent = [this](const PhoneClient::Event& event) { events.push_back(event); };
        client->connect("127.0.0.1", mac.port());
        return client;
    }
    bool saw(Kind kind) const {
        return std::any_of(events.begin(), events.end(),
                           [kind](const auto& e) { return e.kind == kind; });
    }
    bool sawState() const {
        return std::any_of(events.begin(), events.end(), [](const auto& e) {
            return e.message && e.message->template is<MacMessage::State>();
        });
    }
};

// The example: a new phone pairs with the computer by the code it shows.
TEST_F(LoopbackPairingTest, FirstPairingByCode) {
    auto client = phone(std::nullopt);
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::needsCode); }));
    EXPECT_EQ(client->macName(), "Studio");
    client->enterCode("0427");
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::paired) && sawState(); }));
    const auto& paired = *std::find_if(events.begin(), events.end(),
                                       [](const auto& e) { return e.kind == Kind::paired; });
    EXPECT_EQ(paired.text, mac.tokens.at(kPhoneID));
    EXPECT_EQ(client->handshake().token(), mac.tokens.at(kPhoneID));
    EXPECT_TRUE(client->isReady());
    ASSERT_TRUE(client->lastState().has_value());
    EXPECT_EQ(client->lastState()->macName, "Studio");
    EXPECT_TRUE(mac.sessions.at(0)->authorised);
}

TEST_F(LoopbackPairingTest, ReconnectWithAStoredToken) {
    auto first = phone(std::nullopt);
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::needsCode); }));
    first->enterCode("0427");
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::paired); }));
    const auto token = first->handshake().token();
    first->close();
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::closed) && mac.sessions.at(0)->closed; }));

    events.clear();
    auto second = phone(token);
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::ready) && sawState(); }));
    EXPECT_FALSE(saw(Kind::needsCode));
    EXPECT_TRUE(second->handshake().trusted());
    const auto& received = mac.sessions.at(1)->received;
    ASSERT_GE(received.size(), 2u);
    EXPECT_FALSE(
        received[0].as<PhoneMessage::Hello>()->token.has_value());  // the token never travels
    EXPECT_FALSE(received[1].as<PhoneMessage::Prove>()->proof.empty());
}

TEST_F(LoopbackPairingTest, AWrongTokenFallsBackToTheCode) {
    mac.tokens[kPhoneID] = "dGhpcy10b2tlbi10aGlzLXRva2VuLXRoaXMtdG9rZW4=";
    auto client = phone("b3RoZXItdG9rZW4tb3RoZXItdG9rZW4tb3RoZXItdG8=");
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::needsCode); }));
    EXPECT_FALSE(saw(Kind::ready));
    EXPECT_FALSE(mac.sessions.at(0)->authorised);
    EXPECT_EQ(mac.sessions.at(0)->received.at(1), PhoneMessage(PhoneMessage::Prove{.proof = ""}));
    client->enterCode("0427");
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::paired); }));
    EXPECT_EQ(client->handshake().token(), mac.tokens.at(kPhoneID));
}

TEST_F(LoopbackPairingTest, AWrongCodeIsRefusedAndTheRightOneStillWorks) {
    auto client = phone(std::nullopt);
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::needsCode); }));
    client->enterCode("1111");
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::refused); }));
    EXPECT_EQ(events.back().text, "That code didn’t match.");
    EXPECT_FALSE(client->isReady());
    EXPECT_TRUE(mac.tokens.empty());
    client->enterCode("0427");
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::paired); }));
}

TEST_F(LoopbackPairingTest, AnOutdatedPhoneIsRefused) {
    // A raw phone that speaks version 1.
    auto old = std::make_shared<RemoteConnection<PhoneMessage, MacMessage>>(
        TcpConnection::to("127.0.0.1", mac.port()), queue, LineCodec::maxLineBytes);
    std::vector<MacMessage> answers;
    old->onMessage = [&](MacMessage message) { answers.push_back(std::move(message)); };
    old->start();
    old->send(PhoneMessage::Hello{.phoneID = kPhoneID,
                                  .phoneName = "Old",
                                  .token = std::nullopt,
                                  .nonce = PairingCrypto::nonce(),
                                  .version = 1});
    ASSERT_TRUE(waitUntil(loop, [&] { return answers.size() == 2; }));
    const auto* welcome = answers[0].as<MacMessage::Welcome>();
    ASSERT_NE(welcome, nullptr);
    EXPECT_FALSE(welcome->challenge.has_value());
    EXPECT_EQ(answers[1],
              MacMessage(MacMessage::PairRefused{.reason = MacHandshake::updateReason}));
}

TEST_F(LoopbackPairingTest, AnOutdatedComputerIsNoticed) {
    mac.outdated = true;
    auto client = phone(std::nullopt);
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::macOutdated); }));
    EXPECT_FALSE(saw(Kind::needsCode));
}

TEST_F(LoopbackPairingTest, ASilentComputerTimesOutInVirtualTime) {
    mac.answerHandshake = false;
    auto client = phone(std::nullopt);
    ASSERT_TRUE(waitUntil(
        loop, [&] { return !mac.sessions.empty() && !mac.sessions[0]->received.empty(); }));
    loop.advance(9.9);
    EXPECT_FALSE(saw(Kind::timedOut));
    loop.advance(0.2);
    EXPECT_TRUE(saw(Kind::timedOut));
    ASSERT_TRUE(waitUntil(loop, [&] { return mac.sessions[0]->closed; }));
    EXPECT_FALSE(saw(Kind::closed));  // reported once, as the time-out
}

TEST_F(LoopbackPairingTest, TheCodeWaitsForThePersonButItsAnswerHasADeadline) {
    mac.answerCodes = false;
    auto client = phone(std::nullopt);
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::needsCode); }));
    loop.advance(120);  // the person takes their time typing
    EXPECT_FALSE(saw(Kind::timedOut));
    client->enterCode("0427");
    ASSERT_TRUE(waitUntil(loop, [&] {
        const auto& received = mac.sessions.at(0)->received;
        return !received.empty() && received.back().is<PhoneMessage::Pair>();
    }));
    loop.advance(10.1);
    EXPECT_TRUE(saw(Kind::timedOut));
}

TEST_F(LoopbackPairingTest, PingsFeedTheClockSync) {
    mac.tokens[kPhoneID] = "dGhpcy10b2tlbi10aGlzLXRva2VuLXRoaXMtdG9rZW4=";
    auto client = phone(mac.tokens[kPhoneID]);
    ASSERT_TRUE(waitUntil(loop, [&] { return saw(Kind::ready); }));
    for (int i = 0; i < 4; ++i) {
        client->ping();
        ASSERT_TRUE(waitUntil(
            loop, [&] { return client->clockSync().count() == static_cast<size_t>(i + 1); }));
        loop.advance(0.5);
    }
    // Both ends read the same virtual clock here, so the offset is zero.
    ASSERT_TRUE(client->clockSync().offset().has_value());
    EXPECT_NEAR(*client->clockSync().offset(), 0, 1e-9);
}

}  // namespace
}  // namespace ondrel
