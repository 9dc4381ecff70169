// The engine's main-thread state from its worker's reports, in virtual time on SimAudio.

#include "core/mixer/app_mixer_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/mixer/tap_mix_builder.h"
#include "held_builder.h"
#include "platform/audio/sim/sim_audio.h"

namespace ondrel {
namespace {

class AppMixerEngineTest : public ::testing::Test {
  protected:
    AppMixerEngineTest() {
        sim.addDevice(SimDeviceConfig::output("speaker", "Speaker"));
        engine = std::make_unique<AppMixerEngine>([this](std::shared_ptr<Queue> queue) {
            return std::make_unique<HeldBuilder>(loop, std::move(queue), holdSec);
        });
        engine->onChange = [this] { ++changes; };
    }
    AudioObjectId stream(const std::string& app, bool writable = true) {
        AudioProcessInfo info;
        info.appId = app;
        info.volumeWritable = writable;
        return sim.addProcess(info);
    }

    TestLoop loop;
    SimAudio sim{loop.clock()};
    ScopedAudioSystem installed{sim};
    double holdSec = 0;
    std::unique_ptr<AppMixerEngine> engine;
    int changes = 0;
};

TEST_F(AppMixerEngineTest, UnavailableAppsAreToldOnceAndClearedWhenBuilt) {
    const AudioObjectId locked = stream("locked", false);
    engine->apply({{"locked", {{locked}, 0.5f}}});
    loop.runUntilIdle();
    EXPECT_EQ(engine->unavailable(), std::set<std::string>{"locked"});
    EXPECT_EQ(changes, 1);
    loop.advance(2.5);  // the retry fails the same way: no second change
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(engine->replaying().empty()) << "stream volumes replay nothing";
    engine->apply({});
    loop.advance(1);
    EXPECT_TRUE(engine->unavailable().empty());
    EXPECT_EQ(changes, 2);
}

TEST_F(AppMixerEngineTest, AStallStopsTheEngineUntilARestart) {
    const AudioObjectId a = stream("a");
    loop.advance(0.6);
    holdSec = 5.5;
    engine->apply({{"a", {{a}, 0.5f}}});
    loop.runUntilIdle();
    loop.advance(1);
    EXPECT_EQ(engine->state(), AppMixerEngine::State::stopped);
    EXPECT_EQ(sim.processInfo(a).volume, 1.0f);
    engine->apply({{"a", {{a}, 0.2f}}});  // dropped while stopped
    loop.advance(1);
    EXPECT_EQ(sim.processInfo(a).volume, 1.0f);
    const int before = changes;
    EXPECT_TRUE(engine->restart());
    EXPECT_EQ(engine->state(), AppMixerEngine::State::running);
    EXPECT_EQ(changes, before + 1);
    loop.advance(1);
    EXPECT_EQ(sim.processInfo(a).volume, 0.5f) << "the last map the worker took is rebuilt";
    EXPECT_TRUE(engine->restart()) << "running: nothing to do";
    EXPECT_EQ(changes, before + 1);
}

TEST_F(AppMixerEngineTest, ShutdownPutsStreamsBackAndLateReportsAreDropped) {
    const AudioObjectId a = stream("a"), locked = stream("locked", false);
    engine->apply({{"a", {{a}, 0.5f}}, {"locked", {{locked}, 0.5f}}});
    loop.runUntilIdle();  // the pass ran; its report waits on the main queue
    engine->shutdown(0);
    engine.reset();
    loop.runUntilIdle();
    EXPECT_EQ(sim.processInfo(a).volume, 1.0f);
    EXPECT_EQ(changes, 1) << "the report that arrived first was taken, nothing after";
}

TEST(AppMixerEngineTaps, ReplayedProcessesAndSilentTapsReachTheMainThread) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    ScopedAudioSystem installed(sim);
    sim.addDevice(SimDeviceConfig::output("speaker", "Speaker"));
    AudioProcessInfo info;
    info.appId = "player";
    info.playing = true;
    const AudioObjectId player = sim.addProcess(info);
    sim.setProcessSignal(player, [](float* out, uint32_t frames, uint32_t channels, double) {
        std::fill(out, out + static_cast<size_t>(frames) * channels, 0.5f);
    });
    sim.silenceProcessTaps(true);  // capture is not allowed: taps hear nothing
    AppMixerEngine engine([](std::shared_ptr<Queue>) { return std::make_unique<TapMixBuilder>(); });
    const AppGainMap gains{{"player", {{player}, 0.5f}}};
    engine.apply(gains);
    loop.advance(0.2);
    EXPECT_EQ(engine.replaying(), std::vector<uint32_t>{player}) << "kept out of the capture";
    loop.advance(3.0);
    EXPECT_EQ(engine.state(), AppMixerEngine::State::silent);
    EXPECT_TRUE(engine.replaying().empty());
    EXPECT_EQ(sim.tapCount(), 0u);

    sim.silenceProcessTaps(false);
    EXPECT_TRUE(engine.restart());
    loop.advance(1.0);
    EXPECT_EQ(engine.replaying(), std::vector<uint32_t>{player}) << "the wanted mix again";
    loop.advance(5.0);
    EXPECT_EQ(engine.state(), AppMixerEngine::State::running) << "proven by the sound it carried";
    engine.shutdown(0);
    loop.runUntilIdle();
    EXPECT_EQ(sim.tapCount(), 0u);
    EXPECT_EQ(sim.aggregateCount(), 0u);
}

}  // namespace
}  // namespace ondrel
