// End to end on a private PulseAudio daemon: an AirPlay receiver announced on the in-process
// Bonjour becomes a row, and while sending, a tone another client plays into the capture
// driver reaches the stand-in AirPlay tool (found through "ONDREL_SKERRIN") as 16-bit stereo
// PCM at 44.1 kHz, in real time, at the tone's pitch; the stream's latency reaches the delay
// plan, and the one timing daemon is started and ended with sending.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/model/app_model.h"
#include "core/airplay/airplay_clock.h"
#include "core/airplay/airplay_test_support.h"
#include "core/settings/settings.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/bonjour/memory_bonjour.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"

namespace ondrel::testkit {
namespace {

using namespace testkit;
using Clock = std::chrono::steady_clock;

constexpr double kToneHz = 441;

void pump(ThreadDispatcher& loop, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        loop.drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool pumpUntil(ThreadDispatcher& loop, const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        loop.drainMainQueue();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string logValue(const std::vector<std::string>& log, const std::string& prefix,
                     const std::string& name) {
    for (const std::string& line : log) {
        if (!line.starts_with(prefix)) continue;
        if (auto value = AirPlaySender::field(name, line)) return *value;
    }
    return {};
}

TEST(ModelAirPlayOnPulse, AnAirPlayRowPlaysTheToneInTimeAndItsLatencyJoinsThePlan) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    // CTest names the tool; run by hand, the stand-in next to the build is used.
    if (!std::getenv("ONDREL_SKERRIN")) ::setenv("ONDREL_SKERRIN", SKERRIN_STANDIN_PATH, 1);
    PrivatePulseServer server;
    StandinFolder standin("normal");
    ThreadDispatcher& loop = threadDispatcher();
    PulseAudioSystem pulse;
    ASSERT_TRUE(pulse.isConnected());
    ScopedAudioSystem installed(pulse);
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    MemoryBonjour bonjour;
    AirPlayClock airplayClock(standin.root() / "airplay-clock.pid");
    {
        Settings settings(defaults, keychain);
        OutputSettings speaker;
        speaker.deviceUID = PrivatePulseServer::kBluetoothSink;
        OutputSettings kitchen;
        kitchen.airplayID = "Kitchen";
        kitchen.airplayName = "Kitchen";
        settings.saveOutput(0, speaker);
        settings.saveOutput(1, kitchen);
        settings.setOutputCount(2);
    }
    bonjour.publish({{"Kitchen", "_airplay._tcp", "local."},
                     {{"model", "AudioAccessory6,1"}},
                     "kitchen.local",
                     "127.0.0.1",
                     7000});

    WallClock wall;
    AppModel::Environment env{defaults, keychain};
    env.handleSignals = false;
    env.driftLogPath = (standin.root() / "drift.csv").string();
    env.airplay.browser.bonjour = &bonjour;
    env.airplay.browser.localIdentity = [] { return AirPlayBrowser::LocalIdentity{}; };
    // The receiver is the stand-in tool, which nothing at its address listens for.
    env.airplay.browser.reachable = [](const std::string&, int, double) { return true; };
    env.airplay.clock = &airplayClock;
    env.airplay.sender.pipeFolder = standin.pipes();
    env.airplay.sender.pumpClock = &wall;
    auto model = std::make_unique<AppModel>(std::move(env));
    AppModel& m = *model;
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return !m.airplayReceivers().empty(); }, 5));
    ASSERT_TRUE(m.airplayAvailable());

    // The tone plays into the capture driver for the whole time the receiver is sent to.
    std::vector<float> tone(static_cast<size_t>(48000 * 12) * 2);
    for (size_t f = 0; f < tone.size() / 2; ++f) {
        const float v = static_cast<float>(0.4 * std::sin(2 * M_PI * kToneHz * f / 48000.0));
        tone[2 * f] = tone[2 * f + 1] = v;
    }
    // With a short buffer a starved player leaves gaps in the tone, and the stream would carry
    // them faithfully; the tone itself must be whole for its pitch to be measured.
    auto player = server.play(PrivatePulseServer::kDriverSink, tone, 48000, 2, 500);
    pump(loop, 0.5);

    m.startStop();
    ASSERT_TRUE(m.isRunning()) << m.startError().value_or("");
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return m.rows()[1].airplayIs(AirPlayStatus::Kind::streaming); }, 10))
        << (m.rows()[1].airplayStatus ? describe(*m.rows()[1].airplayStatus) : "no status");
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return m.rows()[1].streamLatencyMs > 0; }, 5));

    // The receiver's latency is in the plan: the speaker waits for it, both heard together.
    const double streamMs = m.rows()[1].streamLatencyMs;
    EXPECT_NEAR(streamMs, AirPlaySender::startDelayMs, 60);
    EXPECT_EQ(m.engineDelayMs(1), 0);
    EXPECT_GT(m.engineDelayMs(0), streamMs - 100);
    ASSERT_EQ(m.heardMs().size(), 2u);
    EXPECT_NEAR(m.heardMs()[0], m.heardMs()[1], 0.5);

    pump(loop, 4.0);
    m.startStop();
    EXPECT_FALSE(m.isRunning());
    EXPECT_FALSE(airplayClock.isRunning());

    // The tool writes its summary once its input ends.
    std::vector<std::string> log;
    ASSERT_TRUE(pumpUntil(
        loop,
        [&] {
            const auto runs = standin.logsOf("sender");
            if (runs.size() != 1 || linesWith(runs[0], "pcm ").empty()) return false;
            log = runs[0];
            return true;
        },
        10))
        << "the tool never saw the stream end";
    const std::vector<std::string> args = linesWith(log, "arg ");
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"--samplerate", "44100"}, {"--bitdepth", "16"}, {"--channels", "2"}}) {
        auto at = std::find(args.begin(), args.end(), name);
        ASSERT_NE(at, args.end()) << name;
        EXPECT_EQ(*(at + 1), value) << name;
    }
    EXPECT_NE(std::find(args.begin(), args.end(), "--ptp-shared"), args.end());

    const double frames = std::stod(logValue(log, "pcm", "frames"));
    const double spanMs = std::stod(logValue(log, "pcm", "span_ms"));
    const double rate = std::stod(logValue(log, "pcm", "rate"));
    const double toneHz = std::stod(logValue(log, "pcm", "tone_hz"));
    const double peak = std::stod(logValue(log, "pcm", "peak"));
    EXPECT_GT(spanMs, 3500) << "it streamed for the whole time";
    EXPECT_NEAR(rate, 44100, 44100 * 0.01) << "in real time";
    EXPECT_NEAR(frames / (spanMs / 1000.0), 44100, 44100 * 0.03);
    // The tone from start to end, save the ring's first moments of silence.
    EXPECT_GT(toneHz, kToneHz * 0.9);
    EXPECT_LT(toneHz, kToneHz * 1.01);
    EXPECT_GT(peak, 32767 * 0.2) << "audible";

    // One timing daemon for the run, ended with it.
    const auto daemons = standin.logsOf("daemon");
    ASSERT_EQ(daemons.size(), 1u);
    EXPECT_NE(std::find(daemons[0].begin(), daemons[0].end(), "signal TERM"), daemons[0].end());

    model.reset();
    player.reset();
}

}  // namespace
}  // namespace ondrel::testkit
