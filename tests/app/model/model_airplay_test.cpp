// The model's AirPlay rows against the stand-in tool: adding receivers, one sender per playable
// row, every refusal as its status, notice or prompt, the retry ladder and the approval waits
// in virtual time, the shared timing daemon, pairing by code and passwords in the secret store,
// and reports or retries of an earlier sender start that must not reach its successor. The
// model's timers run on the TestLoop; only the tool and the pump run in real time.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/model/model_fixture.h"
#include "core/airplay/airplay_password_store.h"
#include "core/airplay/airplay_test_support.h"
#include "platform/dispatch/main_loop.h"

namespace ondrel {
inline void PrintTo(const RowState& row, std::ostream* out) {
    *out << "row " << row.airplayID.value_or("-") << " "
         << (row.airplayStatus ? describe(*row.airplayStatus) : "no status");
}
}  // namespace ondrel

namespace ondrel::testkit {
namespace {

using namespace testkit;
using Kind = AirPlayStatus::Kind;

class ModelAirPlayTest : public ModelWorld {
  protected:
    ModelAirPlayTest() { ::setenv("ONDREL_SKERRIN", standinPath().c_str(), 1); }
    ~ModelAirPlayTest() override {
        if (model && model->isRunning()) model->startStop();
        model.reset();
        ::unsetenv("ONDREL_SKERRIN");
    }

    void configure(AppModel::Environment& env) override {
        env.airplay.sender.pumpClock = &wall;
        env.airplay.sender.pipeFolder = standin.pipes();
        env.airplay.sender.localAddress = [](const std::string&) {
            return std::optional<std::string>("127.0.0.1");
        };
        env.airplay.pairing.pipeFolder = standin.pipes();
    }

    void announce(const std::string& name, TxtRecord txt = {}) {
        bonjour.publish(
            {{name, "_airplay._tcp", "local."}, std::move(txt), "host.local", "127.0.0.1", 7000});
        loop.runUntilIdle();
    }
    void withdraw(const std::string& name) {
        bonjour.withdraw({name, "_airplay._tcp", "local."});
        loop.runUntilIdle();
    }
    static OutputSettings air(const std::string& name) {
        OutputSettings s;
        s.airplayID = name;
        s.airplayName = name;
        return s;
    }
    AirPlayReceiver receiver(const std::string& id) const {
        for (const AirPlayReceiver& r : model->airplayReceivers()) {
            if (r.id == id) return r;
        }
        ADD_FAILURE() << "no receiver " << id;
        return {};
    }

    // Sending, with the speakers in slot 0 and one AirPlay row per name behind them.
    AppModel& sendingTo(const std::vector<std::string>& names, TxtRecord txt = {}) {
        std::vector<OutputSettings> stored = {local("speakers")};
        for (const std::string& name : names) {
            stored.push_back(air(name));
            announce(name, txt);
        }
        storeRows(stored);
        AppModel& m = makeModel();
        m.startStop();
        EXPECT_TRUE(m.isRunning()) << m.startError().value_or("");
        return m;
    }

    // Held by the test, so that a later sender can never take its address.
    std::shared_ptr<AirPlaySender> senderAt(int slot) const {
        auto found = model->airplaySenders().find(slot);
        return found == model->airplaySenders().end() ? nullptr : found->second;
    }
    bool showsStatus(int slot, Kind kind) const {
        return slot < static_cast<int>(model->rows().size()) && model->rows()[slot].airplayIs(kind);
    }
    bool waitStatus(int slot, Kind kind, double seconds = 10) {
        return waitUntil(
            loop, [&] { return showsStatus(slot, kind); }, seconds);
    }
    // Advances virtual time, letting the tool's reports in after each step.
    void advance(double seconds) {
        loop.advance(seconds);
        waitUntil(
            loop, [] { return false; }, 0.05);
    }
    // Each time the row at slot 1 shows `status`, its sender is replaced after exactly the next
    // of `waits`, and not before.
    void expectRetries(const std::vector<double>& waits, Kind status = Kind::failed) {
        for (double wait : waits) {
            SCOPED_TRACE(wait);
            ASSERT_TRUE(waitStatus(1, status));
            std::shared_ptr<AirPlaySender> failing = senderAt(1);
            ASSERT_TRUE(failing);
            advance(wait - 0.01);
            EXPECT_EQ(senderAt(1), failing) << "too early";
            advance(0.01);
            EXPECT_NE(senderAt(1), failing) << "retried";
        }
    }

    // The arguments of every sender run so far.
    std::vector<std::vector<std::string>> senderArgs() const {
        std::vector<std::vector<std::string>> runs;
        for (const auto& log : standin.logsOf("sender")) runs.push_back(linesWith(log, "arg "));
        return runs;
    }
    static bool hasPair(const std::vector<std::string>& args, const std::string& name,
                        const std::string& value) {
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == name && args[i + 1] == value) return true;
        }
        return false;
    }
    size_t runsWith(const std::string& name, const std::string& value) const {
        const auto runs = senderArgs();
        return static_cast<size_t>(std::count_if(
            runs.begin(), runs.end(), [&](const auto& a) { return hasPair(a, name, value); }));
    }

    WallClock wall;
    StandinFolder standin{"normal"};
};

// ---- adding receivers ---------------------------------------------------------------------

TEST_F(ModelAirPlayTest, AddingRestoresWhatWasRememberedAndOffersOnlyFreeReceivers) {
    struct Case {
        const char* name;
        double delayMs;
        double latencyMs;
        const char* source;
        double expectedDelayMs;
        double expectedLatencyMs;
        LatencySource expectedSource;
    };
    const std::vector<Case> cases = {
        {"Kitchen", 7200, 1800, "tapped", 5000, 1500, LatencySource::tapped},
        {"Den", -40, 200, "reported", -40, 0, LatencySource::none},
        {"Porch", 10, -900, "heard", 10, -500, LatencySource::heard},
        {"Attic", 0, 80, "guessed", 0, 0, LatencySource::none},
    };
    storeRows({local("speakers")});
    Settings s = store();
    for (const Case& c : cases) {
        RememberedOutput remembered;
        remembered.delayMs = c.delayMs;
        remembered.measuredLatencyMs = c.latencyMs;
        remembered.latencySource = c.source;
        remembered.volume = 0.5;
        remembered.muted = true;
        s.rememberOutput(remembered, std::string("air:") + c.name);
        announce(c.name);
    }
    s.setCustomName("Cooking", "air:Kitchen");
    announce("Study");
    AppModel& m = makeModel();
    ASSERT_EQ(m.availableAirPlayReceivers().size(), 5u);

    for (const Case& c : cases) {
        const size_t before = m.rows().size();
        m.addAirPlayOutput(receiver(c.name));
        ASSERT_EQ(m.rows().size(), before + 1) << c.name;
        const RowState& row = m.rows().back();
        EXPECT_EQ(row.airplayID, c.name);
        EXPECT_EQ(row.delayMs, c.expectedDelayMs) << c.name;
        EXPECT_EQ(row.measuredLatencyMs, c.expectedLatencyMs) << c.name;
        EXPECT_EQ(row.latencySource, c.expectedSource) << c.name;
        EXPECT_EQ(row.volume, 0.5);
        EXPECT_TRUE(row.muted);
    }
    EXPECT_EQ(m.rows()[1].customName, "Cooking");
    EXPECT_TRUE(m.airplaySenders().empty()) << "not sending: no sender";

    // A first-time receiver comes in plain; the list then offers nothing more.
    m.addAirPlayOutput(receiver("Study"));
    const RowState& study = m.rows().back();
    EXPECT_EQ(study.volume, 1.0);
    EXPECT_FALSE(study.muted);
    EXPECT_EQ(study.eq, EQSettings::flat());
    EXPECT_TRUE(m.availableAirPlayReceivers().empty());
    EXPECT_EQ(store().outputCount(), 6);
    EXPECT_EQ(store().loadOutput(5).airplayID, "Study");

    // A solo ends when a row joins; an eighth row is the last.
    m.toggleSolo(0);
    ASSERT_TRUE(m.preSolo());
    announce("Garage");
    announce("Shed");
    m.addAirPlayOutput(receiver("Garage"));
    EXPECT_FALSE(m.preSolo());
    EXPECT_TRUE(m.rows()[1].muted) << "its own mute back";
    EXPECT_EQ(m.regularRowCount(), 7);
    m.addAirPlayOutput(receiver("Shed"));
    m.addAirPlayOutput(receiver("Shed"));
    EXPECT_EQ(m.regularRowCount(), 8);
}

// ---- sending ------------------------------------------------------------------------------

TEST_F(ModelAirPlayTest, RowsPlayWhileSendingAndFollowTheirReceivers) {
    AppModel& m = sendingTo({"Kitchen"});
    ASSERT_EQ(m.airplaySenderKey(), (std::map<int, std::string>{{1, "Kitchen"}}));
    EXPECT_TRUE(m.rows()[1].connectingSince);
    ASSERT_TRUE(waitStatus(1, Kind::streaming)) << ::testing::PrintToString(m.rows()[1]);
    EXPECT_TRUE(m.rows()[1].connected);
    EXPECT_FALSE(m.rows()[1].connectingSince);

    // The stream's latency reaches the delay plan: the speakers wait for the receiver.
    ASSERT_TRUE(waitUntil(loop, [&] { return m.rows()[1].streamLatencyMs > 0; }));
    const double streamMs = m.rows()[1].streamLatencyMs;
    EXPECT_NEAR(streamMs, AirPlaySender::startDelayMs, 60);
    EXPECT_EQ(m.engineDelayMs(1), 0);
    EXPECT_GT(m.engineDelayMs(0), 200);
    EXPECT_NEAR(m.heardMs()[0], m.heardMs()[1], 0.5);

    // A receiver added while sending plays at once; both share one timing daemon.
    announce("Den");
    m.addAirPlayOutput(receiver("Den"));
    ASSERT_TRUE(waitStatus(2, Kind::streaming));
    EXPECT_EQ(standin.logsOf("daemon").size(), 1u);
    EXPECT_TRUE(airplayClock->isRunning());
    for (const auto& args : senderArgs()) {
        EXPECT_TRUE(std::count(args.begin(), args.end(), "--ptp-shared")) << "every sender";
        EXPECT_TRUE(hasPair(args, "--timing", "ptp"));
        EXPECT_TRUE(hasPair(args, "--protocol", "airplay2"));
        EXPECT_TRUE(hasPair(args, "--dacp", store().airplayDeviceID()));
    }

    // Gone from the network: no sender, no latency; back with an address: a new one.
    std::shared_ptr<AirPlaySender> first = senderAt(1);
    withdraw("Kitchen");
    EXPECT_FALSE(senderAt(1));
    EXPECT_EQ(m.rows()[1].streamLatencyMs, 0);
    EXPECT_FALSE(m.rows()[1].airplayStatus);
    EXPECT_NEAR(m.engineDelayMs(1), m.rows()[2].streamLatencyMs, 1)
        << "it now waits for the other receiver like the speakers";
    announce("Kitchen");
    ASSERT_TRUE(senderAt(1));
    EXPECT_NE(senderAt(1), first);
    ASSERT_TRUE(waitStatus(1, Kind::streaming));

    // Switched off: no sender, yet stamped as waiting; on again: playing.
    m.toggleDisabled(1);
    EXPECT_FALSE(senderAt(1));
    EXPECT_TRUE(m.rows()[1].connectingSince);
    m.toggleDisabled(1);
    ASSERT_TRUE(waitStatus(1, Kind::streaming));

    // Off: every sender and the timing daemon end (off the main thread), and their pipes go.
    m.startStop();
    EXPECT_TRUE(m.airplaySenders().empty());
    EXPECT_TRUE(m.airplaySenderKey().empty());
    settle();
    EXPECT_FALSE(airplayClock->isRunning());
    EXPECT_EQ(standin.pipeCount(), 0u);
    const auto daemon = standin.waitForLog(loop, "daemon", "signal TERM");
    EXPECT_FALSE(daemon.empty()) << "the timing daemon was ended";
}

TEST_F(ModelAirPlayTest, WithoutTheToolNothingStarts) {
    ::unsetenv("ONDREL_SKERRIN");
    AppModel& m = sendingTo({"Kitchen"});
    EXPECT_FALSE(m.airplayAvailable());
    EXPECT_TRUE(m.airplaySenders().empty());
    EXPECT_FALSE(airplayClock->isRunning());
    EXPECT_TRUE(standin.logsOf("daemon").empty());
}

// ---- refusals -----------------------------------------------------------------------------

TEST_F(ModelAirPlayTest, EveryRefusalBecomesItsStatusNoticeOrPrompt) {
    struct Case {
        const char* scenario;
        TxtRecord txt;
        Kind status;
        std::optional<std::string> notice;
        bool retriedSoon;  // a new sender after the first retry's 1.5 s
        bool pairingPrompt;
        bool passwordPrompt;
    };
    const std::vector<Case> cases = {
        {"forbidden", {}, Kind::forbidden, "forbidden", false, false, false},
        {"needs_approval", {}, Kind::needsApproval, "approval", false, false, false},
        {"auth_required", {{"pw", "1"}}, Kind::authRequired, std::nullopt, false, true, false},
        {"auth_required", {}, Kind::authRequired, std::nullopt, false, false, false},
        {"auth_failed", {}, Kind::passwordRequired, std::nullopt, false, false, true},
        {"connect_failed", {}, Kind::failed, std::nullopt, true, false, false},
        {"stalled", {{"model", "AppleTV5,3"}}, Kind::clockStalled, "approval", false, false, false},
        {"stalled", {{"model", "Sonos One"}}, Kind::clockStalled, std::nullopt, true, false, false},
        {"ntp_fallback", {}, Kind::clockUnshared, std::nullopt, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + (c.txt.empty() ? "" : " with TXT"));
        standin.setScenario(c.scenario);
        AppModel& m = sendingTo({"Kitchen"}, c.txt);
        ASSERT_TRUE(waitStatus(1, c.status)) << ::testing::PrintToString(m.rows()[1]);
        EXPECT_FALSE(m.rows()[1].connected);
        EXPECT_EQ(m.notice(1) ? std::optional<std::string>(m.notice(1)->id) : std::nullopt,
                  c.notice);
        EXPECT_EQ(m.pairingReceiverID().has_value(), c.pairingPrompt);
        EXPECT_EQ(m.rows()[1].pairingOffered, c.pairingPrompt);
        EXPECT_EQ(m.canPair(1), c.status == Kind::authRequired);
        EXPECT_EQ(m.passwordReceiverID().has_value(), c.passwordPrompt);
        if (c.status == Kind::failed) {
            EXPECT_EQ(m.rows()[1].airplayStatus->text, "[ERROR] code=connect_failed errno=61");
        }
        std::shared_ptr<AirPlaySender> refused = senderAt(1);
        advance(AppModel::retryDelaySec(1));
        EXPECT_EQ(senderAt(1) != refused, c.retriedSoon);
        // A row waiting for its password is given up on: reconciling starts no sender for it.
        m.stopAirPlaySender(1);
        m.reconcileAirPlaySenders();
        settle();  // a start makes its sender once the daemon and the secrets are there
        EXPECT_EQ(senderAt(1) == nullptr, c.passwordPrompt);
        m.cancelPairing();
        m.startStop();
        model.reset();
    }
}

// ---- retries ------------------------------------------------------------------------------

TEST_F(ModelAirPlayTest, FailuresRetryAfterOneAndAHalfThreeAndSixSecondsThenGiveUp) {
    EXPECT_EQ(AppModel::retryDelaySec(4), 8) << "a fourth wait would be capped";
    standin.setScenario("connect_failed");
    AppModel& m = sendingTo({"Kitchen"});
    expectRetries({1.5, 3.0, 6.0});
    ASSERT_TRUE(waitStatus(1, Kind::failed));  // the fourth failure
    std::shared_ptr<AirPlaySender> last = senderAt(1);
    advance(60);
    EXPECT_EQ(senderAt(1), last) << "given up: the sender stays, nothing new starts";
    EXPECT_TRUE(showsStatus(1, Kind::failed));

    // Reconnected by hand: at once, then the same ladder, then every 6 s without end.
    m.reconnect(1);
    EXPECT_NE(senderAt(1), last);
    expectRetries({1.5, 3.0, 6.0, 6.0, 6.0});

    // Playing again clears the ladder and the keep-trying mark: the next trouble climbs the
    // ladder from its first step and gives up after the third retry.
    standin.setScenario("normal");
    ASSERT_TRUE(waitStatus(1, Kind::failed));
    advance(6);
    ASSERT_TRUE(waitStatus(1, Kind::streaming));
    standin.setScenario("connect_failed");
    m.stopAirPlaySender(1);
    m.reconcileAirPlaySenders();
    expectRetries({1.5, 3.0, 6.0});
    ASSERT_TRUE(waitStatus(1, Kind::failed));
    last = senderAt(1);
    advance(60);
    EXPECT_EQ(senderAt(1), last) << "no longer kept trying";
}

TEST_F(ModelAirPlayTest, AnEarlierStartsReportsAndRetriesNeverReachItsSuccessor) {
    // The stopped sender's own "stopped" comes after the new sender for the same receiver
    // started; it must not put the new one on the retry ladder.
    AppModel& m = sendingTo({"Kitchen"});
    ASSERT_TRUE(waitStatus(1, Kind::streaming));
    m.reconnect(1);
    ASSERT_TRUE(waitStatus(1, Kind::streaming));
    std::shared_ptr<AirPlaySender> playing = senderAt(1);
    advance(10);
    EXPECT_TRUE(showsStatus(1, Kind::streaming));
    EXPECT_EQ(senderAt(1), playing) << "no retry came of the old start's stop";

    // A retry scheduled for the first start, then a reconnect: the retry is void, and the new
    // sender's own failure gets its own retry.
    standin.setScenario("connect_failed");
    m.reconnect(1);
    ASSERT_TRUE(waitStatus(1, Kind::failed));  // due at +1.5 s
    advance(0.5);
    m.reconnect(1);
    ASSERT_TRUE(waitStatus(1, Kind::failed));  // due at +2.0 s
    std::shared_ptr<AirPlaySender> successor = senderAt(1);
    advance(1.0);
    EXPECT_EQ(senderAt(1), successor) << "the first start's retry changed nothing";
    advance(0.5);
    EXPECT_NE(senderAt(1), successor) << "its own retry ran, counted afresh";

    // A retry pending when sending stops does not survive the next start of sending.
    ASSERT_TRUE(waitStatus(1, Kind::failed));  // the second failure: due at +3 s
    advance(2.0);
    m.startStop();
    m.startStop();
    ASSERT_TRUE(waitStatus(1, Kind::failed));  // counted afresh: due at +3.5 s
    std::shared_ptr<AirPlaySender> restarted = senderAt(1);
    advance(1.0);
    EXPECT_EQ(senderAt(1), restarted) << "the earlier run's retry changed nothing";
    advance(0.5);
    EXPECT_NE(senderAt(1), restarted);
}

TEST_F(ModelAirPlayTest, ApprovalWaitsThreeTimesThenGivesUpUntilAskedAgain) {
    standin.setScenario("needs_approval");
    AppModel& m = sendingTo({"Kitchen"});
    expectRetries({3.0, 3.0, 3.0}, Kind::needsApproval);
    ASSERT_TRUE(waitUntil(loop, [&] { return !senderAt(1); })) << "the fourth wait ends it";
    EXPECT_EQ(m.airplaySenderKey().at(1), "Kitchen");
    advance(10);
    EXPECT_TRUE(showsStatus(1, Kind::needsApproval)) << "the stopped sender's last word is void";
    ASSERT_TRUE(m.notice(1));
    EXPECT_EQ(m.notice(1)->id, "approval");
    EXPECT_FALSE(senderAt(1));

    // Sending off and on tries again from the start.
    m.startStop();
    EXPECT_TRUE(m.airplaySenderKey().empty());
    m.startStop();
    settle();
    ASSERT_TRUE(senderAt(1));
    expectRetries({3.0, 3.0, 3.0}, Kind::needsApproval);
    ASSERT_TRUE(waitUntil(loop, [&] { return !senderAt(1); }));
    advance(10);
    EXPECT_FALSE(senderAt(1));

    // The notice's button reconnects: at once, and it keeps waiting, every 6 s after the third.
    m.act(*m.notice(1), NoticeButton::primary);
    settle();
    EXPECT_TRUE(senderAt(1));
    expectRetries({3.0, 3.0, 3.0, 6.0, 6.0}, Kind::needsApproval);
}

// ---- the timing daemon --------------------------------------------------------------------

TEST_F(ModelAirPlayTest, AnUnsharedClockRetriesThenRecoversTheDaemonAtMostTwice) {
    standin.setScenario("ntp_fallback");
    AppModel& m = sendingTo({"Kitchen"});
    auto unshared = [&] { return waitStatus(1, Kind::clockUnshared); };

    // First report while the daemon runs: an ordinary retry.
    auto expectRetryAfter = [&](double wait) {
        std::shared_ptr<AirPlaySender> reported = senderAt(1);
        advance(wait - 0.01);
        EXPECT_EQ(senderAt(1), reported) << "too early";
        advance(0.01);
        EXPECT_NE(senderAt(1), reported) << "retried after " << wait;
    };
    ASSERT_TRUE(unshared());
    expectRetryAfter(1.5);

    // Second: the daemon and every sender restart one second later.
    for (int recovery = 1; recovery <= 2; ++recovery) {
        SCOPED_TRACE(recovery);
        ASSERT_TRUE(waitUntil(loop, [&] { return m.clockRecoveries() == recovery; }));
        EXPECT_TRUE(m.recoveringClock());
        EXPECT_FALSE(senderAt(1));
        EXPECT_FALSE(airplayClock->isRunning());
        advance(0.99);
        EXPECT_FALSE(senderAt(1));
        advance(0.01);
        EXPECT_FALSE(m.recoveringClock());
        ASSERT_TRUE(senderAt(1));
        EXPECT_TRUE(airplayClock->isRunning());
        EXPECT_EQ(standin.logsOf("daemon").size(), static_cast<size_t>(recovery + 1));
        // Its first report on the new daemon is an ordinary retry again.
        ASSERT_TRUE(unshared());
        expectRetryAfter(AppModel::retryDelaySec(recovery + 1));
    }
    // A third recovery is declined: the row shows it and nothing is scheduled.
    ASSERT_TRUE(unshared());
    std::shared_ptr<AirPlaySender> last = senderAt(1);
    advance(30);
    EXPECT_EQ(m.clockRecoveries(), 2);
    EXPECT_EQ(senderAt(1), last);
    EXPECT_TRUE(showsStatus(1, Kind::clockUnshared));

    // The next run of sending may recover again.
    m.startStop();
    settle();
    EXPECT_FALSE(airplayClock->isRunning());
    m.startStop();
    EXPECT_EQ(m.clockRecoveries(), 0);
}

// ---- pairing and passwords ----------------------------------------------------------------

TEST_F(ModelAirPlayTest, PairingByCodeStoresTheCredentialAndTheNextStartPassesIt) {
    standin.setScenario("auth_required");
    AppModel& m = sendingTo({"Kitchen"}, {{"pw", "1"}});
    ASSERT_TRUE(waitStatus(1, Kind::authRequired));
    ASSERT_EQ(m.pairingReceiverID(), "Kitchen");
    EXPECT_EQ(m.pairingReceiverName(), "Kitchen");
    EXPECT_EQ(m.pairingSlot(), 1);
    ASSERT_TRUE(waitUntil(loop, [&] { return m.pairingAwaitingPIN(); }));

    // A wrong code: the sheet stays with the error, and pairing can start again.
    m.submitPairingPIN("9999");
    EXPECT_FALSE(m.pairingAwaitingPIN());
    ASSERT_TRUE(waitUntil(loop, [&] { return m.pairingError().has_value(); }));
    EXPECT_FALSE(m.pairing());
    EXPECT_EQ(m.pairingReceiverID(), "Kitchen");
    EXPECT_FALSE(m.rows()[1].pairingOffered);
    m.beginPairing(1);
    EXPECT_FALSE(m.pairingError());
    ASSERT_TRUE(waitUntil(loop, [&] { return m.pairingAwaitingPIN(); }));

    // The right code: the credential goes to the secret store and the sender restarts with it.
    standin.setScenario("normal");
    std::shared_ptr<AirPlaySender> refused = senderAt(1);
    m.submitPairingPIN("12 34");
    ASSERT_TRUE(waitUntil(loop, [&] { return !m.pairingReceiverID(); }));
    const std::optional<AirPlayCredential> credential = store().airplayCredential("Kitchen");
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->creds.size(), AirPlayPairing::credentialLength);
    EXPECT_EQ(keychain.get(Settings::airplayCredentialService, "Kitchen"), credential->creds);
    EXPECT_NE(senderAt(1), refused);
    ASSERT_TRUE(waitStatus(1, Kind::streaming));
    EXPECT_EQ(runsWith("--auth", credential->creds), 1u);

    // Refused again with a credential in hand: no new prompt, and the next start passes it.
    standin.setScenario("auth_required");
    m.reconnect(1);
    ASSERT_TRUE(waitStatus(1, Kind::authRequired));
    EXPECT_FALSE(m.pairingReceiverID());
    EXPECT_EQ(runsWith("--auth", credential->creds), 2u);
}

TEST_F(ModelAirPlayTest, APairingThatCannotBeKeptSafelyIsNotKeptAtAll) {
    standin.setScenario("auth_required");
    AppModel& m = sendingTo({"Kitchen"}, {{"pw", "1"}});
    ASSERT_TRUE(waitUntil(loop, [&] { return m.pairingAwaitingPIN(); }));
    keychain.setAvailable(false);
    m.submitPairingPIN("1234");
    ASSERT_TRUE(waitUntil(loop, [&] { return m.pairingError().has_value(); }));
    EXPECT_EQ(m.pairingReceiverID(), "Kitchen") << "the sheet stays and says why";
    keychain.setAvailable(true);
    EXPECT_FALSE(store().airplayCredential("Kitchen"));
    EXPECT_FALSE(defaults.object("airplayCreds")) << "nothing in the settings file";
}

TEST_F(ModelAirPlayTest, APasswordProtectedReceiverAsksOnceThenUsesTheStoredPassword) {
    standin.setScenario("auth_failed");
    AppModel& m = sendingTo({"Kitchen"});
    ASSERT_TRUE(waitStatus(1, Kind::passwordRequired));
    ASSERT_EQ(m.passwordReceiverID(), "Kitchen");
    EXPECT_EQ(m.passwordReceiverName(), "Kitchen");
    EXPECT_FALSE(m.passwordRejected());
    EXPECT_EQ(m.passwordSlot(), 1);
    EXPECT_TRUE(m.canEnterPassword(1));
    advance(30);
    EXPECT_EQ(senderArgs().size(), 1u) << "no retry while the password is asked";

    // A wrong password: tried on the native route, then on the compatible one, then asked
    // again, saying the stored one was turned down.
    m.submitPassword("hunter1");
    EXPECT_FALSE(m.passwordReceiverID());
    AirPlayPasswordStore passwords(keychain);
    EXPECT_EQ(passwords.password("Kitchen"), "hunter1");
    ASSERT_TRUE(waitUntil(loop, [&] { return m.passwordReceiverID().has_value(); }));
    EXPECT_TRUE(m.passwordRejected());
    EXPECT_EQ(runsWith("--password", "hunter1"), 2u);
    EXPECT_EQ(runsWith("--protocol", "airplay2-compat"), 1u);
    EXPECT_FALSE(store().airplayRoute("Kitchen")) << "the next try starts on the native route";

    // The right one plays, and the next run of sending uses it without asking.
    standin.setScenario("normal");
    m.submitPassword("hunter2");
    ASSERT_TRUE(waitStatus(1, Kind::streaming));
    EXPECT_EQ(runsWith("--password", "hunter2"), 1u);
    m.startStop();
    m.startStop();
    ASSERT_TRUE(waitStatus(1, Kind::streaming));
    EXPECT_EQ(runsWith("--password", "hunter2"), 2u);
    EXPECT_FALSE(m.passwordReceiverID());
}

TEST_F(ModelAirPlayTest, PromptsEndWithTheirRow) {
    standin.setScenario("auth_failed");
    AppModel& m = sendingTo({"Kitchen"});
    ASSERT_TRUE(waitStatus(1, Kind::passwordRequired));
    ASSERT_TRUE(m.passwordReceiverID());
    m.removeOutput(1);
    EXPECT_FALSE(m.passwordSlot());
    EXPECT_FALSE(m.passwordReceiverID());
    m.submitPassword("anything");
    EXPECT_FALSE(AirPlayPasswordStore(keychain).password("Kitchen"));
}

// ---- rows that move -----------------------------------------------------------------------

TEST_F(ModelAirPlayTest, RowsBehindARemovedOneGetNewSendersInTheirNewSlots) {
    AppModel& m = sendingTo({"Kitchen", "Den"});
    ASSERT_TRUE(waitStatus(1, Kind::streaming));
    ASSERT_TRUE(waitStatus(2, Kind::streaming));
    std::shared_ptr<AirPlaySender> den = senderAt(2);
    m.removeOutput(1);
    EXPECT_EQ(m.airplaySenderKey(), (std::map<int, std::string>{{1, "Den"}}));
    EXPECT_NE(senderAt(1), den);
    ASSERT_TRUE(waitStatus(1, Kind::streaming));
    EXPECT_FALSE(senderAt(2));
}

TEST_F(ModelAirPlayTest, ARowThatMovesIntoARemovedRowsSlotStartsAfresh) {
    // Both rows wait for approval until given up on; the retry state of the removed row's slot
    // and of the slots behind it is dropped, not handed to the rows that move into them.
    standin.setScenario("needs_approval");
    AppModel& m = sendingTo({"Kitchen", "Den"});
    for (int wait = 0; wait < 3; ++wait) {
        ASSERT_TRUE(waitStatus(1, Kind::needsApproval));
        ASSERT_TRUE(waitStatus(2, Kind::needsApproval));
        advance(3);
    }
    ASSERT_TRUE(waitUntil(loop, [&] { return !senderAt(1) && !senderAt(2); }));

    m.removeOutput(1);
    ASSERT_EQ(m.rows()[1].airplayID, "Den");
    settle();
    ASSERT_TRUE(senderAt(1)) << "Kitchen's give-up does not hold Den back";
    expectRetries({3.0, 3.0, 3.0}, Kind::needsApproval);
    EXPECT_TRUE(waitUntil(loop, [&] { return !senderAt(1); })) << "and Den's ladder is whole";
}

// ---- the main thread never waits ----------------------------------------------------------

// How long this thread has run and waited for a processor, by the kernel's count (ns).
struct ThreadTimes {
    double runNs = 0;
    double runnableNs = 0;
    static ThreadTimes now() {
        ThreadTimes times;
        std::ifstream("/proc/thread-self/schedstat") >> times.runNs >> times.runnableNs;
        return times;
    }
};

// The model's main queue, each of its items timed: the longest time one of them slept (its
// wall time less the time it ran or waited for a processor) is how long the main loop was held
// waiting on something. A busy machine makes work take longer on the wall, not sleep. The
// other queues run as they would (on the test loop, untimed).
class TimedMainQueue final : public Dispatcher {
  public:
    explicit TimedMainQueue(TestLoop& loop) : loop_(loop), main_(*this) {}
    Queue& main() override { return main_; }
    std::shared_ptr<Queue> makeSerialQueue(const std::string& label) override {
        return loop_.makeSerialQueue(label);
    }
    std::shared_ptr<Queue> makeConcurrentQueue(const std::string& label) override {
        return loop_.makeConcurrentQueue(label);
    }
    // Runs `work` as the main thread would, and counts it.
    void onMain(const std::function<void()>& work) {
        const ThreadTimes before = ThreadTimes::now();
        const auto begin = std::chrono::steady_clock::now();
        work();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const ThreadTimes after = ThreadTimes::now();
        const double busy =
            (after.runNs - before.runNs + after.runnableNs - before.runnableNs) * 1e-9;
        longest = std::max(longest, wall - busy);
        longestWall = std::max(longestWall, wall);
    }
    double longest = 0;      // slept, seconds
    double longestWall = 0;  // for the log

  private:
    class Main final : public Queue {
      public:
        explicit Main(TimedMainQueue& owner) : owner_(owner) {}
        void async(Task task) override { owner_.loop_.main().async(wrap(std::move(task))); }
        void asyncAfter(double seconds, Task task) override {
            owner_.loop_.main().asyncAfter(seconds, wrap(std::move(task)));
        }
        bool isCurrent() const override { return owner_.loop_.main().isCurrent(); }
        const std::string& label() const override { return owner_.loop_.main().label(); }

      private:
        Task wrap(Task task) {
            return [this, task = std::move(task)]() mutable { owner_.onMain(task); };
        }
        TimedMainQueue& owner_;
    };
    TestLoop& loop_;
    Main main_;
};

class ModelAirPlayStallTest : public ModelAirPlayTest {
  protected:
    ModelAirPlayStallTest() { setDispatcher(&timed); }
    ~ModelAirPlayStallTest() override {
        if (model && model->isRunning()) model->startStop();
        waitUntil(
            loop, [] { return false; }, 0.3);
        model.reset();
        setDispatcher(&loop);
    }
    bool allStreaming(int rows) {
        return waitUntil(loop, [&] {
            for (int slot = 1; slot <= rows; ++slot) {
                if (!showsStatus(slot, Kind::streaming)) return false;
            }
            return true;
        });
    }
    TimedMainQueue timed{loop};
};

TEST_F(ModelAirPlayStallTest, FourReceiversTurnedOffAndOnNeverHoldTheMainLoop) {
    const std::vector<std::string> names = {"Kitchen", "Den", "Hall", "Porch"};
    for (const std::string& name : names) announce(name);
    std::vector<OutputSettings> stored = {local("speakers")};
    for (const std::string& name : names) stored.push_back(air(name));
    storeRows(stored);
    AppModel& m = makeModel();
    timed.onMain([&] { m.startStop(); });
    ASSERT_TRUE(allStreaming(4));
    const double first = timed.longest;

    timed.longest = 0;
    timed.onMain([&] { m.startStop(); });
    ASSERT_FALSE(m.isRunning());
    ASSERT_TRUE(waitUntil(loop, [&] { return standin.logsOf("sender").size() == 4; }));
    EXPECT_TRUE(waitUntil(loop, [&] {
        const auto runs = standin.logsOf("sender");
        return std::all_of(runs.begin(), runs.end(), [](const auto& log) {
            return std::any_of(log.begin(), log.end(),
                               [](const std::string& line) { return line.starts_with("exit"); });
        });
    })) << "every tool was told to stop";
    const double off = timed.longest;

    timed.longest = 0;
    timed.onMain([&] { m.startStop(); });
    ASSERT_TRUE(allStreaming(4));
    const double on = timed.longest;

    std::printf(
        "longest main-loop wait: first start %.1f ms, off %.1f ms, on again %.1f ms "
        "(longest item %.1f ms on the wall)\n",
        first * 1000, off * 1000, on * 1000, timed.longestWall * 1000);
    EXPECT_LT(first, 0.050);
    EXPECT_LT(off, 0.050);
    EXPECT_LT(on, 0.050);
}

// The control queue on a thread of its own, as in the application; everything else on the
// test loop.
class RealControlQueue final : public Dispatcher {
  public:
    explicit RealControlQueue(TestLoop& loop) : loop_(loop) {}
    Queue& main() override { return loop_.main(); }
    std::shared_ptr<Queue> makeSerialQueue(const std::string& label) override {
        return label == "ondrel.airplay.control" ? threadDispatcher().makeSerialQueue(label)
                                                 : loop_.makeSerialQueue(label);
    }
    std::shared_ptr<Queue> makeConcurrentQueue(const std::string& label) override {
        return loop_.makeConcurrentQueue(label);
    }

  private:
    TestLoop& loop_;
};

// A secret store whose credential reads wait until the test lets them go, as a keyring that
// asks the user to unlock it does. It counts the password reads made once the application is
// quitting, each of which could ask the user again.
class HeldKeychain final : public Keychain {
  public:
    void set(const std::string& service, const std::string& account,
             const std::string& secret) override {
        inner_.set(service, account, secret);
    }
    std::optional<std::string> get(const std::string& service,
                                   const std::string& account) override {
        std::unique_lock lock(mutex_);
        if (service == Settings::airplayCredentialService) {
            ++reading_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            --reading_;
        } else if (service == AirPlayPasswordStore::service && quitting_) {
            ++passwordReadsWhileQuitting;
        }
        return inner_.get(service, account);
    }
    bool remove(const std::string& service, const std::string& account) override {
        return inner_.remove(service, account);
    }

    bool waitForRead(double seconds) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this] { return reading_ > 0; });
    }
    void quitting() {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    // Lets the reads go after `seconds`, or at once when the application is gone.
    void release(double seconds) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return gone_; });
        released_ = true;
        changed_.notify_all();
    }
    void gone() {
        std::lock_guard lock(mutex_);
        gone_ = true;
        changed_.notify_all();
    }
    int passwordReadsWhileQuitting = 0;

  private:
    MemoryKeychain inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int reading_ = 0;
    bool released_ = false;
    bool quitting_ = false;
    bool gone_ = false;
};

class ModelAirPlayQuitTest : public ModelAirPlayTest {
  protected:
    ModelAirPlayQuitTest() {
        realKeychain = &held;
        setDispatcher(&control);
    }
    ~ModelAirPlayQuitTest() override {
        model.reset();
        setDispatcher(&loop);
    }
    HeldKeychain held;
    RealControlQueue control{loop};
};

TEST_F(ModelAirPlayQuitTest, AStartUnderWayAtQuitEndsAtItsNextStepAndTheDaemonStopsAfterIt) {
    Settings(defaults, held).setAirplayCredential(AirPlayCredential{"dacp", "secret"}, "Kitchen");
    sendingTo({"Kitchen"});
    // The start has run the daemon and now waits for the receiver's credential.
    ASSERT_TRUE(held.waitForRead(10)) << "the start never asked for the credential";

    held.quitting();
    std::thread releaser([this] { held.release(1.0); });
    model.reset();
    held.gone();
    releaser.join();
    EXPECT_EQ(held.passwordReadsWhileQuitting, 0) << "the start went on to its next step";
    EXPECT_FALSE(airplayClock->isRunning());
    EXPECT_FALSE(standin.waitForLog(loop, "daemon", "signal TERM").empty())
        << "the daemon the start ran was ended at quit";
}

}  // namespace
}  // namespace ondrel::testkit
