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

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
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
#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

constexpr uint32_t kRate = 48000;
constexpr int kRoomChannels = 6;
constexpr const char* kRoomMap = "aux0,aux1,aux2,aux3,aux4,aux5";
// The outputs as the add menu names them and their sinks, on the room's channels in pairs.
struct Output {
    const char* name;
    const char* sink;
};
constexpr Output kOutputs[] = {
    {"Left", "left_pair"}, {"Middle", "middle_pair"}, {"Right", "right_pair"}};
constexpr const char* kDesk = "desk";  // the default sink before sending
constexpr double kClickPeriodSec = 0.6;
constexpr int kClicks = 6;
constexpr double kToleranceMs = 30;

void pump() {
    QCoreApplication::processEvents();
}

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

class MainWindowOnPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
        PrivatePulseServer::Options options;
        options.sinks = {PrivatePulseServer::standardSinks().front(),  // the capture sink
                         {kDesk, "Desk", kRate, 2, {{"device.class", "sound"}}}};
        options.defaultSink = kDesk;
        server = std::make_unique<PrivatePulseServer>(options);
        std::vector<PrivatePulseServer::PairedSink> pairs;
        for (const Output& output : kOutputs) pairs.push_back({output.sink, output.name});
        server->loadPairedSinks("room", kRate, pairs);
    }

    // The room's six channels while the click train plays into the capture sink.
    std::vector<float> recordClicks() {
        auto recorder = server->record("room.monitor", kRate, kRoomChannels, kRoomMap);
        // The room wakes for the recorder before the first click is due.
        EXPECT_TRUE(waitUntil([&] { return recorder->framesSoFar() >= kRate / 4; }, 10, pump));
        auto player = server->play(PrivatePulseServer::kDriverSink, clickTrain(), kRate, 2, 200);
        EXPECT_TRUE(waitUntil([&] { return player->wait(0); }, 20, pump)) << "the clicks hang";
        // What the engine still holds (its delays and the outputs' buffers) arrives.
        const size_t until = recorder->framesSoFar() + kRate;
        waitUntil([&] { return recorder->framesSoFar() >= until; }, 10, pump);
        return recorder->stop();
    }

    std::unique_ptr<PrivatePulseServer> server;
};

void picture(MainWindow& window, const char* name) {
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main");
    QDir().mkpath(folder);
    window.grab().save(folder + "/" + name + ".png");
}

int slotOf(const AppModel& model, const char* sink) {
    const std::vector<RowState>& rows = model.rows();
    for (size_t s = 0; s < rows.size(); ++s) {
        if (rows[s].deviceUID == sink) return int(s);
    }
    return -1;
}

OutputStrip* stripOf(Console& console, int slot) {
    for (OutputStrip* strip : console.strips()) {
        if (strip->slot() == slot) return strip;
    }
    return nullptr;
}

// Chooses `name` in the add menu the add slot opens.
bool addFromMenu(Console& console, const char* name) {
    QTest::mouseClick(console.addSlot(), Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return false;
    for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String(name)) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    menu->close();
    return false;
}

// The lag of each output's clicks behind the first's, against the engine's delays.
void expectOnsetsFollowTheDelays(const AppModel& model, const std::vector<float>& room,
                                 const std::vector<int>& slots) {
    const std::vector<Click> first = clicksOn(room, 0);
    ASSERT_GE(first.size(), size_t(kClicks - 1)) << "the clicks do not reach " << kOutputs[0].name;
    for (size_t i = 1; i < slots.size(); ++i) {
        SCOPED_TRACE(kOutputs[i].name);
        const std::vector<Click> other = clicksOn(room, int(2 * i));
        ASSERT_GE(other.size(), size_t(kClicks - 1)) << "the clicks do not reach it";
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
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    ShellOptions options;
    options.defaults = &defaults;
    options.keychain = &keychain;
    options.resources = std::filesystem::path(ONDREL_BINARY_DIR) / "share" / "ondrel";
    options.loginLaunch = false;
    options.trayAvailable = false;
    options.handleSignals = false;
    bool ran = false;
    std::string sinkWhileSending;
    const auto check = [&](AppShell& shell) {
        ran = true;
        AppModel& model = shell.model();
        MainWindow* window = shell.mainWindow();
        ASSERT_NE(window, nullptr);
        model.showTab(MixerTab::outputs);
        Console& console = *window->console();
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const Output& output : kOutputs) {
                    if (!model.device(output.sink)) return false;
                }
                return true;
            },
            10, pump))
            << "the outputs are not listed";

        // Three outputs from the add menu.
        std::vector<int> slots;
        for (const Output& output : kOutputs) {
            SCOPED_TRACE(output.name);
            ASSERT_TRUE(addFromMenu(console, output.name)) << "not in the add menu";
            ASSERT_TRUE(waitUntil([&] { return slotOf(model, output.sink) >= 0; }, 5, pump));
        }
        for (const Output& output : kOutputs) slots.push_back(slotOf(model, output.sink));
        for (int slot : slots) ASSERT_NE(stripOf(console, slot), nullptr) << "no strip";

        // Sending, from the footer's toggle.
        QTest::mouseClick(window->runToggle(), Qt::LeftButton);
        ASSERT_TRUE(model.isRunning()) << model.startError().value_or("?");
        sinkWhileSending = server->defaultSinkName();
        ASSERT_EQ(sinkWhileSending, PrivatePulseServer::kDriverSink);
        ASSERT_TRUE(waitUntil(
            [&] {
                for (int slot : slots) {
                    if (!model.rows()[size_t(slot)].connected) return false;
                }
                return true;
            },
            15, pump))
            << "the outputs do not connect";
        // The outputs' readers settle on their timing in the first seconds of sending.
        keepPumping(5, pump);
        picture(*window, "1-three-outputs-sending");
        expectOnsetsFollowTheDelays(model, recordClicks(), slots);

        // Ten large steps up on the middle output's knob: 100 ms less delay.
        OutputStrip* middle = stripOf(console, slots[1]);
        ASSERT_NE(middle, nullptr);
        const double before = model.rows()[size_t(slots[1])].delayMs;
        middle->knob()->setFocus();
        for (int i = 0; i < 10; ++i) QTest::keyClick(middle->knob(), Qt::Key_Up, Qt::ShiftModifier);
        pump();
        EXPECT_NEAR(model.rows()[size_t(slots[1])].delayMs, before - 100, 1e-6);
        picture(*window, "2-middle-knob-100-ms-earlier");
        expectOnsetsFollowTheDelays(model, recordClicks(), slots);

        // Keys on the right output's fader: the output plays lower by the engine's gain.
        const int right = slots[2];
        const double fullPeak = medianPeak(clicksOn(recordClicks(), 4));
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
        picture(*window, "3-right-fader-lower");
        const double lowerPeak = medianPeak(clicksOn(recordClicks(), 4));
        const double wantedDb = 20 * std::log10(double(lowerGain) / fullGain);
        std::printf("fader: %.2f dB heard, engine gain %.2f dB\n",
                    20 * std::log10(lowerPeak / fullPeak), wantedDb);
        EXPECT_NEAR(20 * std::log10(lowerPeak / fullPeak), wantedDb, 0.5);

        // Muting it silences it; the others still play.
        QTest::keyClick(fader, Qt::Key_M);
        pump();
        ASSERT_TRUE(model.rows()[size_t(right)].muted);
        picture(*window, "4-right-muted");
        const std::vector<float> muted = recordClicks();
        EXPECT_GE(clicksOn(muted, 0).size(), size_t(kClicks - 1));
        float loudest = 0;
        for (size_t f = 0; f < muted.size() / kRoomChannels; ++f)
            loudest = std::max(loudest, std::fabs(muted[f * kRoomChannels + 4]));
        EXPECT_LT(loudest, 1e-3f) << "the muted output still plays";
    };
    options.started = [&](AppShell& shell) {
        check(shell);
        shell.command("quit")->trigger();
    };
    static char name[] = "ondrel";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    EXPECT_EQ(runOndrel(argc, argv, std::move(options)), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(sinkWhileSending, PrivatePulseServer::kDriverSink);
    EXPECT_EQ(server->defaultSinkName(), kDesk) << "quitting did not give the default sink back";
}

}  // namespace
}  // namespace ondrel::testkit
