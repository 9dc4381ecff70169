// The model playing to a real AirPlay receiver through PipeWire's RAOP sink: shairport-sync
// started privately on loopback (its own configuration, ports and a private D-Bus with a private
// Avahi, which it needs to announce itself) plays into a sink of the test's private PipeWire.
// One local row and one AirPlay row are heard on one recording of a room sink, the local row on
// its first pair of channels and the receiver on its second. A click train comes out of both for
// 20 s in time with each other (loose bounds: the benchmark holds the real targets); then the
// receiver restarts, and its sound is back within 5 s of it listening again, by itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/airplay_rows.h"
#include "core/airplay/airplay_sink_plan.h"
#include "core/airplay/airplay_sink_timing.h"
#include "platform/log/log.h"
#include "support/airplay/airplay_room.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

using namespace airplayroom;

constexpr double kSettleSec = 4.0;
constexpr double kMeasureSec = 20.0;
// Loose bounds (the benchmark holds the real targets): the receiver rig itself wanders on a busy
// machine (see below), while a row played without the delay beyond the sink's report stands
// 30 ms off, and one without the sink's report a quarter of a second.
constexpr double kMedianToleranceMs = 15.0;
constexpr double kToleranceMs = 25.0;
constexpr double kBackWithinSec = 5.0;

class ModelAirPlaySink : public ::testing::Test {
  protected:
    AirPlayRoom rig;
    ThreadDispatcher& loop = rig.loop;

    // Everything up, the receiver found by the model; `password`: the receiver asks for it.
    void startRig(const std::string& password = "") {
        if (const std::string missing = AirPlayRoom::missing(); !missing.empty()) {
            SKIP_OR_FAIL_WITHOUT(missing);
        }
        const std::string failed = rig.start(password);
        ASSERT_TRUE(failed.empty()) << failed;
    }
};

TEST_F(ModelAirPlaySink, ReceiverPlaysInTimeWithTheLocalOutputAndComesBackAfterARestart) {
    // The sink's remakes, for a failure's message.
    auto remakes = std::make_shared<std::vector<std::string>>();
    setLogSink([remakes](LogLevel, std::string_view category, std::string_view message) {
        if (category != "airplay") return;
        if (message.find("made again") != std::string_view::npos) remakes->emplace_back(message);
        // The graph the row plays in, for the figures.
        if (message.find("graph") != std::string_view::npos) std::cout << message << std::endl;
    });
    struct RestoreLog {
        ~RestoreLog() { setLogSink({}); }
    } restoreLog;
    startRig();
    if (HasFatalFailure() || IsSkipped()) return;
    const double totalSec = kSettleSec + kMeasureSec + 25;
    auto recorder = rig.server->record("room.monitor", kRate, kChannels, rig.roomMap);
    auto player =
        rig.server->play(PrivatePulseServer::kDriverSink, clickTrain(totalSec), kRate, 2, 200);
    rig.model->startStop();
    ASSERT_TRUE(rig.model->isRunning()) << rig.model->startError().value_or("");
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return rig.streaming(); }, 15))
        << rig.rowReport();
    // The row stays an AirPlay row; its sink is no output of its own to offer.
    EXPECT_EQ(rig.model->rows()[1].airplayID, std::optional<std::string>(kReceiverName));
    EXPECT_FALSE(rig.model->rows()[1].deviceUID);
    EXPECT_EQ(rig.model->meta(1), "AirPlay · streaming");
    const std::string sinkUID = airplaySinkUID(kReceiverName);
    EXPECT_NE(rig.server->pactl({"list", "short", "sinks"}).find(sinkUID), std::string::npos);
    for (const AudioDevice& device : rig.model->outputDevices()) EXPECT_NE(device.uid, sinkUID);
    const size_t measureFrom = recorder->framesSoFar() + static_cast<size_t>(kSettleSec * kRate);
    const size_t measureUntil = measureFrom + static_cast<size_t>(kMeasureSec * kRate);
    const size_t remakesBefore = remakes->size();
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return recorder->framesSoFar() >= measureUntil; },
        kSettleSec + kMeasureSec + 20));
    const size_t remakesWhileMeasured = remakes->size() - remakesBefore;

    const std::string receiverSync = rig.receiver->syncErrors();

    // The receiver restarts; the row comes back by itself.
    rig.receiver->stop();
    const size_t stoppedAt = recorder->framesSoFar();
    // While it is away, its row says so.
    EXPECT_TRUE(pumpUntil(
        loop,
        [&] {
            const std::string meta = rig.model->meta(1);
            return !rig.streaming() &&
                   (meta == "AirPlay · unavailable" || meta == "AirPlay · not on network");
        },
        10))
        << rig.rowReport();
    rig.receiver->start();
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return rig.receiver->listening(); }, 10))
        << rig.receiver->log();
    const size_t backAt = recorder->framesSoFar();
    const size_t restartGoal = backAt + static_cast<size_t>((kBackWithinSec + 2) * kRate);
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return recorder->framesSoFar() >= restartGoal; }, 20));
    const std::vector<float> room = recorder->stop();
    const std::string meta = rig.model->meta(1);
    rig.model->startStop();
    // Sending stopped: the sink is gone.
    EXPECT_TRUE(waitUntil(
        [&] {
            return rig.server->pactl({"list", "short", "sinks"}).find(sinkUID) == std::string::npos;
        },
        5));
    rig.model.reset();

    const std::vector<double> local = clicksOn(room, 0);
    const std::vector<double> remote = clicksOn(room, 2);
    const double window = kClickPeriodSec * kRate / 2;
    size_t localClicks = 0, matched = 0, apart = 0;
    std::vector<double> offsetsMs;
    for (const double l : local) {
        if (l < static_cast<double>(measureFrom) || l >= static_cast<double>(measureUntil))
            continue;
        ++localClicks;
        for (const double r : remote) {
            if (std::fabs(r - l) >= window) continue;
            ++matched;
            const double offMs = (r - l) / kRate * 1000;
            offsetsMs.push_back(offMs);
            if (std::fabs(offMs) > kToleranceMs) ++apart;
        }
    }
    std::sort(offsetsMs.begin(), offsetsMs.end());
    const double median = offsetsMs.empty() ? NAN : offsetsMs[offsetsMs.size() / 2];
    std::ostringstream figures;
    figures << "receiver against the local output: median " << median << " ms, range "
            << (offsetsMs.empty() ? NAN : offsetsMs.front()) << " to "
            << (offsetsMs.empty() ? NAN : offsetsMs.back()) << " ms over " << matched << " of "
            << localClicks << " clicks; the sink made again " << remakesWhileMeasured
            << " times meanwhile; the receiver's own sync error: " << receiverSync;
    std::cout << figures.str() << std::endl;
    const auto expected = static_cast<size_t>(kMeasureSec / kClickPeriodSec);
    ASSERT_GE(localClicks, expected - 2) << "the local output fell silent";
    // The receiver plays in steps of about a graph period either way of its place, corrects its
    // own output only past a few ms, and on a busy machine loses or pushes off clicks (it
    // times its output from the sound server's coarse reports, and the sink sends from the
    // graph's own thread): one click in four may be missing or stand beyond the bound.
    EXPECT_GE(matched, localClicks - localClicks / 4)
        << "the receiver lost clicks; " << figures.str();
    EXPECT_LE(apart, localClicks / 4) << figures.str();
    EXPECT_NEAR(median, 0.0, kMedianToleranceMs) << figures.str();

    // After the restart: the receiver's first click once it listened again.
    std::optional<double> firstBack;
    for (const double r : remote) {
        if (r >= static_cast<double>(stoppedAt) + window && r >= static_cast<double>(backAt)) {
            firstBack = r;
            break;
        }
    }
    ASSERT_TRUE(firstBack) << "the receiver stayed silent after its restart; the row: " << meta;
    const double backSec = (*firstBack - static_cast<double>(backAt)) / kRate;
    std::cout << "sound back " << backSec << " s after the receiver listened again" << std::endl;
    EXPECT_LE(backSec, kBackWithinSec);
}

// The sink states its latency in its own 44.1 kHz frames, which a 48 kHz graph counts short:
// the row's figure beyond the report follows the rate of the graph it plays in, also when that
// rate changes while it plays.
TEST_F(ModelAirPlaySink, TheRowsFigureFollowsTheRateOfTheGraphItPlaysIn) {
    startRig();
    if (HasFatalFailure() || IsSkipped()) return;
    const auto forceRate = [&](uint32_t rateHz) {
        rig.server->command("pw-metadata",
                            {"-n", "settings", "0", "clock.force-rate", std::to_string(rateHz)});
    };
    forceRate(44100);
    rig.model->startStop();
    ASSERT_TRUE(rig.model->isRunning()) << rig.model->startError().value_or("");
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return rig.streaming(); }, 15))
        << rig.rowReport();
    for (const double rateHz : {44100.0, 48000.0, 96000.0}) {
        forceRate(static_cast<uint32_t>(rateHz));
        const double wantedMs = airplaySinkBeyondReportMs(rateHz);
        EXPECT_TRUE(pumpUntil(
            loop, [&] { return std::fabs(rig.model->rows()[1].streamLatencyMs - wantedMs) < 0.01; },
            10))
            << rateHz << " Hz: the row counts " << rig.model->rows()[1].streamLatencyMs
            << " ms, not " << wantedMs;
    }
    rig.model->startStop();
}

// A receiver with a password: the row asks for it, a wrong one is asked for again as
// rejected, the right one plays and stays in the keyring. Then the row is removed.
TEST_F(ModelAirPlaySink, PasswordIsAskedForAndKept) {
    startRig("open sesame");
    if (HasFatalFailure() || IsSkipped()) return;
    const auto asked = [&] {
        return rig.model->passwordReceiverID() == std::optional<std::string>(kReceiverName) &&
               rig.model->rows()[1].airplayIs(AirPlayStatus::Kind::passwordRequired);
    };
    rig.model->startStop();
    ASSERT_TRUE(rig.model->isRunning()) << rig.model->startError().value_or("");
    ASSERT_TRUE(pumpUntil(loop, asked, 15)) << rig.rowReport();
    EXPECT_FALSE(rig.model->passwordRejected());

    rig.model->submitPassword("open says me");
    ASSERT_TRUE(pumpUntil(loop, asked, 20))
        << "a wrong password was not refused; " << rig.rowReport();
    EXPECT_TRUE(rig.model->passwordRejected());
    EXPECT_FALSE(rig.streaming());

    rig.model->submitPassword("open sesame");
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return rig.streaming(); }, 15))
        << rig.rowReport();
    EXPECT_EQ(rig.model->airplayRows().password(kReceiverName),
              std::optional<std::string>("open sesame"));

    // The row goes while sending: so does its sink.
    const std::string sinkUID = airplaySinkUID(kReceiverName);
    ASSERT_NE(rig.server->pactl({"list", "short", "sinks"}).find(sinkUID), std::string::npos);
    rig.model->removeRow(1);
    ASSERT_EQ(rig.model->rows().size(), 1u);
    EXPECT_TRUE(pumpUntil(
        loop,
        [&] {
            return rig.server->pactl({"list", "short", "sinks"}).find(sinkUID) == std::string::npos;
        },
        5));
    EXPECT_TRUE(rig.model->isRunning());
    rig.model->startStop();
}

// Without the sender program, AirPlay rows play where PipeWire serves the sound; on PulseAudio
// the notice says what to do.
struct ServerCase {
    const char* name;
    bool pipeWire;
};

class AirPlayWithoutSenderProgram : public ::testing::TestWithParam<ServerCase> {};

TEST_P(AirPlayWithoutSenderProgram, PlaysOnPipeWireAndSaysWhatToDoOnPulseAudio) {
    const ServerCase& c = GetParam();
    if (c.pipeWire ? !PrivatePulseServer::pipewireAvailable() : !PrivatePulseServer::available()) {
        SKIP_OR_FAIL_WITHOUT(std::string(c.name) + " is not installed");
    }
    PrivatePulseServer::Options options;
    options.pipewire = c.pipeWire;
    PrivatePulseServer server(options);
    PulseAudioSystem pulse;
    ASSERT_TRUE(pulse.isConnected());
    ScopedAudioSystem installed(pulse);
    EXPECT_EQ(pulse.isPipeWire(), c.pipeWire);
    // They outlive the test: the model's mixer may still read them from its own queue once
    // the model has gone.
    static std::vector<std::unique_ptr<MemoryDefaults>> keptDefaults;
    static std::vector<std::unique_ptr<MemoryKeychain>> keptKeychains;
    MemoryDefaults& defaults = *keptDefaults.emplace_back(std::make_unique<MemoryDefaults>());
    MemoryKeychain& keychain = *keptKeychains.emplace_back(std::make_unique<MemoryKeychain>());
    {
        Settings settings(defaults, keychain);
        OutputSettings local;
        local.deviceUID = PrivatePulseServer::kUsbSink;
        settings.saveOutput(0, local);
        OutputSettings speaker;
        speaker.airplayID = "Den";
        speaker.airplayName = "Den";
        settings.saveOutput(1, speaker);
        settings.setOutputCount(2);
    }
    AppModel::Environment env{defaults, keychain};
    env.handleSignals = false;
    AppModel model(std::move(env));
    ThreadDispatcher& loop = threadDispatcher();
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return model.rows().size() == 2; }, 10));
    EXPECT_EQ(model.airplayAvailable(), c.pipeWire);
    const std::vector<Notice> shown = model.notices();
    const auto tool = std::find_if(shown.begin(), shown.end(),
                                   [](const Notice& n) { return n.id == "airplay-tool"; });
    if (c.pipeWire) {
        EXPECT_EQ(tool, shown.end());
        return;
    }
    ASSERT_NE(tool, shown.end());
    EXPECT_EQ(tool->title, "AirPlay needs PipeWire or a sender program");
    ASSERT_TRUE(tool->why);
    EXPECT_NE(tool->why->find("sudo apt install pipewire-pulse wireplumber"), std::string::npos);
    EXPECT_NE(tool->why->find("ONDREL_SKERRIN"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, AirPlayWithoutSenderProgram,
                         ::testing::Values(ServerCase{"PulseAudio", false},
                                           ServerCase{"PipeWire", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondrel::testkit
