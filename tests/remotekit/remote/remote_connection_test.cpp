#include "remotekit/remote/remote_connection.h"

#include <gtest/gtest.h>

#include "loopback.h"
#include "remotekit/remote/mac_message.h"
#include "remotekit/remote/phone_message.h"

namespace ondrel {
namespace {

using testkit::waitUntil;
using Link = RemoteConnection<MacMessage, PhoneMessage>;
using State = TcpConnection::State;

// The computer's end of one connection, fed by a raw socket that plays the phone.
class RemoteConnectionTest : public ::testing::Test {
  protected:
    TestLoop loop;
    std::shared_ptr<Queue> queue = loop.makeSerialQueue("ondrel.remote");
    TcpListener listener{0, Link::tcpParameters(), "127.0.0.1"};
    std::shared_ptr<Link> link;
    std::vector<PhoneMessage> messages;
    std::vector<State> states;
    std::shared_ptr<TcpConnection> phone;
    std::string phoneReceived;
    bool phoneSawEnd = false;

    void SetUp() override {
        listener.setNewConnectionHandler([this](std::shared_ptr<TcpConnection> connection) {
            link = std::make_shared<Link>(std::move(connection), queue, Link::phoneLineBytes);
            link->onMessage = [this](PhoneMessage message) {
                messages.push_back(std::move(message));
            };
            link->onState = [this](State state) { states.push_back(state); };
            link->start();
        });
        listener.start(queue);
        phone = TcpConnection::to("127.0.0.1", listener.port());
        phone->start(queue);
        readPhone();
        ASSERT_TRUE(waitUntil(
            loop, [&] { return link && !states.empty() && states.back() == State::ready; }));
    }

    void readPhone() {
        phone->receive(
            65536, [this](std::string chunk, bool end, const std::optional<std::string>& error) {
                phoneReceived += chunk;
                phoneSawEnd = phoneSawEnd || end;
                if (!end && !error) readPhone();
            });
    }

    bool cancelled() const { return !states.empty() && states.back() == State::cancelled; }

    // A rename line whose length, newline not counted, is exactly `bytes`.
    static std::string renameLine(size_t bytes) {
        const std::string head = R"({"rename":{"slot":0,"name":")";
        const std::string tail = R"("}})";
        return head + std::string(bytes - head.size() - tail.size(), 'n') + tail;
    }
};

TEST_F(RemoteConnectionTest, DeliversMessagesAndSkipsLinesThatDoNotRead) {
    phone->send(R"({"welcome":{"macID":"M","macName":"S","paired":false}})"
                "\n"                                             // the computer's message
                "{\"rename\":{\"slot\":0,\"name\":\"\xff\"}}\n"  // invalid UTF-8
                "not json\n"
                R"({"setVolume":{"slot":2,"volume":0.5}})"
                "\n"
                R"({"ping":{"id":1,)");
    phone->send(R"("phoneSent":2}})"
                "\n");
    ASSERT_TRUE(waitUntil(loop, [&] { return messages.size() == 2; }));
    EXPECT_EQ(messages[0], PhoneMessage(PhoneMessage::SetVolume{.slot = 2, .volume = 0.5}));
    EXPECT_EQ(messages[1], PhoneMessage(PhoneMessage::Ping{.id = 1, .phoneSent = 2}));
    EXPECT_FALSE(cancelled());
}

TEST_F(RemoteConnectionTest, AcceptsALineOfExactlyTheLimit) {
    const std::string line = renameLine(65'536);
    ASSERT_EQ(line.size(), 65'536u);
    phone->send(line + "\n");
    ASSERT_TRUE(waitUntil(loop, [&] { return messages.size() == 1; }));
    EXPECT_EQ(toWireText(messages[0]), line);
}

TEST_F(RemoteConnectionTest, ALongerLineEndsTheConnection) {
    phone->send(renameLine(65'537) + "\n");
    ASSERT_TRUE(waitUntil(loop, [&] { return cancelled(); }));
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(waitUntil(loop, [&] { return phoneSawEnd; }));
}

TEST_F(RemoteConnectionTest, AnUnfinishedLineEndsTheConnectionBeforeItsNewline) {
    for (int i = 0; i < 9; ++i) phone->send(std::string(8'000, 'x'));  // 72,000 bytes, no newline
    ASSERT_TRUE(waitUntil(loop, [&] { return cancelled(); }));
    EXPECT_TRUE(messages.empty());
}

TEST_F(RemoteConnectionTest, MessagesBeforeTheEndOfTheStreamStillArrive) {
    phone->send(R"({"forget":{}})"
                "\n"
                R"({"playPause":{}})"
                "\n");
    phone->cancel();
    ASSERT_TRUE(waitUntil(loop, [&] { return cancelled(); }));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].is<PhoneMessage::Forget>());
    EXPECT_TRUE(messages[1].is<PhoneMessage::PlayPause>());
}

TEST_F(RemoteConnectionTest, SendsOneLinePerMessageAndDropsUnwritableOnes) {
    link->send(MacMessage::Pong{.id = 7, .phoneSent = 12.5, .macTime = 3600.25});
    link->send(
        MacMessage::Chirp{.id = "r", .index = 0, .presentMac = NAN, .expectedMs = 0});  // dropped
    link->send(MacMessage::PairRefused{.reason = "That code didn’t match."});
    const std::string expected = R"({"pong":{"id":7,"phoneSent":12.5,"macTime":3600.25}})"
                                 "\n"
                                 R"({"pairRefused":{"reason":"That code didn’t match."}})"
                                 "\n";
    ASSERT_TRUE(waitUntil(loop, [&] { return phoneReceived.size() >= expected.size(); }));
    EXPECT_EQ(phoneReceived, expected);
    EXPECT_FALSE(cancelled());
}

TEST_F(RemoteConnectionTest, ReleasingTheConnectionClosesItsSocket) {
    const size_t before = states.size();
    link.reset();
    ASSERT_TRUE(waitUntil(loop, [&] { return phoneSawEnd; })) << "the phone was left half-open";
    EXPECT_EQ(states.size(), before);  // nothing reported after release
}

}  // namespace
}  // namespace ondrel
