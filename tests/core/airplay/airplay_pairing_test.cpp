// PIN pairing against the stand-in tool: the exchange, the credential stored in the secret
// store and passed by the next start, every failure, and the mended readings (a refusal is
// the token 403, lines split across reads are joined, digits of any script count).
#include "core/airplay/airplay_pairing.h"

#include <gtest/gtest.h>

#include "airplay_test_support.h"
#include "core/netout/network_identity.h"
#include "core/system/localized_text.h"
#include "credential_round_trip.h"

namespace ondrel {
namespace {

using namespace testkit;
using Kind = AirPlayPairing::Event::Kind;

constexpr const char* kDacp = "0123456789ABCDEF";

std::string expectedCredential(size_t length = 192) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back("0123456789abcdef"[i % 16]);
    return text;
}

class AirPlayPairingTest : public ::testing::Test {
  protected:
    void TearDown() override { pairing.reset(); }

    AirPlayPairing& make(AirPlayReceiver receiver = localReceiver("Den")) {
        pairing = std::make_unique<AirPlayPairing>(standinPath(), std::move(receiver), kDacp,
                                                   AirPlayPairing::Options{folder->pipes()});
        pairing->onEvent = [this](const AirPlayPairing::Event& event) { events.push_back(event); };
        return *pairing;
    }
    bool waitForKind(Kind kind, double seconds = 10) {
        return waitUntil(
            loop,
            [&] {
                return std::any_of(events.begin(), events.end(),
                                   [&](const auto& e) { return e.kind == kind; });
            },
            seconds);
    }
    std::vector<AirPlayPairing::Event> terminal() const {
        std::vector<AirPlayPairing::Event> out;
        for (const auto& e : events) {
            if (e.kind == Kind::paired || e.kind == Kind::failed) out.push_back(e);
        }
        return out;
    }

    TestLoop loop;
    std::unique_ptr<StandinFolder> folder = std::make_unique<StandinFolder>("normal");
    std::vector<AirPlayPairing::Event> events;
    std::unique_ptr<AirPlayPairing> pairing;
};

TEST_F(AirPlayPairingTest, APinPairingIsStoredAndUsedByTheNextStart) {
    AirPlayPairing& run = make();
    run.start();
    EXPECT_TRUE(events.empty()) << "events come after start() returned";
    ASSERT_TRUE(waitForKind(Kind::awaitingPIN));
    EXPECT_EQ(events[0].kind, Kind::connecting);
    run.submitPIN("\u0661\u0662 \u0663\u0664");  // typed with Arabic-Indic digits
    ASSERT_TRUE(waitForKind(Kind::paired));
    const auto done = terminal();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].credential, (AirPlayCredential{kDacp, expectedCredential()}));

    const auto log = folder->waitForLog(loop, "pair", "exit");
    EXPECT_EQ(linesWith(log, "pin "), std::vector<std::string>{"1234"});
    const auto args = linesWith(log, "arg ");
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args, (std::vector<std::string>{"--pair-setup", "--name", networkSenderName(),
                                              "--port", "7000", "--dacp", kDacp, "--cmdpipe",
                                              args[8], "127.0.0.1"}));
    EXPECT_TRUE(std::filesystem::path(args[8]).filename().string().starts_with("ondrel-pair-"));
    EXPECT_EQ(linesWith(log, "env SKERRIN_SETUP_TIMEOUT_MS="), std::vector<std::string>{"180000"});
    EXPECT_EQ(linesWith(log, "env SKERRIN_PAIR_TIMEOUT_MS="), std::vector<std::string>{"25000"});
    ASSERT_TRUE(waitUntil(loop, [&] { return folder->pipeCount() == 0; }))
        << "the command pipe goes with the tool";

    // The owner keeps the credential in the secret store; the next start presents it.
    MemoryKeychain keychain;
    const auto stored = storeAndReload(done[0].credential, "Den", keychain);
    EXPECT_EQ(keychain.get(credentialService(), "Den"), expectedCredential());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, done[0].credential);

    folder.reset();
    folder = std::make_unique<StandinFolder>("early_exit");
    WallClock wall;
    AirPlaySender::Options options;
    options.pumpClock = &wall;
    options.pipeFolder = folder->pipes();
    options.sharedClockRunning = [] { return false; };
    options.localAddress = [](const std::string&) { return std::optional<std::string>(); };
    AirPlaySender sender(standinPath(), localReceiver("Den"), stored, std::nullopt,
                         "AAAAAAAAAAAAAAAA", "ptp", "airplay2", toneRender(), options);
    sender.start();
    const auto senderArgs = linesWith(folder->waitForLog(loop, "sender", "exit"), "arg ");
    ASSERT_GE(senderArgs.size(), 22u);
    EXPECT_EQ(
        std::vector<std::string>(senderArgs.begin() + 18, senderArgs.end()),
        (std::vector<std::string>{"--dacp", kDacp, "--auth", expectedCredential(), "127.0.0.1"}));
}

// Marks every looked-up text, so a test sees which texts went through the translations.
std::string marked(std::string_view english, std::string_view) {
    return "[he] " + std::string(english);
}

struct MarkedTranslations {
    MarkedTranslations() { setTranslator(marked); }
    ~MarkedTranslations() { setTranslator(nullptr); }
};

TEST_F(AirPlayPairingTest, EveryFailureIsToldOnceInTheUsersLanguage) {
    MarkedTranslations translated;
    const std::string notAllowed =
        "[he] \u2068Den\u2069 does not allow this computer. On it, open System Settings → "
        "General → AirDrop & Handoff → AirPlay Receiver and set “Allow AirPlay for” to “Anyone "
        "on the same network”.";
    struct Row {
        std::string scenario;
        std::string pin;  // empty: none is typed
        std::string text;
    };
    const std::vector<Row> rows = {
        {"normal", "9999", "[he] Wrong code — try again"},
        {"pair_403", "", notAllowed},
        {"pair_rejected", "", notAllowed},
        {"pair_short", "1234", "[he] pairing ended (0)"},
        // The tool's own words are passed on as they are.
        {"pair_error_exit", "", "receiver needs a literal address"},
        {"pair_silent_exit", "", "[he] pairing ended (2)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        folder.reset();
        folder = std::make_unique<StandinFolder>(row.scenario);
        events.clear();
        AirPlayPairing& run = make();
        run.start();
        if (!row.pin.empty()) {
            ASSERT_TRUE(waitForKind(Kind::awaitingPIN));
            run.submitPIN(row.pin);
        }
        ASSERT_TRUE(waitForKind(Kind::failed));
        folder->waitForLog(loop, "pair", "exit");
        waitUntil(
            loop, [&] { return folder->pipeCount() == 0; }, 2);
        const auto done = terminal();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].text, row.text);
        EXPECT_EQ(folder->pipeCount(), 0u);
        pairing.reset();
    }

    events.clear();
    pairing =
        std::make_unique<AirPlayPairing>(folder->pipes() / "no-such-tool", localReceiver("Den"),
                                         kDacp, AirPlayPairing::Options{folder->pipes()});
    pairing->onEvent = [this](const AirPlayPairing::Event& event) { events.push_back(event); };
    pairing->start();
    ASSERT_TRUE(waitForKind(Kind::failed));
    EXPECT_TRUE(terminal().at(0).text.starts_with("[he] cannot launch pairing: "))
        << terminal().at(0).text;
}

TEST_F(AirPlayPairingTest, ReadingsThatUsedToLoseAPairing) {
    struct Row {
        const char* what;
        std::string scenario;
    };
    for (const Row& row : std::vector<Row>{
             {"a credential split across two reads, the tool leaving at once", "pair_split"},
             {"a port number holding 403 is no refusal", "pair_port403"},
             {"carriage returns end lines", "pair_crlf"},
         }) {
        SCOPED_TRACE(row.what);
        folder.reset();
        folder = std::make_unique<StandinFolder>(row.scenario);
        events.clear();
        AirPlayPairing& run = make();
        run.start();
        ASSERT_TRUE(waitForKind(Kind::awaitingPIN));
        run.submitPIN("abc");  // no digit: nothing is written
        run.submitPIN("12 34");
        ASSERT_TRUE(waitUntil(loop, [&] { return !terminal().empty(); }));
        folder->waitForLog(loop, "pair", "exit");
        waitUntil(
            loop, [] { return false; }, 0.1);
        const auto done = terminal();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].kind, Kind::paired) << done[0].text;
        EXPECT_EQ(done[0].credential.creds, expectedCredential());
        EXPECT_EQ(linesWith(folder->logsOf("pair")[0], "pin "), std::vector<std::string>{"1234"});
        pairing.reset();
    }
}

TEST_F(AirPlayPairingTest, WithoutAHostNothingStarts) {
    AirPlayReceiver unresolved = localReceiver("Den");
    unresolved.host.reset();
    make(unresolved).start();
    EXPECT_TRUE(events.empty());
    loop.runUntilIdle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], AirPlayPairing::Event::failed("unresolved host"));
    EXPECT_EQ(folder->pipeCount(), 0u);
    EXPECT_TRUE(folder->logsOf("pair").empty());
}

TEST_F(AirPlayPairingTest, CancelEndsTheToolAndTellsNothing) {
    AirPlayPairing& run = make();
    run.start();
    ASSERT_TRUE(waitForKind(Kind::awaitingPIN));
    run.cancel();
    EXPECT_EQ(folder->pipeCount(), 0u);
    const auto log = folder->waitForLog(loop, "pair", "signal TERM");
    EXPECT_FALSE(log.empty());
    waitUntil(
        loop, [] { return false; }, 0.3);
    EXPECT_TRUE(terminal().empty());
}

}  // namespace
}  // namespace ondrel
