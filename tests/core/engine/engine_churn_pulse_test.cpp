// The engine on a real sound server whose devices change under it: a sink whose rate PipeWire
// changes while the engine plays into it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/audio_devices.h"
#include "core/engine/multi_output_engine.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

constexpr const char* kDriver = "Ondrel";

bool runUntil(const std::function<bool()>& done, double seconds) {
    return waitUntil(done, seconds, [] { threadDispatcher().drainMainQueue(); });
}

// A tone's frequency from the median time between its rising zero crossings, each placed
// between its two samples. The player's and the recorder's own streams can lose or pad a block
// while the machine holds them (a hold of 14 ms read a 1 kHz tone as 1,134 Hz, and one as 977 Hz,
// from the count of crossings over the whole span); a gap moves one or two intervals of hundreds.
double frequencyOf(const std::vector<float>& mono, double rateHz) {
    std::vector<double> intervals;
    double previous = -1;
    for (size_t i = 1; i < mono.size(); ++i) {
        if (mono[i - 1] < 0 && mono[i] >= 0) {
            double at = static_cast<double>(i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]);
            if (previous >= 0) intervals.push_back(at - previous);
            previous = at;
        }
    }
    if (intervals.empty()) return 0;
    auto middle = intervals.begin() + static_cast<long>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    return rateHz / *middle;
}

class EngineChurnOnPipeWire : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulseServer::pipewireAvailable()) {
            SKIP_OR_FAIL_WITHOUT("PipeWire is not installed");
        }
        threadDispatcher();  // this thread serves the main queue
        PrivatePulseServer::Options options;
        options.pipewire = true;
        options.sinks = {PrivatePulseServer::driverSink(),
                         {"speakers", "Speakers", 48000, 2, {}},
                         {"follower", "Follower", 0, 2, {}}};
        options.defaultSink = "speakers";
        server = std::make_unique<PrivatePulseServer>(options);
        PulseAudioSystem::Options audio;
        audio.serverAddress = server->serverAddress();
        system = std::make_unique<PulseAudioSystem>(audio);
        installed = std::make_unique<ScopedAudioSystem>(*system);
        engine = std::make_unique<MultiOutputEngine>();
    }
    void TearDown() override {
        engine.reset();
        installed.reset();
        system.reset();
        server.reset();
    }

    std::unique_ptr<PrivatePulseServer::Player> playTone(double hz, double seconds) {
        std::vector<float> samples(static_cast<size_t>(seconds * 48000) * 2);
        for (size_t f = 0; f < samples.size() / 2; ++f) {
            samples[2 * f] = samples[2 * f + 1] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * hz * f / 48000));
        }
        return server->play(kDriver, samples, 48000, 2);
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::unique_ptr<PulseAudioSystem> system;
    std::unique_ptr<ScopedAudioSystem> installed;
    std::unique_ptr<MultiOutputEngine> engine;
};

// The device is at the graph's default rate to the engine, and its stream keeps that rate when
// the graph is forced to another (the server converts it to the sink's new one): a reader that
// took the sink's new rate on would play it 9 % sharp.
TEST_F(EngineChurnOnPipeWire, ASinkWhoseRateChangesIsPlayedAtItsNewRate) {
    engine->setOutputDevice(0, "follower");
    engine->start();
    ASSERT_TRUE(runUntil([&] { return engine->isOpen(0); }, 10));
    ASSERT_EQ(engine->nominalRates()[0], 48000);
    auto player = playTone(1000, 30);

    server->command("pw-metadata", {"-n", "settings", "0", "clock.force-rate", "44100"});
    ASSERT_TRUE(runUntil(
        [&] {
            return server->pactl({"list", "short", "sinks"})
                       .find("follower\tPipeWire\tfloat32le 2ch 44100Hz") != std::string::npos;
        },
        10));
    EXPECT_TRUE(engine->isOpen(0));
    EXPECT_EQ(engine->nominalRates()[0], 48000);

    auto recorder = server->record("follower.monitor", 44100, 1);
    ASSERT_TRUE(runUntil([&] { return recorder->framesSoFar() >= 44100; }, 10));
    std::vector<float> heard = recorder->stop();
    heard.erase(heard.begin(), heard.begin() + static_cast<long>(heard.size() / 2));
    EXPECT_NEAR(frequencyOf(heard, 44100), 1000, 5);
    server->command("pw-metadata", {"-n", "settings", "0", "clock.force-rate", "0"});
}

}  // namespace
}  // namespace ondrel::testkit
