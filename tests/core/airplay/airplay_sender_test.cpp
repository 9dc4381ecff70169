// The AirPlay sender against the stand-in tool: the real command line, environment, command
// pipe and PCM stream, every refusal and clock case, early and failed exits, a tool that
// ignores SIGTERM or stops reading, and the debug echo's redaction. Statuses and deadlines run
// on a TestLoop; only the pump and the tool run in real time.
#include "core/airplay/airplay_sender.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>

#include "airplay_test_support.h"
#include "core/airplay/airplay_debug.h"
#include "core/netout/engine_pull_gate.h"
#include "core/netout/network_identity.h"

namespace ondrel {
namespace {

using namespace testkit;
using Kind = AirPlayStatus::Kind;

constexpr const char* kDeviceID = "0123456789ABCDEF";

class AirPlaySenderTest : public ::testing::Test {
  protected:
    void TearDown() override {
        sender.reset();
        setAirPlayDebugForTesting(std::nullopt);
    }

    AirPlaySender::Options options() {
        AirPlaySender::Options o;
        o.pumpClock = &wall;
        o.pipeFolder = folder->pipes();
        o.sharedClockRunning = [this] { return sharedClock; };
        o.localAddress = [this](const std::string&) { return localAddress; };
        return o;
    }

    AirPlaySender& make(AirPlayReceiver receiver = localReceiver(),
                        std::optional<AirPlayCredential> credential = std::nullopt,
                        std::optional<std::string> password = std::nullopt,
                        std::string timing = "ptp", std::string route = "airplay2") {
        // The engine's pull, as the owner hands it over: one slot of it through the gate, here
        // a test tone.
        auto gate = std::make_shared<EnginePullGate>(
            [tone = toneRender(), this](int slot, float* into, uint32_t frames) {
                pulledSlot = slot;
                tone(into, frames);
            });
        sender = std::make_unique<AirPlaySender>(standinPath(), std::move(receiver),
                                                 std::move(credential), std::move(password),
                                                 kDeviceID, std::move(timing), std::move(route),
                                                 EnginePullGate::renderOf(gate, 3), options());
        sender->onStatus = [this](const AirPlayStatus& status) { statuses.push_back(status); };
        sender->onLatency = [this](double ms) { latencies.push_back(ms); };
        return *sender;
    }

    bool waitFor(Kind kind, double seconds = 10) {
        return waitUntil(
            loop,
            [&] {
                for (const auto& s : statuses) {
                    if (s.kind == kind) return true;
                }
                return false;
            },
            seconds);
    }
    bool waitForCount(size_t count, double seconds = 10) {
        return waitUntil(
            loop, [&] { return statuses.size() >= count; }, seconds);
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& s : statuses) out.push_back(describe(s));
        return out;
    }
    // Lets real time pass for the pump and the tool while the loop delivers.
    void run(double seconds) {
        waitUntil(
            loop, [] { return false; }, seconds);
    }

    TestLoop loop;
    WallClock wall;
    std::unique_ptr<StandinFolder> folder = std::make_unique<StandinFolder>("normal");
    bool sharedClock = false;
    std::optional<std::string> localAddress = "127.0.0.1";
    std::vector<AirPlayStatus> statuses;
    std::vector<double> latencies;
    std::atomic<int> pulledSlot{-1};
    std::unique_ptr<AirPlaySender> sender;
};

TEST_F(AirPlaySenderTest, PlaysInTimeAndReportsItsLatency) {
    AirPlaySender& s = make();
    s.send({"Song\nTwo", "Band", "Record", "", std::nullopt});  // before the start: only kept
    s.start();
    ASSERT_TRUE(waitFor(Kind::streaming)) << ::testing::PrintToString(kinds());
    ASSERT_TRUE(waitUntil(loop, [&] { return !latencies.empty(); }));
    run(1.5);
    s.send({"Next", "Band", "Record", "id-2", std::string("/tmp/art.png")});
    s.stop();
    ASSERT_TRUE(waitFor(Kind::stopped));
    const auto log = folder->waitForLog(loop, "sender", "exit");
    ASSERT_FALSE(log.empty());

    const std::vector<std::string> args = linesWith(log, "arg ");
    ASSERT_EQ(args.size(), 25u) << ::testing::PrintToString(args);
    const std::string pipe = args[15];
    EXPECT_EQ(std::filesystem::path(pipe).parent_path(), folder->pipes());
    EXPECT_TRUE(std::filesystem::path(pipe).filename().string().starts_with("ondrel-ap-"));
    EXPECT_EQ(args, (std::vector<std::string>{
                        "--protocol", "airplay2",  "--name",       networkSenderName(),
                        "--port",     "7000",      "--samplerate", "44100",
                        "--bitdepth", "16",        "--channels",   "2",
                        "--latency",  "350",       "--cmdpipe",    pipe,
                        "--timing",   "ptp",       "--dacp",       kDeviceID,
                        "--if",       "127.0.0.1", "--publish-ip", "127.0.0.1",
                        "127.0.0.1"}));
    EXPECT_EQ(linesWith(log, "env SKERRIN_SETUP_TIMEOUT_MS="), std::vector<std::string>{"20000"});

    // One writer, in order: the start command, the track kept from before, the later track, stop.
    const std::vector<std::string> commands = linesWith(log, "cmd ");
    ASSERT_EQ(commands.size(), 15u) << ::testing::PrintToString(commands);
    EXPECT_EQ(commands[0], "TITLE=Song Two");
    EXPECT_TRUE(commands[1].starts_with("START_UNIX_MS="));
    EXPECT_EQ(std::vector<std::string>(commands.begin() + 2, commands.end()),
              (std::vector<std::string>{
                  "ACTION=START", "TITLE=Song Two", "ARTIST=Band", "ALBUM=Record",
                  "ARTWORKFILE=", "ACTION=SENDMETA", "TITLE=Next", "ARTIST=Band", "ALBUM=Record",
                  "ITEMID=id-2", "ARTWORKFILE=/tmp/art.png", "ACTION=SENDMETA", "ACTION=STOP"}));

    // 16-bit stereo at 44.1 kHz, paced in real time: the tone keeps its pitch.
    const double rate = logNumber(log, "pcm ", "rate");
    EXPECT_NEAR(rate, 44100, 4000);
    EXPECT_NEAR(logNumber(log, "pcm ", "tone_hz"), 441, 5);
    EXPECT_GT(logNumber(log, "pcm ", "frames"), 1.2 * 44100);
    EXPECT_EQ(static_cast<long>(logNumber(log, "pcm ", "bytes")) % 1764, 0);
    EXPECT_NEAR(logNumber(log, "pcm ", "peak"), 16384, 300);
    EXPECT_EQ(pulledSlot, 3);

    ASSERT_FALSE(latencies.empty());
    EXPECT_GT(latencies[0], 250);
    EXPECT_LE(latencies[0], 351) << "from the first block to the start time";
    EXPECT_EQ(kinds(), (std::vector<std::string>{"connecting", "streaming", "stopped"}));
    EXPECT_EQ(folder->pipeCount(), 0u) << "the command pipe is removed";
}

TEST_F(AirPlaySenderTest, EveryRefusalAndClockCaseBecomesItsStatus) {
    struct Row {
        std::string scenario;
        AirPlayStatus status;
    };
    const std::vector<Row> rows = {
        {"auth_failed", AirPlayStatus::of(Kind::passwordRequired)},
        {"forbidden", AirPlayStatus::of(Kind::forbidden)},
        {"auth_required", AirPlayStatus::of(Kind::authRequired)},
        {"needs_approval", AirPlayStatus::of(Kind::needsApproval)},
        {"connect_failed", AirPlayStatus::failed("[ERROR] code=connect_failed errno=61")},
        {"ntp_fallback", AirPlayStatus::of(Kind::clockUnshared)},
        {"stalled", AirPlayStatus::of(Kind::clockStalled)},
        {"error_line", AirPlayStatus::failed("[ERROR] something went wrong")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        folder.reset();
        folder = std::make_unique<StandinFolder>(row.scenario);
        statuses.clear();
        AirPlaySender& s = make();
        s.start();
        ASSERT_TRUE(waitForCount(2));
        EXPECT_EQ(statuses[1], row.status) << ::testing::PrintToString(kinds());
        // A forced start would have come by now; refusals and a stalled clock hold it back.
        run(0.2);
        loop.advance(AirPlaySender::forcedStartSeconds);
        run(0.2);
        s.stop();
        ASSERT_TRUE(waitFor(Kind::stopped));
        const auto log = folder->waitForLog(loop, "sender", "exit");
        const auto commands = linesWith(log, "cmd ");
        const bool started =
            std::find(commands.begin(), commands.end(), "ACTION=START") != commands.end();
        EXPECT_EQ(started, row.scenario == "error_line") << ::testing::PrintToString(commands);
        EXPECT_EQ(commands.back(), "ACTION=STOP");
        const size_t failures = std::count_if(statuses.begin(), statuses.end(), [](const auto& st) {
            return st.kind == Kind::failed;
        });
        EXPECT_LE(failures, 1u) << "later error lines after a refusal are not reported";
        sender.reset();
    }
}

TEST_F(AirPlaySenderTest, NtpStartsAtOnceAndReportsTheToolsLead) {
    folder->setScenario("ntp");
    AirPlaySender& s = make();
    s.start();
    ASSERT_TRUE(waitFor(Kind::streaming));
    ASSERT_TRUE(waitUntil(loop, [&] { return !latencies.empty(); }));
    EXPECT_EQ(latencies.back(), 250);
    s.stop();
    const auto log = folder->waitForLog(loop, "sender", "exit");
    const auto commands = linesWith(log, "cmd ");
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[1], "START_UNIX_MS=0");
}

TEST_F(AirPlaySenderTest, WithoutAClockTheStartIsForcedAfterSixSeconds) {
    folder->setScenario("no_clock");
    AirPlaySender& s = make();
    s.start();
    // The connection line arms the deadline: the only item waiting in the loop.
    ASSERT_TRUE(waitUntil(loop, [&] { return loop.pendingCount() == 1; }));
    run(0.3);
    EXPECT_TRUE(linesWith(folder->logsOf("sender")[0], "cmd ").empty());
    loop.advance(AirPlaySender::forcedStartSeconds - 0.1);
    run(0.2);
    EXPECT_TRUE(linesWith(folder->logsOf("sender")[0], "cmd ").empty());
    loop.advance(0.1);
    ASSERT_TRUE(waitFor(Kind::streaming));
    s.stop();
    EXPECT_EQ(linesWith(folder->waitForLog(loop, "sender", "exit"), "cmd ")[2], "ACTION=START");
}

TEST_F(AirPlaySenderTest, LinesSplitAcrossReadsStillCount) {
    folder->setScenario("split_lines,reanchor");
    AirPlaySender& s = make();
    s.start();
    ASSERT_TRUE(waitFor(Kind::streaming)) << ::testing::PrintToString(kinds());
    // The re-anchoring takes 10 ms off the start-to-play time of about 350 ms, whichever of
    // the first block and the tool's lines comes first.
    ASSERT_TRUE(waitUntil(loop, [&] { return !latencies.empty() && latencies.back() <= 341; }))
        << ::testing::PrintToString(latencies);
    EXPECT_GT(latencies.back(), 290);
    s.stop();
}

TEST_F(AirPlaySenderTest, AToolThatEndsOnItsOwnIsReported) {
    struct Row {
        std::string scenario;
        std::vector<std::string> statuses;
    };
    for (const Row& row : std::vector<Row>{
             {"early_exit", {"connecting", "stopped"}},
             {"exit_code", {"connecting", "streaming", "failed(sender exited (3))"}},
         }) {
        SCOPED_TRACE(row.scenario);
        folder.reset();
        folder = std::make_unique<StandinFolder>(row.scenario);
        statuses.clear();
        make().start();
        ASSERT_TRUE(waitForCount(row.statuses.size()));
        run(0.1);
        EXPECT_EQ(kinds(), row.statuses);
        sender->stop();
        run(0.05);
        sender.reset();
    }
}

TEST_F(AirPlaySenderTest, NothingIsLaunchedWithoutAHostOrATool) {
    AirPlayReceiver unresolved = localReceiver();
    unresolved.host.reset();
    make(unresolved).start();
    ASSERT_TRUE(waitForCount(1));
    EXPECT_EQ(kinds(), std::vector<std::string>{"failed(unresolved host)"});
    EXPECT_EQ(folder->pipeCount(), 0u);
    sender->stop();
    run(0.05);
    EXPECT_EQ(statuses.size(), 1u) << "stopping a sender that never launched reports nothing";

    statuses.clear();
    sender = std::make_unique<AirPlaySender>("/nonexistent/skerrin", localReceiver(), std::nullopt,
                                             std::nullopt, kDeviceID, "ptp", "airplay2",
                                             toneRender(), options());
    sender->onStatus = [this](const AirPlayStatus& status) { statuses.push_back(status); };
    sender->start();
    sender->start();
    ASSERT_TRUE(waitForCount(1));
    run(0.05);
    EXPECT_EQ(kinds(),
              std::vector<std::string>{"failed(cannot launch sender: No such file or directory)"});
    EXPECT_EQ(folder->pipeCount(), 0u);
    EXPECT_TRUE(folder->logsOf("sender").empty());
}

TEST_F(AirPlaySenderTest, StartingTwiceLaunchesOnce) {
    AirPlaySender& s = make();
    s.start();
    s.start();
    ASSERT_TRUE(waitFor(Kind::streaming));
    s.stop();
    s.stop();
    run(0.1);
    EXPECT_EQ(folder->logsOf("sender").size(), 1u);
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const auto& st) { return st.kind == Kind::stopped; }),
              1);
}

TEST_F(AirPlaySenderTest, AToolIgnoringSigtermDoesNotOutliveItsSender) {
    folder->setScenario("normal,ignore_sigterm");
    AirPlaySender& s = make();
    s.start();
    ASSERT_TRUE(waitFor(Kind::streaming));
    const auto started = std::chrono::steady_clock::now();
    s.stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(seconds, 0.9) << "it waited for the tool to leave";
    EXPECT_LT(seconds, 1.8);
    const auto log = folder->waitForLog(loop, "sender", "signal TERM");
    ASSERT_FALSE(log.empty());
    sender.reset();
    // The sender's end takes the tool with it.
    const std::string name = std::filesystem::directory_iterator(folder->logs())->path().stem();
    const pid_t pid = std::stoi(name.substr(name.find('-') + 1));
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(AirPlaySenderTest, AToolThatStopsReadingBlocksNobody) {
    folder->setScenario("backpressure");
    AirPlaySender& s = make();
    s.start();
    ASSERT_TRUE(waitFor(Kind::streaming));
    run(0.3);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        s.send({"Title " + std::to_string(i), "Artist", "Album", "", std::nullopt});
    }
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_LT(std::chrono::duration<double>(sent - begin).count(), 0.1)
        << "track changes never wait for the tool";
    s.stop();
    const double stopping =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(stopping, 1.6) << "stop() ends a pump whose writes wait";
    run(0.1);
    for (const auto& status : statuses)
        EXPECT_NE(status, AirPlayStatus::failed("stream write failed"));
    EXPECT_EQ(statuses.back(), AirPlayStatus::of(Kind::stopped));
}

TEST_F(AirPlaySenderTest, CommandLineFollowsCredentialPasswordClockAndAddress) {
    folder->setScenario("early_exit");
    const AirPlayCredential credential{"FEDCBA9876543210", "CREDS"};
    struct Row {
        const char* what;
        std::optional<AirPlayCredential> credential;
        std::optional<std::string> password;
        std::string timing, route;
        bool sharedClock;
        std::optional<std::string> local;
        std::vector<std::string> middle;  // from "--dacp" to the host
    };
    const std::vector<Row> rows = {
        {"credential on the native route",
         credential,
         std::nullopt,
         "ptp",
         "airplay2",
         false,
         std::nullopt,
         {"--dacp", "FEDCBA9876543210", "--auth", "CREDS", "127.0.0.1"}},
        {"credential on the compatible route",
         credential,
         std::nullopt,
         "ptp",
         "airplay2-compat",
         false,
         std::nullopt,
         {"--dacp", "FEDCBA9876543210", "127.0.0.1"}},
        {"empty password",
         std::nullopt,
         "",
         "ptp",
         "airplay2",
         false,
         std::nullopt,
         {"--dacp", kDeviceID, "127.0.0.1"}},
        {"password and shared clock",
         std::nullopt,
         "pw",
         "ptp",
         "airplay2",
         true,
         "192.0.2.2",
         {"--dacp", kDeviceID, "--ptp-shared", "--password", "pw", "--if", "192.0.2.2",
          "--publish-ip", "192.0.2.2", "127.0.0.1"}},
        {"shared clock but NTP asked for",
         std::nullopt,
         std::nullopt,
         "ntp",
         "airplay2",
         true,
         std::nullopt,
         {"--dacp", kDeviceID, "127.0.0.1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        folder.reset();
        folder = std::make_unique<StandinFolder>("early_exit");
        sharedClock = row.sharedClock;
        localAddress = row.local;
        make(localReceiver(), row.credential, row.password, row.timing, row.route).start();
        const auto args = linesWith(folder->waitForLog(loop, "sender", "exit"), "arg ");
        ASSERT_GE(args.size(), 18u);
        EXPECT_EQ(args[1], row.route);
        EXPECT_EQ(args[17], row.timing);
        EXPECT_EQ(std::vector<std::string>(args.begin() + 18, args.end()), row.middle);
        sender.reset();
    }
}

TEST_F(AirPlaySenderTest, EnvironmentSetsTimeoutAndClockFollowing) {
    AirPlayReceiver follower = localReceiver();
    follower.txt = {{"model", "Mac16,1"}, {"osvers", "27.0"}};
    struct Row {
        const char* what;
        std::optional<std::string> parentFollow;
        AirPlayReceiver receiver;
        std::vector<std::string> follow;
    };
    const std::vector<Row> rows = {
        {"a following receiver", std::nullopt, follower, {"1"}},
        {"another receiver", std::nullopt, localReceiver(), {}},
        {"the user's own value wins", "0", follower, {"0"}},
    };
    ::setenv("SKERRIN_SETUP_TIMEOUT_MS", "5", 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        folder.reset();
        folder = std::make_unique<StandinFolder>("early_exit");
        if (row.parentFollow) {
            ::setenv("SKERRIN_PTP_FOLLOW", row.parentFollow->c_str(), 1);
        } else {
            ::unsetenv("SKERRIN_PTP_FOLLOW");
        }
        make(row.receiver).start();
        const auto log = folder->waitForLog(loop, "sender", "exit");
        EXPECT_EQ(linesWith(log, "env SKERRIN_SETUP_TIMEOUT_MS="),
                  std::vector<std::string>{"20000"});
        EXPECT_EQ(linesWith(log, "env SKERRIN_PTP_FOLLOW="), row.follow);
        sender.reset();
    }
    ::unsetenv("SKERRIN_SETUP_TIMEOUT_MS");
    ::unsetenv("SKERRIN_PTP_FOLLOW");
}

TEST_F(AirPlaySenderTest, DebugEchoNeverShowsSecrets) {
    std::mutex mutex;
    std::string echoed;
    setAirPlayDebugForTesting(true, [&](std::string_view text) {
        std::lock_guard lock(mutex);
        echoed += text;
    });
    folder->setScenario("echo_password,normal");
    AirPlaySender& s =
        make(localReceiver(), AirPlayCredential{"FEDCBA9876543210", "SECRETCREDS"}, "hunter2");
    s.start();
    ASSERT_TRUE(waitFor(Kind::streaming));
    run(2.2);  // long enough for a "[pump] rms=" line
    s.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(echoed.find("hunter2"), std::string::npos) << echoed;
    EXPECT_EQ(echoed.find("SECRETCREDS"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("--password <redacted>"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("[STATUS] note password=<redacted> auth=<redacted>"), std::string::npos)
        << echoed;
    EXPECT_NE(echoed.find("[pump] rms=0.35"), std::string::npos) << echoed;
}

}  // namespace
}  // namespace ondrel
