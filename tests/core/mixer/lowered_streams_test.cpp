// The record of lowered streams: kept while streams are lowered, cleared once they are back
// at their own volumes, kept when a write is refused, and the repair a start after a crash makes
// (to each stream's recorded own volume). A stream's entry reaches the disk before the server
// lowers it.

#include "core/mixer/lowered_streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <utility>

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

// A store whose writes last only once flushed, as on a disk; `onFlush` runs after each flush.
class DiskStore final : public Defaults {
  public:
    std::vector<std::string> keys() const override { return {}; }
    bool flush() override {
        {
            std::lock_guard lock(mutex_);
            disk_ = values_;
        }
        if (onFlush) onFlush();
        return true;
    }
    // How many lowered streams the disk holds.
    size_t recordedOnDisk() const {
        std::lock_guard lock(mutex_);
        auto it = disk_.find(LoweredStreams::kSettingsKey);
        return it == disk_.end() ? 0 : it->second.size();
    }
    std::function<void()> onFlush;

  protected:
    std::optional<DefaultsValue> stored(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    }
    void setStored(const std::string& key, DefaultsValue value) override {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
    }
    void removeStored(const std::string& key) override {
        std::lock_guard lock(mutex_);
        values_.erase(key);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue> values_, disk_;
};

TEST_F(LoweredStreamsTest, AStreamIsOnTheDiskBeforeTheServerLowersItAndOnlyThen) {
    DiskStore disk;
    record = std::make_shared<LoweredStreams>(disk);
    const AudioObjectId a = stream(7, 70, "app:player");
    sim.setProcessVolume(a, 0.5f);
    // Each flush: how many streams the disk then held, and the stream's volume on the server.
    std::vector<std::pair<size_t, float>> flushes;
    disk.onFlush = [&] { flushes.emplace_back(disk.recordedOnDisk(), sim.processInfo(a).volume); };
    auto w = worker();
    w->want({{"player", {{a}, 0.5f}}});
    loop.runUntilIdle();
    ASSERT_EQ(sim.processInfo(a).volume, 0.25f);
    ASSERT_FALSE(flushes.empty());
    EXPECT_EQ(flushes.front(), std::make_pair(size_t{1}, 0.5f))
        << "a crash right after the lowering finds it recorded";

    // Silenced next: the recorded entry changes, and the lowering does not wait for the disk.
    flushes.clear();
    w->want({{"player", {{a}, 0.0f}}});
    loop.runUntilIdle();
    EXPECT_EQ(sim.processInfo(a).volume, 0.0f);
    EXPECT_TRUE(flushes.empty());
    EXPECT_EQ(record->load(), (std::vector<LoweredStream>{{7, 70, "app:player", 0.5f, true}}));
    w->shutdown();
    loop.runUntilIdle();
    record->close();
}

}  // namespace
}  // namespace ondrel
