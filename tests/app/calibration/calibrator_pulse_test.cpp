// "Listen" end to end on a private PulseAudio daemon: two outputs that are remapped sinks of one
// null sink (the room), so both are heard at the same moment, and a microphone that is a
// remapped source on the room's monitor. A latency wrongly believed of one output is measured
// away; an output behind a loopback (which adapts its own latency) is measured late; a monitor
// as the default source is no microphone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/calibration/calibrator.h"
#include "app/model/app_model.h"
#include "core/calibration/mic_capture.h"
#include "core/settings/settings.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

using Kind = CalibrationPhase::Kind;

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    return waitUntil(done, seconds, [] { threadDispatcher().drainMainQueue(); });
}

class ListenOnPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
        PrivatePulseServer::Options options;
        options.sinks = {PrivatePulseServer::standardSinks().front(),  // the capture driver
                         {"room", "Room", 48000, 2, {}},
                         {"far", "Far", 48000, 2, {}}};
        options.defaultSink = "room";
        server = std::make_unique<PrivatePulseServer>(options);
        for (const char* output : {"left", "right"}) {
            server->pactl({"load-module", "module-remap-sink", std::string("sink_name=") + output,
                           "master=room"});
        }
        server->pactl({"load-module", "module-remap-source", "source_name=room_mic",
                       "master=room.monitor", "channels=1", "channel_map=mono"});
        server->pactl({"set-default-source", "room_mic"});
        pulse = std::make_unique<PulseAudioSystem>();
        ASSERT_TRUE(pulse->isConnected());
        installed.emplace(*pulse);
        ASSERT_TRUE(pumpUntil([] { return MicCapture::isAvailable(); }, 10));
    }
    void TearDown() override {
        model.reset();
        installed.reset();
        pulse.reset();
        server.reset();
    }

    // Sends to `first` and `second`; the second is believed `believedMs` late.
    AppModel& send(const char* first, const char* second, double believedMs) {
        {
            Settings settings(defaults, keychain);
            OutputSettings a;
            a.deviceUID = first;
            settings.saveOutput(0, a);
            OutputSettings b;
            b.deviceUID = second;
            b.measuredLatencyMs = believedMs;
            b.latencySource = "heard";
            settings.saveOutput(1, b);
            settings.setOutputCount(2);
        }
        AppModel::Environment env{defaults, keychain};
        env.handleSignals = false;
        env.driftLogPath = (std::filesystem::temp_directory_path() / "ondrel-listen-drift.csv");
        model = std::make_unique<AppModel>(std::move(env));
        EXPECT_TRUE(pumpUntil([&] { return model->rows().size() == 2; }, 10));
        model->startStop();
        EXPECT_TRUE(model->isRunning()) << model->startError().value_or("");
        EXPECT_TRUE(pumpUntil(
            [&] { return model->rows()[0].connected && model->rows()[1].connected; }, 10));
        // The outputs' readers settle on their timing in the first seconds of sending.
        const double settled = hostSeconds() + 8;
        pumpUntil([&] { return hostSeconds() > settled; }, 10);
        return *model;
    }

    // One "Listen" run on the second row; its phase at the end.
    CalibrationPhase listen() {
        auto c = Calibrator::make(*model, 1);
        if (!c) return CalibrationPhase::failed("no calibration");
        c->setMethod(CalibrationMethod::microphone);
        c->begin();
        pumpUntil([&] { return !c->phase().isMeasuring(); }, 30);
        const CalibrationPhase phase = c->phase();
        c->cancel();
        return phase;
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::unique_ptr<PulseAudioSystem> pulse;
    std::optional<ScopedAudioSystem> installed;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    std::unique_ptr<AppModel> model;
};

// The runs' results. The sound server's stamps put both recordings on one clock to well under a
// millisecond, but a loaded machine spoils a run now and then (an underrun right under the
// sweep, an arrival taken from the wrong sweep), so the runs are judged together.
std::vector<double> doneValues(const std::vector<CalibrationPhase>& phases) {
    std::vector<double> values;
    for (const CalibrationPhase& phase : phases) {
        if (phase.is(Kind::done)) values.push_back(phase.ms);
    }
    std::sort(values.begin(), values.end());
    return values;
}

TEST_F(ListenOnPulse, AFalseLatencyIsMeasuredAway) {
    send("left", "right", 120);
    std::vector<CalibrationPhase> phases;
    for (int run = 0; run < 9; ++run) {
        phases.push_back(listen());
        std::printf("listen run %d: %s %.2f ms (truth 0)\n", run, phases.back().text.c_str(),
                    phases.back().ms);
    }
    const std::vector<double> values = doneValues(phases);
    ASSERT_GE(values.size(), 5u) << "most runs end with a value";
    EXPECT_NEAR(values[values.size() / 2], 0, 3) << "the median run";
}

TEST_F(ListenOnPulse, AnOutputBehindALoopbackIsHeardLate) {
    send("left", "far", 0);
    // The far output reaches the room through a loopback of its own latency.
    server->pactl({"load-module", "module-loopback", "source=far.monitor", "sink=room",
                   "latency_msec=80", "source_dont_move=true", "sink_dont_move=true"});
    const double settled = hostSeconds() + 3;
    pumpUntil([&] { return hostSeconds() > settled; }, 10);
    std::vector<CalibrationPhase> phases;
    for (int run = 0; run < 5; ++run) {
        phases.push_back(listen());
        std::printf("loopback run %d: %s %.2f ms (asked for 80)\n", run, phases.back().text.c_str(),
                    phases.back().ms);
    }
    // The loopback adapts its own latency as it runs: only roughly what it was asked for.
    const std::vector<double> values = doneValues(phases);
    ASSERT_FALSE(values.empty());
    EXPECT_GT(values[values.size() / 2], 20);
    EXPECT_LT(values[values.size() / 2], 300);
}

TEST_F(ListenOnPulse, AMonitorAsTheDefaultSourceIsNoMicrophone) {
    server->pactl({"set-default-source", "room.monitor"});
    ASSERT_TRUE(pumpUntil([] { return !MicCapture::isAvailable(); }, 10));
    send("left", "right", 0);
    auto c = Calibrator::make(*model, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->chosenMethod(), CalibrationMethod::reported);
}

}  // namespace
}  // namespace ondrel::testkit
