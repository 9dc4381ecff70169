// Cast rows in the model on virtual time, with the real senders talking to scripted devices:
// what each failure of a sender becomes on its row, the fallback from the sync receiver to
// the plain one, the retry ladder, the held rows and the firewall notice, reports of replaced
// senders, and the senders following their rows when a row in front of them is removed.

#include <memory>
#include <string>
#include <vector>

#include "app/model/cast_rows.h"
#include "app/model/model_fixture.h"
#include "core/cast/cast_channel.h"
#include "core/cast/scripted_device.h"

namespace ondrel::testkit {
namespace {

using testkit::ScriptedDevice;
using Kind = CastSenderStatus::Kind;

CastDevice castDevice(const std::string& id, const std::string& name) {
    return CastDevice{id, name, "Chromecast", std::string("127.0.0.1"), 8009, std::nullopt};
}

class ModelCastTest : public ModelWorld {
  protected:
    void configure(AppModel::Environment& env) override {
        auto link = [this](const std::string& host, int port,
                           std::shared_ptr<Queue> queue) -> std::shared_ptr<CastLink> {
            auto device = std::make_shared<ScriptedDevice>(host, port, queue);
            links.push_back(device);
            return device;
        };
        auto route = [](const std::string&) { return std::optional<std::string>("127.0.0.1"); };
        env.cast.sender.makeChannel = link;
        env.cast.sender.localAddress = route;
        env.cast.syncSender.makeChannel = link;
        env.cast.syncSender.localAddress = route;
    }

    // A model with one local row and a Cast row for each device, every device found.
    AppModel& makeWithCastRows(const std::vector<CastDevice>& devices) {
        storeRows({local("speakers")});
        AppModel& m = makeModel();
        m.castBrowser().onChange(devices);
        for (const CastDevice& d : devices) m.addCastOutput(d);
        settle();
        return m;
    }
    void startSending() {
        model->startStop();
        settle();
        ASSERT_TRUE(model->isRunning());
    }
    // The newest link comes up and the device answers the launch of the plain receiver.
    void launchPlain() {
        links.back()->ready();
        settle();
        links.back()->say(
            "receiver-0", CastChannel::receiverNamespace,
            {{"type", "RECEIVER_STATUS"},
             {"status",
              {{"applications",
                {{{"appId", "CC1AD845"}, {"sessionId", "s"}, {"transportId", "t"}}}}}}});
        settle();
    }
    // The sync sender's device refuses to launch the sync receiver (the newest by default).
    void refuseSyncReceiver(std::shared_ptr<ScriptedDevice> link = nullptr) {
        if (!link) link = links.back();
        link->ready();
        settle();
        link->say("receiver-0", CastChannel::receiverNamespace, {{"type", "LAUNCH_ERROR"}});
        settle();
    }
    void loseLink() {
        links.back()->lose("the TV closed the connection");
        settle();
    }
    const RowState& row(int slot) { return model->rows()[slot]; }
    // A new link (a retry's new sender) comes exactly `wait` seconds on, not before.
    void expectRetryAfter(double wait) {
        const size_t made = links.size();
        loop.advance(wait - 0.05);
        settle();
        EXPECT_EQ(links.size(), made) << "too early";
        loop.advance(0.1);
        settle();
        EXPECT_EQ(links.size(), made + 1) << "retried after " << wait;
    }
    // No retry comes, however long one waits.
    void expectNoRetry() {
        const size_t made = links.size();
        loop.advance(20);
        settle();
        EXPECT_EQ(links.size(), made);
    }

    // Under virtual time a sender's stop finishes on the loop's next turn: sending ends and the
    // loop runs while the model and its engine still exist, so that every pump has ended.
    void TearDown() override {
        if (model && model->isRunning()) model->startStop();
        settle();
    }

    std::vector<std::shared_ptr<ScriptedDevice>> links;
};

TEST_F(ModelCastTest, OfferingAndAddingDevices) {
    const CastDevice kitchen = castDevice("cast-1", "Kitchen");
    const CastDevice hall = castDevice("cast-2", "Hall");
    {
        Settings s = store();
        RememberedOutput remembered;
        remembered.delayMs = 9000;
        remembered.measuredLatencyMs = -800;
        remembered.latencySource = "tapped";
        s.rememberOutput(remembered, "cast:cast-1");
        s.setCustomName("TV", "cast:cast-1");
        remembered.delayMs = 40;
        remembered.measuredLatencyMs = 300;
        remembered.latencySource = "reported";
        s.rememberOutput(remembered, "cast:cast-2");
    }
    AppModel& m = makeWithCastRows({kitchen});
    m.castBrowser().onChange({kitchen, hall});
    ASSERT_EQ(m.rows().size(), 2u);
    EXPECT_EQ(row(1).castID, "cast-1");
    EXPECT_EQ(row(1).delayMs, 5000);
    EXPECT_EQ(row(1).measuredLatencyMs, -500);
    EXPECT_EQ(row(1).latencySource, LatencySource::tapped);
    EXPECT_EQ(m.rowName(1), "TV");
    ASSERT_EQ(m.availableCastDevices().size(), 1u);
    EXPECT_EQ(m.availableCastDevices()[0].id, "cast-2");
    // Not sending: no sender and no link.
    EXPECT_TRUE(m.castSenders().empty());
    EXPECT_TRUE(links.empty());

    // A reported latency is not brought back; a solo ends when a row comes.
    m.toggleSolo(0);
    ASSERT_TRUE(m.preSolo());
    m.addCastOutput(hall);
    EXPECT_FALSE(m.preSolo());
    EXPECT_FALSE(row(1).muted);
    ASSERT_EQ(m.rows().size(), 3u);
    EXPECT_EQ(row(2).delayMs, 40);
    EXPECT_EQ(row(2).measuredLatencyMs, 0);
    EXPECT_EQ(row(2).latencySource, LatencySource::none);
    EXPECT_TRUE(m.availableCastDevices().empty());
}

TEST_F(ModelCastTest, EightRegularRowsAtMostWhateverTheGuests) {
    std::vector<CastDevice> devices;
    for (int i = 0; i < 8; ++i) {
        devices.push_back(castDevice("cast-" + std::to_string(i), "TV " + std::to_string(i)));
    }
    AppModel& m = makeWithCastRows({devices.begin(), devices.begin() + 7});
    m.handleGuest(GuestServer::Joined{"guest-0001", "Ana", 1});
    ASSERT_EQ(m.regularRowCount(), 8);
    m.addCastOutput(devices[7]);
    EXPECT_EQ(m.regularRowCount(), 8);
    EXPECT_EQ(m.rows().size(), 9u);
    m.removeOutput(8);  // the guest
    m.addCastOutput(devices[7]);
    EXPECT_EQ(m.rows().size(), 8u);
}

TEST_F(ModelCastTest, SyncReceiverRefusedFallsBackToThePlainSenderAtOnce) {
    AppModel& m = makeWithCastRows({castDevice("cast-1", "Kitchen")});
    startSending();
    ASSERT_EQ(links.size(), 1u);
    ASSERT_TRUE(m.castSenders().contains(1));
    EXPECT_TRUE(std::dynamic_pointer_cast<CastSyncSender>(m.castSenders().at(1)));
    EXPECT_TRUE(row(1).connectingSince.has_value());

    refuseSyncReceiver();
    EXPECT_TRUE(m.castSyncUnavailable().contains("cast-1"));
    ASSERT_EQ(links.size(), 2u);
    ASSERT_TRUE(m.castSenders().contains(1));
    EXPECT_TRUE(std::dynamic_pointer_cast<CastSender>(m.castSenders().at(1)));
    // The row never shows the refusal, and counts no try for it.
    EXPECT_FALSE(row(1).castIs(Kind::failed));

    launchPlain();
    EXPECT_TRUE(row(1).castIs(Kind::buffering));
    EXPECT_FALSE(row(1).castSynced);
    loseLink();
    expectRetryAfter(1.5);
}

TEST_F(ModelCastTest, FailuresAreRetriedAfterOneAndAHalfThreeAndSixSecondsThenGivenUp) {
    AppModel& m = makeWithCastRows({castDevice("cast-1", "Kitchen")});
    startSending();
    refuseSyncReceiver();
    ASSERT_EQ(links.size(), 2u);

    for (double wait : {1.5, 3.0, 6.0}) {
        SCOPED_TRACE(wait);
        const size_t made = links.size();
        loseLink();
        EXPECT_TRUE(row(1).castIs(Kind::failed));
        EXPECT_FALSE(row(1).connected);
        expectRetryAfter(wait);
        ASSERT_EQ(links.size(), made + 1);
    }

    // The fourth failure is the last: the row stays failed and nothing starts again.
    loseLink();
    const size_t made = links.size();
    expectNoRetry();
    EXPECT_TRUE(row(1).castIs(Kind::failed));

    // A reconnect by hand starts afresh: the sync receiver again, and the ladder's first step.
    m.reconnect(1);
    settle();
    EXPECT_EQ(links.size(), made + 1);
    EXPECT_TRUE(m.castSyncUnavailable().empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<CastSyncSender>(m.castSenders().at(1)));
    m.castSenders().at(1)->onStatus(CastSenderStatus::failed("the TV closed the connection"));
    expectRetryAfter(1.5);
}

TEST_F(ModelCastTest, StreamingResetsTheTries) {
    AppModel& m = makeWithCastRows({castDevice("cast-1", "Kitchen")});
    startSending();
    loseLink();
    expectRetryAfter(1.5);  // the first try
    // The sender's own report, as it makes it once the device plays in time.
    std::shared_ptr<CastOutputSender> sender = m.castSenders().at(1);
    sender->onStatus(CastSenderStatus::of(Kind::streaming));
    EXPECT_TRUE(row(1).connected);
    EXPECT_FALSE(row(1).connectingSince.has_value());
    sender->onStatus(CastSenderStatus::failed("the TV never caught up"));
    expectRetryAfter(1.5);  // from the first step again, not the second's 3 s
}

TEST_F(ModelCastTest, ConnectingKeepsTheFirstStamp) {
    AppModel& m = makeWithCastRows({castDevice("cast-1", "Kitchen")});
    startSending();
    std::shared_ptr<CastOutputSender> sender = m.castSenders().at(1);
    m.updateRow(1, [](RowState& r) { r.connectingSince.reset(); });
    sender->onStatus(CastSenderStatus::of(Kind::buffering));
    const std::optional<double> first = row(1).connectingSince;
    ASSERT_TRUE(first);
    loop.advance(2);
    sender->onStatus(CastSenderStatus::of(Kind::connecting));
    EXPECT_EQ(row(1).connectingSince, first);
}

TEST_F(ModelCastTest, ADeviceThatNeverFetchesTheStreamIsHeldAndNamedInTheFirewallNotice) {
    AppModel& m = makeWithCastRows({castDevice("cast-1", "Kitchen"), castDevice("cast-2", "Hall")});
    startSending();
    ASSERT_EQ(links.size(), 2u);
    refuseSyncReceiver(links[0]);
    refuseSyncReceiver(links[1]);
    ASSERT_EQ(links.size(), 4u);
    // Both devices launch the plain receiver and take the LOAD, and never come for the stream.
    for (size_t i = 2; i < 4; ++i) {
        auto& link = links[i];
        link->ready();
        settle();
        link->say("receiver-0", CastChannel::receiverNamespace,
                  {{"type", "RECEIVER_STATUS"},
                   {"status",
                    {{"applications",
                      {{{"appId", "CC1AD845"}, {"sessionId", "s"}, {"transportId", "t"}}}}}}});
        settle();
        ASSERT_EQ(link->count("LOAD"), 1u);
    }
    EXPECT_FALSE(m.castFirewallNotice());
    loop.advance(CastSender::fetchDeadlineSec + 0.1);
    settle();
    EXPECT_TRUE(row(1).castIs(Kind::unreachable));
    EXPECT_TRUE(row(2).castIs(Kind::unreachable));
    EXPECT_TRUE(m.castRows().isHeld(1));
    EXPECT_TRUE(m.castRows().isHeld(2));
    expectNoRetry();

    std::optional<Notice> notice = m.castFirewallNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->id, "cast-firewall");
    EXPECT_EQ(notice->title, "The firewall blocks \u2068Kitchen\u2069 and 1 more");
    EXPECT_EQ(notice->tone, Notice::Tone::fault);
    EXPECT_EQ(notice->primary, "Try again");
    EXPECT_FALSE(notice->secondary);
    // The ports a firewall rule needs are named.
    EXPECT_NE(notice->why->find("\u20687767–7774\u2069"), std::string::npos) << *notice->why;
    EXPECT_NE(notice->why->find("\u20687777–7784\u2069"), std::string::npos) << *notice->why;
    EXPECT_EQ(m.notice(2), notice);

    // A held row starts no retry, even when its sender reports a failure later; the row
    // shows the failure and leaves the notice.
    m.castSenders().at(2)->onStatus(CastSenderStatus::failed("the TV closed the connection"));
    expectNoRetry();
    notice = m.castFirewallNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "The firewall blocks \u2068Kitchen\u2069");

    // "Try again" reconnects the row named: held no more, a new sender, no notice.
    const size_t made = links.size();
    m.act(*notice, NoticeButton::primary);
    settle();
    EXPECT_EQ(links.size(), made + 1);
    EXPECT_FALSE(m.castRows().isHeld(1));
    EXPECT_TRUE(m.castRows().isHeld(2));
    EXPECT_FALSE(m.castFirewallNotice());
}

TEST_F(ModelCastTest, ReportsOfAReplacedOrStoppedSenderChangeNothing) {
    AppModel& m = makeWithCastRows({castDevice("cast-1", "Kitchen")});
    startSending();
    std::shared_ptr<CastOutputSender> old = m.castSenders().at(1);
    m.reconnect(1);  // the same device, a new sender
    settle();
    ASSERT_NE(m.castSenders().at(1), old);
    const RowState before = row(1);
    old->onStatus(CastSenderStatus::failed("the TV closed the connection"));
    old->onStatus(CastSenderStatus::of(Kind::unreachable));
    old->onLatency(900);
    EXPECT_EQ(row(1), before);
    EXPECT_FALSE(m.castRows().isHeld(1));
    std::shared_ptr<CastOutputSender> successor = m.castSenders().at(1);
    expectNoRetry();
    EXPECT_EQ(m.castSenders().at(1), successor);

    // Stopping sending: the stopped report that follows is dropped too.
    std::shared_ptr<CastOutputSender> current = m.castSenders().at(1);
    current->onLatency(700);
    EXPECT_EQ(row(1).streamLatencyMs, 700);
    m.startStop();
    settle();
    EXPECT_TRUE(m.castSenders().empty());
    EXPECT_EQ(row(1).streamLatencyMs, 0);
    current->onStatus(CastSenderStatus::of(Kind::stopped));
    EXPECT_FALSE(row(1).castStatus);
    expectNoRetry();
}

TEST_F(ModelCastTest, RemovingARowMovesTheSendersBehindItToTheirNewSlots) {
    AppModel& m = makeWithCastRows({castDevice("cast-1", "Kitchen"), castDevice("cast-2", "Hall"),
                                    castDevice("cast-3", "Porch")});
    m.handleGuest(GuestServer::Joined{"guest-0001", "Ana", 1});
    settle();
    startSending();
    ASSERT_EQ(m.castSenderKey(),
              (std::map<int, std::string>{{1, "cast-1"}, {2, "cast-2"}, {3, "cast-3"}}));
    // Porch failed once, then became unreachable: held, with one try.
    m.castSenders().at(3)->onStatus(CastSenderStatus::failed("the TV closed the connection"));
    m.castSenders().at(3)->onStatus(CastSenderStatus::of(Kind::unreachable));
    ASSERT_TRUE(m.castRows().isHeld(3));
    std::shared_ptr<CastOutputSender> hall = m.castSenders().at(2);

    m.removeOutput(1);
    settle();
    ASSERT_EQ(m.rows().size(), 4u);
    EXPECT_EQ(row(1).castID, "cast-2");
    EXPECT_EQ(row(2).castID, "cast-3");
    // Hall plays on a new sender made for its new slot; Porch stays held with its try.
    ASSERT_TRUE(m.castSenders().contains(1));
    EXPECT_NE(m.castSenders().at(1), hall);
    EXPECT_EQ(m.castSenderKey(), (std::map<int, std::string>{{1, "cast-2"}}));
    EXPECT_FALSE(m.castRows().isHeld(1));
    EXPECT_TRUE(m.castRows().isHeld(2));
    EXPECT_FALSE(row(2).connectingSince) << "held, so not waiting for a sender";
    // The guest follows its row.
    EXPECT_EQ(m.guestSlotBound(), (std::map<std::string, int>{{"guest-0001", 3}}));
    // The old sender's last words reach no row.
    const std::vector<RowState> before = m.rows();
    hall->onStatus(CastSenderStatus::of(Kind::streaming));
    hall->onLatency(1234);
    EXPECT_EQ(m.rows(), before);

    // Porch, turned off and on, plays again: its next failure is its second try (3 s).
    m.toggleDisabled(2);
    EXPECT_FALSE(row(2).connectingSince) << "switched off, so not waiting either";
    m.toggleDisabled(2);
    settle();
    ASSERT_TRUE(m.castSenders().contains(2));
    m.castSenders().at(2)->onStatus(CastSenderStatus::failed("the TV closed the connection"));
    expectRetryAfter(3.0);

    // Removing the last regular row touches no other sender, and leaves its slot's tries and
    // hold behind: a row that comes to that slot starts afresh.
    std::shared_ptr<CastOutputSender> moved = m.castSenders().at(1);
    m.castSenders().at(2)->onStatus(CastSenderStatus::of(Kind::unreachable));
    ASSERT_TRUE(m.castRows().isHeld(2));
    m.removeOutput(2);
    settle();
    EXPECT_EQ(m.castSenders().at(1), moved);
    EXPECT_FALSE(m.castRows().isHeld(2));
    EXPECT_EQ(m.guestSlotBound(), (std::map<std::string, int>{{"guest-0001", 2}}));
}

}  // namespace
}  // namespace ondrel::testkit
