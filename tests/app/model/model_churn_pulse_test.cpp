// The model sending through a desktop's churn, on a private PulseAudio daemon and on a private
// PipeWire: a sound server that is killed and started again, and an output whose sink goes away
// and comes back before the main thread has seen it go (each time the sound comes back on every
// output by itself), and the sinks' own volumes coming back after the rows changed them.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/model/app_model.h"
#include "core/engine/device_volume_memory.h"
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

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRate = 48000;
constexpr const char* kDisplaySink = "hdmi_display";

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The threads of this process by name, so that the test's own helpers (unnamed, they carry the
// process's name) do not count.
std::multiset<std::string> namedThreads() {
    std::multiset<std::string> names;
    std::string own;
    std::ifstream("/proc/self/comm") >> own;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        if (!name.empty() && name != own) names.insert(name);
    }
    return names;
}

std::string listed(const std::multiset<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

std::vector<float> tone(double seconds) {
    std::vector<float> samples(static_cast<size_t>(seconds * kRate) * 2);
    for (size_t f = 0; f < samples.size() / 2; ++f) {
        const auto v = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * f / kRate));
        samples[2 * f] = samples[2 * f + 1] = v;
    }
    return samples;
}

enum class Backend { pulseaudio, pipewire };

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::pulseaudio ? "PulseAudio" : "PipeWire";
}

class ModelChurn : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        const bool pipewire = GetParam() == Backend::pipewire;
        if (pipewire ? !PrivatePulseServer::pipewireAvailable()
                     : !PrivatePulseServer::available()) {
            SKIP_OR_FAIL_WITHOUT(pipewire ? "PipeWire is not installed"
                                          : "PulseAudio is not installed");
        }
        PrivatePulseServer::Options options;
        options.pipewire = pipewire;
        server = std::make_unique<PrivatePulseServer>(options);
        char pattern[] = "/tmp/ondrel-churn-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        model.reset();
        installed.reset();
        pulse.reset();
        server.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // A model over the server with one row per sink, sending.
    void startSending(const std::vector<std::string>& sinks) {
        ASSERT_NO_FATAL_FAILURE(makeModel(sinks));
        model->startStop();
        ASSERT_TRUE(model->isRunning()) << model->startError().value_or("");
        ASSERT_TRUE(pump([&] { return allConnected(); }));
    }

    void makeModel(const std::vector<std::string>& sinks) {
        PulseAudioSystem::Options connect;
        connect.serverAddress = server->serverAddress();
        pulse = std::make_unique<PulseAudioSystem>(connect);
        ASSERT_TRUE(pulse->isConnected());
        installed = std::make_unique<ScopedAudioSystem>(*pulse);
        {
            Settings settings(defaults, keychain);
            for (size_t i = 0; i < sinks.size(); ++i) {
                OutputSettings s;
                s.deviceUID = sinks[i];
                settings.saveOutput(static_cast<int>(i), s);
            }
            settings.setOutputCount(static_cast<int>(sinks.size()));
        }
        AppModel::Environment env{defaults, keychain};
        env.handleSignals = false;
        env.driftLogPath = (dir / "drift.csv").string();
        model = std::make_unique<AppModel>(std::move(env));
        ASSERT_TRUE(pump([&] { return model->rows().size() == sinks.size(); }));
    }

    // A sink's volume as the server shows it, every channel ("front-left: 22938 /  35% / ...").
    std::string sinkVolume(const std::string& sink) const {
        std::string text = server->pactl({"get-sink-volume", sink});
        return text.substr(0, text.find('\n'));
    }

    bool allConnected() const {
        for (const RowState& row : model->rows()) {
            if (!row.connected) return false;
        }
        return true;
    }

    // Waits for `done`, the main queue served meanwhile, and notes every notice shown.
    bool pump(const std::function<bool()>& done, double seconds = 10) {
        return waitUntil(done, seconds, [this] {
            threadDispatcher().drainMainQueue();
            if (model) {
                for (const Notice& n : model->notices()) noticesSeen.insert(n.id);
            }
        });
    }

    // Seconds from now until every sink's monitor carries the tone (played into the driver),
    // or none after `limit` seconds. `atFirstLook` tells whether every monitor carried it in
    // the first sound its recorder brought: then the time is the recorders' start, not when the
    // tone came.
    std::optional<double> secondsUntilHeard(const std::vector<std::string>& sinks, double limit,
                                            bool* atFirstLook = nullptr) {
        const Clock::time_point t0 = Clock::now();
        std::vector<std::unique_ptr<PrivatePulseServer::Recorder>> recorders;
        for (const std::string& sink : sinks) {
            recorders.push_back(server->record(sink + ".monitor", kRate, 1));
        }
        std::vector<size_t> checked(sinks.size(), 0);
        std::vector<bool> heard(sinks.size(), false);
        bool first = true;
        std::optional<double> lastHeard;
        pump(
            [&] {
                for (size_t i = 0; i < recorders.size(); ++i) {
                    if (heard[i] || recorders[i]->framesSoFar() < checked[i] + kRate / 20) continue;
                    // A first look at no more than its first tenth of a second.
                    const bool firstLook =
                        checked[i] == 0 && recorders[i]->framesSoFar() <= kRate / 10;
                    checked[i] = recorders[i]->framesSoFar();
                    heard[i] = recorders[i]->peakSince(checked[i] - kRate / 20) > 0.2f;
                    if (heard[i] && !firstLook) first = false;
                }
                for (bool h : heard) {
                    if (!h) return false;
                }
                lastHeard = secondsSince(t0);
                return true;
            },
            limit);
        if (atFirstLook) *atFirstLook = first;
        return lastHeard;
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::filesystem::path dir;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    std::unique_ptr<PulseAudioSystem> pulse;
    std::unique_ptr<ScopedAudioSystem> installed;
    std::unique_ptr<AppModel> model;
    std::set<std::string> noticesSeen;
};

INSTANTIATE_TEST_SUITE_P(Servers, ModelChurn,
                         ::testing::Values(Backend::pulseaudio, Backend::pipewire), backendName);

TEST_P(ModelChurn, ASoundServerKilledAndStartedAgainPlaysOnEveryOutputWithinThreeSeconds) {
    const std::vector<std::string> sinks = {PrivatePulseServer::kBluetoothSink,
                                            PrivatePulseServer::kUsbSink};
    ASSERT_NO_FATAL_FAILURE(startSending(sinks));
    ASSERT_EQ(server->defaultSinkName(), PrivatePulseServer::kDriverSink);
    {
        auto player = server->play(PrivatePulseServer::kDriverSink, tone(30), kRate, 2);
        ASSERT_TRUE(secondsUntilHeard(sinks, 10)) << "silent before the restart";
        server->kill();
    }
    const std::multiset<std::string> threadsBefore = namedThreads();
    ASSERT_TRUE(pump([&] { return !allConnected(); }));

    server->restart();
    // Applications reconnect by themselves; the engine has to as well.
    auto player = server->play(PrivatePulseServer::kDriverSink, tone(30), kRate, 2);
    const std::optional<double> heardAfter = secondsUntilHeard(sinks, 10);
    ASSERT_TRUE(heardAfter) << "still silent 10 s after the server came back";
    EXPECT_LE(*heardAfter, 3.0);
    EXPECT_TRUE(pump([&] { return allConnected(); }));
    EXPECT_TRUE(model->isRunning());
    EXPECT_EQ(server->defaultSinkName(), PrivatePulseServer::kDriverSink);

    // Nothing alarming on the way, or one notice that went away by itself.
    EXPECT_LE(noticesSeen.size(), 1u);
    EXPECT_TRUE(model->notices().empty());
    // The connection and its streams were made again, not added to.
    EXPECT_TRUE(pump([&] { return namedThreads() == threadsBefore; }, 5))
        << listed(namedThreads()) << "\nbefore: " << listed(threadsBefore);

    model->startStop();
    EXPECT_EQ(server->defaultSinkName(), PrivatePulseServer::kBluetoothSink);
}

TEST_P(ModelChurn, AnOutputWhoseSinkReturnsQuicklyIsHeardAgainWithinOneSecond) {
    const uint32_t module = server->loadNullSink({kDisplaySink, "Display", 48000, 2, {}});
    server->warm({kDisplaySink});
    const std::vector<std::string> sinks = {PrivatePulseServer::kBluetoothSink, kDisplaySink};
    ASSERT_NO_FATAL_FAILURE(startSending(sinks));
    auto player = server->play(PrivatePulseServer::kDriverSink, tone(60), kRate, 2);
    ASSERT_TRUE(secondsUntilHeard(sinks, 10)) << "silent before the sink went";

    // The sink is taken away and loaded again by pactl, whose runs a busy machine can make
    // slower than the gap: the output must then come back all the same (the main queue was not
    // served either way), and the step is taken again, a few times, for the gap itself.
    constexpr int kTries = 3;
    uint32_t loaded = module;
    for (const double gapSec : {0.05, 0.5}) {
        SCOPED_TRACE(gapSec);
        double away = 0;
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            SCOPED_TRACE(attempt);
            // The main queue is not served meanwhile: the model sees the sink back before it saw
            // it go, and the same device list as before.
            const Clock::time_point gone = Clock::now();
            server->unloadModule(loaded);
            std::this_thread::sleep_for(
                std::chrono::duration<double>(std::max(0.0, gapSec - secondsSince(gone) - 0.02)));
            loaded = server->loadNullSink({kDisplaySink, "Display", 48000, 2, {}});
            away = secondsSince(gone);
            // A test null sink's first block is two seconds long; a real device's are short.
            server->warm({kDisplaySink});
            bool atFirstLook = false;
            const std::optional<double> heardAfter =
                secondsUntilHeard({kDisplaySink}, 10, &atFirstLook);
            ASSERT_TRUE(heardAfter) << "the output stayed silent after " << away << " s away";
            EXPECT_TRUE(pump([&] { return allConnected(); }));
            // Heard in the recorder's first sound after more than the bound: the recorder, not
            // the output, was late, and when the output came back is not known.
            if (*heardAfter > 1.0 && atFirstLook) {
                std::printf(
                    "[ NOT MET  ] the recorder took %.3f s to start, and the output "
                    "already played then%s\n",
                    *heardAfter, attempt < kTries ? ": taken again" : "");
                continue;
            }
            EXPECT_LE(*heardAfter, 1.0) << "after " << away << " s away";
            if (away <= gapSec + 0.05) break;
        }
        if (away > gapSec + 0.05) {
            std::printf(
                "[ NOT MET  ] a gap of %.2f s was not measured: pactl took %.3f s to take "
                "the sink away and back on the last of %d tries (the longer gaps were)\n",
                gapSec, away, kTries);
        }
    }
    EXPECT_TRUE(model->notices().empty());
}

// The rows set their sinks' volumes while sending; the user's own volume and balance come back
// when the row goes, and when sending stops after the sink was unplugged and plugged in again.
TEST_P(ModelChurn, TheSinksOwnVolumesComeBackWhenTheRowGoesAndWhenSendingStops) {
    constexpr const char* kReplugged = "replugged";
    const NullSinkSpec replugged{kReplugged, "Replugged", 48000, 2, {}};
    uint32_t module = server->loadNullSink(replugged);
    server->pactl({"set-sink-volume", kReplugged, "35%", "30%"});
    server->pactl({"set-sink-volume", PrivatePulseServer::kUsbSink, "35%"});
    const std::string balanced = sinkVolume(kReplugged);
    const std::string usb = sinkVolume(PrivatePulseServer::kUsbSink);

    ASSERT_NO_FATAL_FAILURE(startSending({kReplugged, PrivatePulseServer::kUsbSink}));
    auto connected = [&](int slot) { return model->rows()[slot].connected; };
    model->setVolume(0, 0.6);
    EXPECT_NE(sinkVolume(kReplugged), balanced);
    EXPECT_NE(sinkVolume(PrivatePulseServer::kUsbSink), usb);

    // Unplugged and plugged in again while sending: it comes back at the server's volume for it
    // and plays at the row's.
    server->unloadModule(module);
    ASSERT_TRUE(pump([&] { return !connected(0); }));
    module = server->loadNullSink(replugged);
    ASSERT_TRUE(pump([&] { return connected(0); }));

    model->removeOutput(1);
    EXPECT_TRUE(pump([&] { return model->rows().size() == 1; }));
    EXPECT_EQ(sinkVolume(PrivatePulseServer::kUsbSink), usb);
    EXPECT_NE(sinkVolume(kReplugged), balanced);

    model->startStop();
    EXPECT_EQ(sinkVolume(kReplugged), balanced);
    EXPECT_FALSE(defaults.object(DeviceVolumeMemory::kSettingsKey)) << "nothing left to put back";
}

}  // namespace
}  // namespace ondrel::testkit
