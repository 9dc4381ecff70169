// The record of lowered streams: kept while streams are lowered, cleared once they are back
// at their own volumes, kept when a write is refused, and the repair a start after a crash makes
// (to each stream's recorded own volume).

#include "core/mixer/lowered_streams.h"

#include <gtest/gtest.h>

#include "core/mixer/mixer_worker.h"
#include "core/mixer/stream_volume_mix_builder.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel {
namespace {

class LoweredStreamsTest : public ::testing::Test {
  protected:
    LoweredStreamsTest() { sim.addDevice(SimDeviceConfig::output("speaker", "Speaker")); }
    AudioObjectId stream(uint32_t index, uint32_t pid, const std::string& key,
                         const std::string& app = "player") {
        AudioProcessInfo info;
        info.appId = app;
        info.serverIndex = index;
        info.pid = pid;
        info.restoreKey = key;
        return sim.addProcess(info);
    }
    std::shared_ptr<MixerWorker> worker() {
        auto w = MixerWorker::create([this](std::shared_ptr<Queue> queue) {
            return std::make_unique<StreamVolumeMixBuilder>(std::move(queue), record);
        });
        w->start();
        return w;
    }

    TestLoop loop;
    SimAudio sim{loop.clock()};
    ScopedAudioSystem installed{sim};
    MemoryDefaults store;
    std::shared_ptr<LoweredStreams> record = std::make_shared<LoweredStreams>(store);
};

TEST_F(LoweredStreamsTest, KeptWhileLoweredClearedWhenBackAtItsOwnVolume) {
    const AudioObjectId a = stream(7, 70, "role:music");
    sim.setProcessVolume(a, 0.5f);  // the user's own
    auto w = worker();
    w->want({{"player", {{a}, 0.5f}}});
    loop.runUntilIdle();
    EXPECT_EQ(record->load(), (std::vector<LoweredStream>{{7, 70, "role:music", 0.5f}}));
    EXPECT_EQ(sim.processInfo(a).volume, 0.25f);
    w->want({{"player", {{a}, 0.4f}}});
    loop.runUntilIdle();
    EXPECT_EQ(record->load().size(), 1u) << "recorded once";
    w->shutdown();
    loop.runUntilIdle();
    EXPECT_EQ(sim.processInfo(a).volume, 0.5f);
    EXPECT_FALSE(store.object(LoweredStreams::kSettingsKey));
}

TEST_F(LoweredStreamsTest, ARefusedGiveBackKeepsTheRecordAndIsTriedAgainUntilItTakes) {
    const AudioObjectId a = stream(7, 70, "k");
    auto w = worker();
    w->want({{"player", {{a}, 0.5f}}});
    loop.runUntilIdle();
    sim.failProperty(a, kPropProcessVolume, kAudioErrorTimeout);
    w->shutdown();
    loop.runUntilIdle();
    EXPECT_EQ(record->load().size(), 1u);
    // The server answers again: the give-back is tried again until it takes.
    loop.advance(MixerWorker::kGiveBackRetrySec * 2);
    EXPECT_EQ(sim.processInfo(a).volume, 0.5f) << "still refused";
    sim.failProperty(a, kPropProcessVolume, kAudioNoError);
    loop.advance(MixerWorker::kGiveBackRetrySec);
    EXPECT_EQ(sim.processInfo(a).volume, 1.0f);
    EXPECT_TRUE(record->load().empty());
}

TEST_F(LoweredStreamsTest, RepairPutsBackOnlyTheSameStreamsAndTheirOwnVolumesUnderEveryKey) {
    const AudioObjectId same = stream(7, 70, "role:music");
    const AudioObjectId reused = stream(8, 99, "role:video");  // index 8 now names another pid
    sim.setProperty(same, {kPropProcessVolume}, 0.3f);         // what the crashed run left
    sim.setProperty(reused, {kPropProcessVolume}, 0.6f);       // the user's own choice
    const AudioObjectId older = stream(9, 90, "role:game");    // recorded before own volumes
    sim.setProperty(older, {kPropProcessVolume}, 0.1f);
    store.set(LoweredStreams::kSettingsKey,
              DefaultsValue::parse(R"([{"index":7,"pid":70,"key":"role:music","volume":0.4},
                                       {"index":8,"pid":80,"key":"role:video"},
                                       {"index":9,"pid":90,"key":"role:game"},
                                       {"index":6,"pid":60,"key":"x","volume":2},
                                       {"index":-1,"pid":1,"key":"bad"}, "junk"])"));
    EXPECT_EQ(record->load().size(), 3u) << "bad entries cost only themselves";
    EXPECT_EQ(record->repair(), 2);
    EXPECT_EQ(sim.processInfo(same).volume, 0.4f) << "its own volume, from before the lowering";
    EXPECT_EQ(sim.processInfo(older).volume, 1.0f) << "a record without one: full";
    EXPECT_EQ(sim.processInfo(reused).volume, 0.6f);
    // Each key remembers its recorded stream's own volume, not what the crashed run left.
    EXPECT_EQ(sim.rememberedVolume("role:music"), 0.4f);
    EXPECT_EQ(sim.rememberedVolume("role:video"), 1.0f);
    EXPECT_EQ(sim.rememberedVolume("role:game"), 1.0f);
    EXPECT_FALSE(store.object(LoweredStreams::kSettingsKey));
}

}  // namespace
}  // namespace ondrel
