// The main window end to end on a private PulseAudio daemon. Three outputs are remapped
// sinks of one six-channel null sink (the room), so one recorder of the room's monitor hears
// all three on one clock, each on its own pair of channels. The outputs are added from the
// console's add menu and sending starts from the footer's toggle; clicks played into the
// default sink (the capture sink while sending) arrive at each output as far apart as the
// engine's delays say; ten large steps up on a knob take 100 ms off that output's delay and the
// clicks follow; keys on a fader change what the output plays by the engine's gain for it;
// muting silences it; quitting gives the default sink back. Each state is pictured under
// <build>/screenshots/main/.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "app/shell/app_shell.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_knob.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/main_window/console.h"
#include "app/views/main_window/main_window.h"
#include "app/views/rows/output_strip.h"
#include "core/engine/multi_output_engine.h"
#include "support/wait.h"
#include "three_outputs_on_pulse.h"

namespace ondrel::testkit {
namespace {

constexpr double kClickPeriodSec = 0.6;
constexpr int kClicks = 6;
// Clicks each output must play for its lag to be read (a median over them): a virtual machine's
// host can hold the sound server still for longer than an output holds queued and drop a click
// or two; an output that is not reached plays none.
constexpr size_t kClicksHeard = kClicks / 2;
constexpr double kToleranceMs = 30;

// Short 2 kHz bursts under a Hann window, one every kClickPeriodSec, stereo.
std::vector<float> clickTrain() {
    const size_t frames = size_t(kRate * (kClickPeriodSec * kClicks + 0.5));
    std::vector<float> samples(frames * 2, 0.0f);
    const int burst = int(kRate / 200);  // 5 ms
    for (int k = 0; k < kClicks; ++k) {
        const size_t at = size_t(kRate * (0.3 + k * kClickPeriodSec));
        for (int i = 0; i < burst; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / burst);
            const auto v = float(0.5 * window * std::sin(2 * M_PI * 2000.0 * i / kRate));
            samples[2 * (at + i)] = samples[2 * (at + i) + 1] = v;
        }
    }
    return samples;
}

struct Click {
    double atMs;  // from the start of the recording
    float peak;
};

// The clicks on one channel of an interleaved recording: a sample above the threshold after at
// least a fifth of the period of quiet starts one; its peak is the largest sample in 10 ms.
std::vector<Click> clicksOn(const std::vector<float>& samples, int channel) {
    constexpr float threshold = 0.02f;
    const size_t frames = samples.size() / kRoomChannels;
    const size_t quiet = size_t(kRate * kClickPeriodSec / 5);
    std::vector<Click> found;
    size_t lastLoud = 0;
    bool any = false;
    for (size_t f = 0; f < frames; ++f) {
        const float v = std::fabs(samples[f * kRoomChannels + size_t(channel)]);
        if (v < threshold) continue;
        if (!any || f - lastLoud > quiet) {
            float peak = 0;
            for (size_t g = f; g < std::min(frames, f + kRate / 100); ++g)
                peak = std::max(peak, std::fabs(samples[g * kRoomChannels + size_t(channel)]));
            found.push_back({1000.0 * double(f) / kRate, peak});
        }
        any = true;
        lastLoud = f;
    }
    return found;
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// How much later (ms) the clicks of `channel` arrive than those of `reference`: the median
// over the clicks that pair up within half a period.
std::optional<double> lagMs(const std::vector<Click>& reference, const std::vector<Click>& other) {
    std::vector<double> lags;
    for (const Click& r : reference) {
        for (const Click& o : other) {
            const double d = o.atMs - r.atMs;
            if (std::fabs(d) < 500 * kClickPeriodSec) lags.push_back(d);
        }
    }
    if (lags.size() < 3) return std::nullopt;
    return median(lags);
}

double medianPeak(const std::vector<Click>& clicks) {
    std::vector<double> peaks;
    for (const Click& c : clicks) peaks.push_back(c.peak);
    return median(peaks);
}

using MainWindowOnPulse = ThreeOutputsOnPulse;

// The room's six channels while the click train plays into the capture sink.
std::vector<float> recordClicks(const PrivatePulseServer& server) {
    auto recorder = server.record("room.monitor", kRate, kRoomChannels, kRoomMap);
    // The room wakes for the recorder before the first click is due.
    EXPECT_TRUE(waitUntil([&] { return recorder->framesSoFar() >= kRate / 4; }, 10, pump));
    auto player = server.play(PrivatePulseServer::kDriverSink, clickTrain(), kRate, 2, 200);
    EXPECT_TRUE(waitUntil([&] { return player->wait(0); }, 20, pump)) << "the clicks hang";
    // What the engine still holds (its delays and the outputs' buffers) arrives.
    const size_t until = recorder->framesSoFar() + kRate;
    waitUntil([&] { return recorder->framesSoFar() >= until; }, 10, pump);
    return recorder->stop();
}

// The lag of each output's clicks behind the first's, against the engine's delays.
void expectOnsetsFollowTheDelays(const AppModel& model, const std::vector<float>& room,
                                 const std::vector<int>& slots) {
    const std::vector<Click> first = clicksOn(room, 0);
    ASSERT_GE(first.size(), kClicksHeard) << "the clicks do not reach " << kOutputs[0].name;
    for (size_t i = 1; i < slots.size(); ++i) {
        SCOPED_TRACE(kOutputs[i].name);
        const std::vector<Click> other = clicksOn(room, int(2 * i));
        ASSERT_GE(other.size(), kClicksHeard) << "the clicks do not reach it";
        const std::optional<double> lag = lagMs(first, other);
        ASSERT_TRUE(lag.has_value());
        const double expected =
            model.engineDelays()[size_t(slots[i])] - model.engineDelays()[size_t(slots[0])];
        std::printf("%s: clicks %.1f ms after %s, engine delays %.1f ms apart\n", kOutputs[i].name,
                    *lag, kOutputs[0].name, expected);
        EXPECT_NEAR(*lag, expected, kToleranceMs);
    }
}

TEST_F(MainWindowOnPulse, OutputsAddedFromTheMenuPlayAsTheKnobsFadersAndMutesSay) {
    if (!server) return;
    runOndrelWith([&](AppShell& shell) {
        AppModel& model = shell.model();
        std::vector<int> slots;
        addOutputsAndSend(shell, slots);
        if (HasFatalFailure()) return;
        MainWindow& window = *shell.mainWindow();
        Console& console = *window.console();
        // The outputs' readers settle on their timing in the first seconds of sending.
        keepPumping(5, pump);
        picture(window, "main", "1-three-outputs-sending");
        expectOnsetsFollowTheDelays(model, recordClicks(*server), slots);

        // Ten large steps up on the middle output's knob: 100 ms less delay.
        OutputStrip* middle = stripOf(console, slots[1]);
        ASSERT_NE(middle, nullptr);
        const double before = model.rows()[size_t(slots[1])].delayMs;
        middle->knob()->setFocus();
        for (int i = 0; i < 10; ++i) QTest::keyClick(middle->knob(), Qt::Key_Up, Qt::ShiftModifier);
        pump();
        EXPECT_NEAR(model.rows()[size_t(slots[1])].delayMs, before - 100, 1e-6);
        picture(window, "main", "2-middle-knob-100-ms-earlier");
        expectOnsetsFollowTheDelays(model, recordClicks(*server), slots);

        // Keys on the right output's fader: the output plays lower by the engine's gain.
        const int right = slots[2];
        const double fullPeak = medianPeak(clicksOn(recordClicks(*server), 4));
        ASSERT_GT(fullPeak, 0.1);
        const float fullGain = model.engine().rowGain(right);
        DeskFader* fader = stripOf(console, right)->fader();
        fader->setFocus();
        for (int i = 0; i < 3; ++i) QTest::keyClick(fader, Qt::Key_Down, Qt::ShiftModifier);
        pump();
        ASSERT_LT(model.rows()[size_t(right)].volume, 1.0);
        const float lowerGain = model.engine().rowGain(right);
        ASSERT_GT(lowerGain, 0.0f);
        ASSERT_LT(lowerGain, fullGain);
        // A device's own volume is set through the sound server: wait until it took it.
        const std::string sinkVolume = server->pactl({"get-sink-volume", kOutputs[2].sink});
        waitUntil(
            [&] {
                return server->pactl({"get-sink-volume", kOutputs[2].sink}) != sinkVolume;
            },
            2, pump);
        picture(window, "main", "3-right-fader-lower");
        const double lowerPeak = medianPeak(clicksOn(recordClicks(*server), 4));
        const double wantedDb = 20 * std::log10(double(lowerGain) / fullGain);
        std::printf("fader: %.2f dB heard, engine gain %.2f dB\n",
                    20 * std::log10(lowerPeak / fullPeak), wantedDb);
        EXPECT_NEAR(20 * std::log10(lowerPeak / fullPeak), wantedDb, 0.5);

        // Muting it silences it; the others still play.
        QTest::keyClick(fader, Qt::Key_M);
        pump();
        ASSERT_TRUE(model.rows()[size_t(right)].muted);
        picture(window, "main", "4-right-muted");
        const std::vector<float> muted = recordClicks(*server);
        EXPECT_GE(clicksOn(muted, 0).size(), kClicksHeard);
        float loudest = 0;
        for (size_t f = 0; f < muted.size() / kRoomChannels; ++f)
            loudest = std::max(loudest, std::fabs(muted[f * kRoomChannels + 4]));
        EXPECT_LT(loudest, 1e-3f) << "the muted output still plays";
    });
    EXPECT_EQ(server->defaultSinkName(), kDesk) << "quitting did not give the default sink back";
}

}  // namespace
}  // namespace ondrel::testkit
