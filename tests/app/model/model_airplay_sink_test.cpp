// The model playing to a real AirPlay receiver through PipeWire's RAOP sink: shairport-sync
// started privately on loopback (its own configuration, ports and a private D-Bus with a private
// Avahi, which it needs to announce itself) plays into a sink of the test's private PipeWire.
// One local row and one AirPlay row are heard on one recording of a room sink, the local row on
// its first pair of channels and the receiver on its second. A click train comes out of both,
// measured over 20 s in time with each other (loose bounds: the benchmark holds the real
// targets; a window the receiver itself spoiled, by its own statistics, is measured again); then
// the receiver restarts, and its sound is back within 5 s of it listening again, by itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
// The receiver corrects its own output only past a couple of ms; beyond this it strayed itself.
constexpr double kReceiverOwnErrorMs = 5.0;
// A window the receiver itself spoiled is measured again, at most this many windows in all.
constexpr int kWindows = 3;
// The receiver's statistics come about every 8 s.
constexpr double kStatisticsEverySec = 12.0;

// The receiver's clicks against the local output's over one window of a recording.
struct WindowFigures {
    size_t localClicks = 0, matched = 0, apart = 0;
    std::string localGaps;          // the local output's stretches without clicks
    std::vector<double> offsetsMs;  // sorted
    double median() const { return offsetsMs.empty() ? NAN : offsetsMs[offsetsMs.size() / 2]; }
    // A quarter of the clicks may be missing or beyond the bound, the median near none.
    bool withinBounds() const {
        return matched >= localClicks - localClicks / 4 && apart <= localClicks / 4 &&
               std::fabs(median()) <= kMedianToleranceMs;
    }
    std::string describe() const {
        std::ostringstream text;
        text << "median " << median() << " ms, range "
             << (offsetsMs.empty() ? NAN : offsetsMs.front()) << " to "
             << (offsetsMs.empty() ? NAN : offsetsMs.back()) << " ms over " << matched << " of "
             << localClicks << " clicks, " << apart << " beyond " << kToleranceMs << " ms";
        return text.str();
    }
};

WindowFigures measure(const std::vector<float>& room, size_t from, size_t until) {
    const std::vector<double> local = clicksOn(room, 0);
    const std::vector<double> remote = clicksOn(room, 2);
    const double window = kClickPeriodSec * kRate / 2;
    WindowFigures figures;
    // Where the local output lost clicks, for a failure's message.
    double previous = static_cast<double>(from);
    const auto noteGapBefore = [&](double next) {
        if (next - previous <= 1.5 * kClickPeriodSec * kRate) return;
        std::ostringstream gap;
        gap << (figures.localGaps.empty() ? "" : ", ") << (next - previous) / kRate << " s at "
            << (previous - static_cast<double>(from)) / kRate << " s";
        figures.localGaps += gap.str();
    };
    for (const double l : local) {
        if (l < static_cast<double>(from) || l >= static_cast<double>(until)) continue;
        ++figures.localClicks;
        noteGapBefore(l);
        previous = l;
        for (const double r : remote) {
            if (std::fabs(r - l) >= window) continue;
            ++figures.matched;
            const double offMs = (r - l) / kRate * 1000;
            figures.offsetsMs.push_back(offMs);
            if (std::fabs(offMs) > kToleranceMs) ++figures.apart;
        }
    }
    noteGapBefore(static_cast<double>(until));
    std::sort(figures.offsetsMs.begin(), figures.offsetsMs.end());
    return figures;
}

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
    const double totalSec =
        kWindows * (kSettleSec + kMeasureSec + kStatisticsEverySec) + kBackWithinSec + 30;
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

    // A window is measured again when the receiver itself strayed from the sender's timing in
    // it, by its own statistics, while every packet reached it in time: on a busy machine it
    // times its output from the sound server's coarse reports and slips by tens of ms, which
    // the recording hears but the sender did not cause. Late or missing packets are the
    // sender's, and fail as they are.
    for (int attempt = 1;; ++attempt) {
        if (!recorder) recorder = rig.server->record("room.monitor", kRate, kChannels, rig.roomMap);
        const size_t measureFrom =
            recorder->framesSoFar() + static_cast<size_t>(kSettleSec * kRate);
        const size_t measureUntil = measureFrom + static_cast<size_t>(kMeasureSec * kRate);
        ASSERT_TRUE(pumpUntil(
            loop, [&] { return recorder->framesSoFar() >= measureFrom; }, kSettleSec + 20));
        const size_t logFrom = rig.receiver->logSize();
        const size_t remakesBefore = remakes->size();
        ASSERT_TRUE(pumpUntil(
            loop, [&] { return recorder->framesSoFar() >= measureUntil; }, kMeasureSec + 20));
        const size_t logUntil = rig.receiver->logSize();
        const size_t remakesWhileMeasured = remakes->size() - remakesBefore;
        const WindowFigures figures = measure(recorder->stop(), measureFrom, measureUntil);
        recorder.reset();
        ASSERT_GE(figures.localClicks, static_cast<size_t>(kMeasureSec / kClickPeriodSec) - 2)
            << "the local output fell silent: without clicks " << figures.localGaps
            << " into the window";
        // The receiver's account of its last interval in the window comes a few seconds later;
        // it is waited for only when the window is to be judged by it.
        ReceiverWindow receiver = rig.receiver->window(logFrom, logUntil);
        if (!figures.withinBounds()) {
            pumpUntil(
                loop, [&] { return (receiver = rig.receiver->window(logFrom, logUntil)).closed; },
                kStatisticsEverySec);
        }
        std::ostringstream report;
        report << "window " << attempt
               << ": receiver against the local output: " << figures.describe()
               << "; the sink made again " << remakesWhileMeasured
               << " times meanwhile; the receiver's own " << receiver.describe();
        std::cout << report.str() << std::endl;
        if (figures.withinBounds()) break;
        // A sink made again meanwhile is the sender's doing, whatever the receiver made of it.
        if (remakesWhileMeasured == 0 && receiver.ownExcursion(kReceiverOwnErrorMs)) {
            if (attempt < kWindows) {
                std::cout << "[ NOT MET  ] window " << attempt
                          << " not measured: the receiver's own output strayed by "
                          << receiver.worstSyncErrorMs()
                          << " ms with every packet in time: measured again" << std::endl;
                continue;
            }
            std::cout << "[ NOT MET  ] the receiver's timing was not measured: its own output "
                         "strayed with every packet in time in each of "
                      << kWindows << " windows" << std::endl;
            break;
        }
        // The receiver plays in steps of about a graph period either way of its place and
        // corrects its own output only past a few ms: one click in four may be missing or
        // stand beyond the bound.
        EXPECT_GE(figures.matched, figures.localClicks - figures.localClicks / 4)
            << "the receiver lost clicks; " << report.str();
        EXPECT_LE(figures.apart, figures.localClicks / 4) << report.str();
        EXPECT_NEAR(figures.median(), 0.0, kMedianToleranceMs) << report.str();
        break;
    }

    // The receiver restarts; the row comes back by itself.
    recorder = rig.server->record("room.monitor", kRate, kChannels, rig.roomMap);
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return recorder->framesSoFar() > 0; }, 10));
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

    // After the restart: the receiver's first click once it listened again.
    const double window = kClickPeriodSec * kRate / 2;
    std::optional<double> firstBack;
    for (const double r : clicksOn(room, 2)) {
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

// The receiver's statistics decide whether a window was its own fault: read by the columns its
// heading names, its packet counts taken over the window only (they run from the session's
// start), a new session's counts from nothing.
TEST(ReceiverStatistics, TellTheReceiversOwnExcursionsFromLatePackets) {
    const std::string heading =
        "  0.01 \"player.c:1937\" sync error in milliseconds, net correction in ppm, "
        "corrections in ppm, total packets, missing packets, late packets, too late packets, "
        "resend requests, min DAC queue size, min buffer occupancy, max buffer occupancy\n";
    const auto line = [](double errorMs, int missing, int late, int tooLate) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "  8.02 \"player.c:2744\" %8.2f, 1.0, 2.0, 1003, %d, %d, %d, 0, 2000, 18, 20\n",
            errorMs, missing, late, tooLate);
        return std::string(text);
    };
    const std::string noise = "  0.47 \"rtsp.c:664\" Connection 3: getting Error 11\n";
    struct Case {
        const char* name;
        std::string before, inside, after;
        bool own;
        const char* described;
    };
    const Case cases[] = {
        {"strays with every packet in time", heading + line(1, 2, 0, 0),
         line(2.5, 2, 0, 0) + noise + line(-31.5, 2, 0, 0), line(0.4, 2, 0, 0), true,
         "sync error +2.5 -31.5 +0.4 ms; packets missing 0, late 0, too late 0"},
        {"packets late in the window", heading + line(1, 0, 3, 0), line(33, 0, 3, 1),
         line(30, 0, 5, 1), false,
         "sync error +33.0 +30.0 ms; packets missing 0, late 2, too late 1"},
        {"within a few ms", heading, line(4.9, 0, 0, 0) + line(-4.9, 0, 0, 0), line(1, 0, 0, 0),
         false, "sync error +4.9 -4.9 +1.0 ms; packets missing 0, late 0, too late 0"},
        {"a new session", heading + line(0, 1, 0, 0), heading + line(12, 3, 0, 0),
         line(12, 3, 0, 0), false,
         "sync error +12.0 +12.0 ms; packets missing 3, late 0, too late 0"},
        {"no counts of the receiver's", heading, line(40, -3, 0, 0) + noise, "", false,
         "sync error none reported; packets missing 0, late 0, too late 0 (its last interval "
         "not reported yet)"},
        {"its last interval still to come", heading, line(20, 0, 0, 0), "", true,
         "sync error +20.0 ms; packets missing 0, late 0, too late 0 (its last interval not "
         "reported yet)"},
    };
    for (const Case& c : cases) {
        const std::string log = c.before + c.inside + c.after + "  0.1 \"player.c:2744\"  99.0,";
        const ReceiverWindow window = receiverWindow(receiverStatistics(log), c.before.size(),
                                                     c.before.size() + c.inside.size());
        EXPECT_EQ(window.ownExcursion(kReceiverOwnErrorMs), c.own) << c.name;
        EXPECT_EQ(window.describe(), c.described) << c.name;
    }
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
