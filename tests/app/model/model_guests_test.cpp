// Guest rows in the model: the guest page server's start and its retry after a taken port,
// rows that follow their guests' joins, drops, returns and departures, the twenty-slot limit,
// and each guest's sender kept on its row's slot when regular rows come and go.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/model/model_fixture.h"
#include "core/guests/guest_sender.h"
#include "core/webio/loopback_client.h"
#include "core/webio/websocket_peer.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel::testkit {
namespace {

class ModelGuestsTest : public ModelWorld {
  protected:
    void configure(AppModel::Environment& env) override {
        if (port) env.guests.port = *port;
    }
    AppModel& makeWithOneRow() {
        storeRows({local("speakers")});
        return makeModel();
    }
    void join(const std::string& id, const std::string& name, int64_t connection = 1) {
        model->handleGuest(GuestServer::Joined{id, name, connection});
        settle();
    }
    const RowState& row(int slot) { return model->rows()[slot]; }

    std::optional<uint16_t> port;
};

TEST_F(ModelGuestsTest, ARowFollowsItsGuestFromJoiningToLeaving) {
    AppModel& m = makeWithOneRow();
    const int pushes = remotePushes;
    join("guest-0001", "Ana");
    ASSERT_EQ(m.rows().size(), 2u);
    const RowState& guest = row(1);
    EXPECT_EQ(guest.guestID, "guest-0001");
    EXPECT_EQ(guest.guestName, "Ana");
    EXPECT_EQ(guest.guestStatus, GuestSenderStatus::paused);  // not sending
    EXPECT_EQ(guest.streamLatencyMs, GuestSender::streamLatencyMs());
    EXPECT_EQ(guest.measuredLatencyMs, 0) << "the guest compensates its own output latency";
    EXPECT_EQ(guest.latencySource, LatencySource::reported);
    EXPECT_EQ(guest.order, 1);
    ASSERT_TRUE(m.guestSenders().contains("guest-0001"));
    EXPECT_EQ(m.guestSlotBound().at("guest-0001"), 1);
    // The phones hear of the new row, then of its place in front of the listener.
    EXPECT_TRUE(guest.place.at);
    EXPECT_EQ(remotePushes, pushes + 2);
    // Never persisted.
    EXPECT_EQ(store().outputCount(), 1);

    // A second join under the same id adds nothing.
    join("guest-0001", "Ana again");
    EXPECT_EQ(m.rows().size(), 2u);

    m.handleGuest(GuestServer::Dropped{"guest-0001"});
    EXPECT_EQ(row(1).guestStatus, GuestSenderStatus::reconnecting);
    EXPECT_FALSE(row(1).connected);
    m.handleGuest(GuestServer::Returned{"guest-0001", 2});
    EXPECT_EQ(row(1).guestStatus, GuestSenderStatus::paused);
    m.startStop();
    settle();
    m.handleGuest(GuestServer::Dropped{"guest-0001"});
    m.handleGuest(GuestServer::Returned{"guest-0001", 3});
    EXPECT_EQ(row(1).guestStatus, GuestSenderStatus::waiting);
    EXPECT_EQ(row(1).id, guest.id);

    // Text from a client without a sender changes nothing and tells no phone.
    const int before = remotePushes;
    m.handleGuest(GuestServer::Text{"guest-9999", 3, R"({"type":"client/hello"})"});
    EXPECT_EQ(remotePushes, before);

    m.handleGuest(GuestServer::Gone{"guest-0001"});
    settle();
    EXPECT_EQ(m.rows().size(), 1u);
    EXPECT_TRUE(m.guestSenders().empty());
    EXPECT_TRUE(m.guestSlotBound().empty());
}

TEST_F(ModelGuestsTest, ForgettingAGuestsMeasuredDelayGoesBackToTheFigureItJoinedWith) {
    AppModel& m = makeWithOneRow();
    join("guest-0001", "Ana");
    const double joined = row(1).measuredLatencyMs;
    EXPECT_FALSE(m.hasMeasuredLatency(1)) << "a fresh guest has nothing to forget";
    EXPECT_TRUE(m.hasMeasuredLatency(0) == (row(0).latencySource != LatencySource::none));

    m.setMeasuredLatency(1, 140, LatencySource::heard);
    EXPECT_TRUE(m.hasMeasuredLatency(1));
    m.clearMeasuredLatency(1);
    EXPECT_EQ(row(1).measuredLatencyMs, joined);
    EXPECT_EQ(row(1).latencySource, LatencySource::reported);
    EXPECT_FALSE(m.hasMeasuredLatency(1));
}

TEST_F(ModelGuestsTest, AGuestLeavingFromTheMiddleMovesTheLaterGuestsDown) {
    AppModel& m = makeWithOneRow();
    for (const char* id : {"guest-000a", "guest-000b", "guest-000c"}) join(id, id);
    m.handleGuest(GuestServer::Gone{"guest-000b"});
    settle();
    ASSERT_EQ(m.rows().size(), 3u);
    EXPECT_EQ(row(2).guestID, "guest-000c");
    EXPECT_EQ(m.guestSlotBound(),
              (std::map<std::string, int>{{"guest-000a", 1}, {"guest-000c", 2}}));
}

TEST_F(ModelGuestsTest, TwentyRowsAtMost) {
    AppModel& m = makeWithOneRow();
    for (int i = 0; i < 19; ++i) join("guest-" + std::to_string(1000 + i), "G");
    ASSERT_EQ(m.rows().size(), 20u);
    EXPECT_EQ(m.guestSlot("guest-1018"), 19);
    join("guest-late", "Late");
    EXPECT_EQ(m.rows().size(), 20u);
    EXPECT_FALSE(m.guestSenders().contains("guest-late"));
}

TEST_F(ModelGuestsTest, AnInsertedRegularRowMovesEveryGuestUpOneSlot) {
    AppModel& m = makeWithOneRow();
    join("guest-000a", "A");
    join("guest-000b", "B");
    m.addOutput(std::string("usb"));
    settle();
    EXPECT_EQ(row(1).deviceUID, "usb");
    EXPECT_EQ(m.guestSlotBound(),
              (std::map<std::string, int>{{"guest-000a", 2}, {"guest-000b", 3}}));
    EXPECT_EQ(m.guestSlot("guest-000b"), 3);
}

TEST_F(ModelGuestsTest, RemovingAGuestTellsTheServerAndNeedsNoEvent) {
    AppModel& m = makeWithOneRow();
    join("guest-000a", "A");
    ASSERT_TRUE(m.canRemove(1));
    m.removeOutput(1);
    settle();
    EXPECT_EQ(m.rows().size(), 1u);
    EXPECT_TRUE(m.guestSenders().empty());
    EXPECT_FALSE(m.lastRemoved());  // a guest is not offered for undo
}

TEST_F(ModelGuestsTest, SendingStartsTheServerOnceAndPlaysTheGuests) {
    AppModel& m = makeWithOneRow();
    join("guest-000a", "A");
    EXPECT_FALSE(m.guestServerStarted());
    m.startStop();
    settle();
    EXPECT_TRUE(m.guestServerStarted());
    EXPECT_FALSE(m.guestServerError());
    ASSERT_TRUE(m.guestLink());
    EXPECT_EQ(m.guestLink()->host, "192.168.1.20");
    EXPECT_NE(m.guestLink()->port, 0);
    const GuestLink link = *m.guestLink();
    m.startStop();
    settle();
    m.startStop();
    settle();
    EXPECT_EQ(m.guestLink(), link);
}

TEST_F(ModelGuestsTest, TheRowFollowsWhatItsSenderReports) {
    AppModel& m = makeWithOneRow();
    join("guest-000a", "A");
    EXPECT_EQ(row(1).guestStatus, GuestSenderStatus::paused);
    const int pushes = remotePushes;
    m.startStop();  // the sender plays and, its guest connected, waits for the hello
    settle();
    EXPECT_EQ(row(1).guestStatus, GuestSenderStatus::waiting);
    EXPECT_FALSE(row(1).connected);
    EXPECT_GT(remotePushes, pushes);
    m.startStop();
    settle();
    EXPECT_EQ(row(1).guestStatus, GuestSenderStatus::paused);
    // A guest who joins while sending is played at once.
    m.startStop();
    settle();
    join("guest-000b", "B");
    EXPECT_EQ(row(2).guestStatus, GuestSenderStatus::waiting);
}

// A guest on a real WebSocket to the model's own server, which runs on virtual time.
TEST_F(ModelGuestsTest, AGuestOnARealConnectionJoinsDropsReturnsAndIsGone) {
    AppModel& m = makeWithOneRow();
    m.startGuestServerIfNeeded();
    ASSERT_TRUE(m.guestLink());
    const uint16_t serverPort = m.guestLink()->port;
    auto pumpUntil = [&](const std::function<bool()>& condition) {
        return testkit::waitUntil(
            [&] {
                loop.runUntilIdle();
                return condition();
            },
            5.0);
    };
    auto open = [&] {
        const int fd = testkit::connectLoopback(serverPort);
        testkit::sendText(fd, "GET /guest/phone-ada1/sendspin HTTP/1.1\r\nHost: 192.168.1.20:" +
                                  std::to_string(serverPort) +
                                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                  "Sec-WebSocket-Version: 13\r\n\r\n");
        EXPECT_TRUE(testkit::readHead(fd).starts_with("HTTP/1.1 101 "));
        auto peer = std::make_unique<testkit::WebSocketPeer>(fd);
        peer->sendFrame(0x1, SendspinProtocol::clientHello("phone-ada1", "Ada"));
        return peer;
    };
    auto status = [&] { return m.guestSlot("phone-ada1") ? row(1).guestStatus : std::nullopt; };

    auto ada = open();
    ASSERT_TRUE(pumpUntil([&] { return m.guestSlot("phone-ada1").has_value(); }));
    EXPECT_EQ(row(1).guestName, "Ada");
    ada->closeSocket();
    ASSERT_TRUE(pumpUntil([&] { return status() == GuestSenderStatus::reconnecting; }));
    ada = open();
    ASSERT_TRUE(pumpUntil([&] { return status() == GuestSenderStatus::paused; }));
    EXPECT_EQ(m.rows().size(), 2u);

    // Away longer than the patience: gone, and its row with it.
    ada->closeSocket();
    ASSERT_TRUE(pumpUntil([&] { return status() == GuestSenderStatus::reconnecting; }));
    loop.advance(AppModel::guestPatienceSec + 1);
    ASSERT_TRUE(pumpUntil([&] { return m.rows().size() == 1; }));
    EXPECT_TRUE(m.guestSenders().empty());
}

TEST_F(ModelGuestsTest, ATakenPortIsReportedAndTriedAgain) {
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);

    AppModel& m = makeWithOneRow();
    m.startGuestServerIfNeeded();
    EXPECT_FALSE(m.guestServerStarted());
    EXPECT_EQ(m.guestServerError(), "Port 7766 is taken by another app, so guests cannot join.");
    EXPECT_FALSE(m.guestLink());

    ::close(taken);
    m.startGuestServerIfNeeded();
    EXPECT_TRUE(m.guestServerStarted());
    EXPECT_FALSE(m.guestServerError());
    ASSERT_TRUE(m.guestLink());
    EXPECT_EQ(m.guestLink()->port, *port);
}

}  // namespace
}  // namespace ondrel::testkit
