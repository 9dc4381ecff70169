// The mixer worker with stream-volume mixes on SimAudio, in virtual time: pass spacing and
// collapsing, immediate level changes, removal back to full, replacement without touching the
// streams that stay, refused writes reported as unavailable and retried with back-off, streams
// set back by the server while they settle.

#include "core/mixer/mixer_worker.h"

#include <gtest/gtest.h>

#include "core/mixer/stream_volume_mix_builder.h"
#include "held_builder.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel {
namespace {

class MixerWorkerTest : public ::testing::Test {
  protected:
    MixerWorkerTest() {
        sim.addDevice(SimDeviceConfig::output("speaker", "Speaker"));
        worker = MixerWorker::create([this](std::shared_ptr<Queue> queue) {
            return std::make_unique<StreamVolumeMixBuilder>(std::move(queue));
        });
        worker->onReport = [this](const MixerWorker::Report& r) { reports.push_back(r); };
        worker->start();
    }
    ~MixerWorkerTest() override {
        worker->shutdown();
        loop.runUntilIdle();
    }
    AudioObjectId stream(const std::string& app, bool writable = true) {
        AudioProcessInfo info;
        info.appId = app;
        info.playing = true;
        info.volumeWritable = writable;
        return sim.addProcess(info);
    }
    float volume(AudioObjectId object) { return sim.processInfo(object).volume; }
    std::optional<std::set<std::string>> lastUnavailable() const {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
            if (auto* u = std::get_if<MixerWorker::Unavailable>(&*it)) return u->ids;
        }
        return std::nullopt;
    }

    TestLoop loop;
    SimAudio sim{loop.clock()};
    ScopedAudioSystem installed{sim};
    std::shared_ptr<MixerWorker> worker;
    std::vector<MixerWorker::Report> reports;
};

TEST_F(MixerWorkerTest, BurstsCollapseIntoOnePassHalfASecondAfterThePrevious) {
    const AudioObjectId a = stream("a");
    worker->want({{"a", {{a}, 0.5f}}});
    loop.runUntilIdle();
    EXPECT_EQ(worker->passes(), 1u);
    EXPECT_EQ(volume(a), 0.5f);
    std::vector<AudioObjectId> more;
    for (int i = 0; i < 10; ++i) {
        more.push_back(stream("b"));
        worker->want({{"a", {{a}, 0.5f}}, {"b", {more, 0.25f}}});
        loop.advance(0.01);
    }
    loop.advance(0.38);  // 0.48 s after the first pass
    EXPECT_EQ(worker->passes(), 1u);
    EXPECT_EQ(volume(more.back()), 1.0f);
    loop.advance(0.03);
    EXPECT_EQ(worker->passes(), 2u);
    for (AudioObjectId b : more) EXPECT_EQ(volume(b), 0.25f);
}

TEST_F(MixerWorkerTest, LevelChangesSkipThePassAndRemovalPutsStreamsBackToFull) {
    const AudioObjectId a = stream("a"), a2 = stream("a");
    worker->want({{"a", {{a, a2}, 0.5f}}});
    loop.runUntilIdle();
    worker->want({{"a", {{a, a2}, 0.2f}}});
    loop.runUntilIdle();
    EXPECT_EQ(worker->passes(), 1u) << "a level change is no structural change";
    EXPECT_EQ(volume(a), 0.2f);
    EXPECT_EQ(volume(a2), 0.2f);
    worker->want({});
    loop.advance(0.6);
    EXPECT_EQ(volume(a), 1.0f);
    EXPECT_EQ(volume(a2), 1.0f);
    EXPECT_TRUE(worker->mixes().empty());
}

TEST_F(MixerWorkerTest, AReplacementKeepsTheStreamsThatStayAndSkipsVanishedOnes) {
    const AudioObjectId a = stream("a"), gone = stream("a");
    worker->want({{"a", {{a, gone}, 0.5f}}});
    loop.runUntilIdle();
    int fullWrites = 0;
    ListenerId id;
    sim.addPropertyListener(
        a, {kPropProcessVolume},
        [&](AudioObjectId, const PropertyAddress&) { fullWrites += volume(a) == 1.0f; }, id);
    sim.removeProcess(gone);
    const AudioObjectId b = stream("a");
    worker->want({{"a", {{a, gone, b}, 0.5f}}});  // the catalogue has not seen it go yet
    loop.advance(0.6);
    EXPECT_TRUE(worker->mixes().count("a"));
    EXPECT_EQ(volume(a), 0.5f);
    EXPECT_EQ(volume(b), 0.5f);
    EXPECT_EQ(fullWrites, 0) << "the stream that stays never went back to full";
    EXPECT_EQ(lastUnavailable().value_or(std::set<std::string>{}), std::set<std::string>{});
    sim.removePropertyListener(id);
}

TEST_F(MixerWorkerTest, RefusedWritesAreUnavailableAndRetriedWithBackOff) {
    const AudioObjectId fine = stream("fine");
    const AudioObjectId lockedOwn = stream("locked"), locked = stream("locked", false);
    worker->want({{"fine", {{fine}, 0.5f}}, {"locked", {{lockedOwn, locked}, 0.5f}}});
    loop.runUntilIdle();
    EXPECT_EQ(lastUnavailable(), std::set<std::string>{"locked"});
    EXPECT_EQ(volume(fine), 0.5f);
    EXPECT_EQ(volume(lockedOwn), 1.0f) << "the failed build undid what it wrote";
    // Retries after 2, 10, 30 and then every 60 s.
    const std::pair<double, size_t> steps[] = {{1.9, 1},  {0.2, 2}, {9.9, 3}, {30, 4},
                                               {59.9, 4}, {0.2, 5}, {60, 6}};
    for (const auto& [seconds, passes] : steps) {
        loop.advance(seconds);
        EXPECT_EQ(worker->passes(), passes) << "at " << loop.now();
    }
    // No longer wanted: no longer unavailable.
    worker->want({{"fine", {{fine}, 0.5f}}});
    loop.advance(0.6);
    EXPECT_EQ(lastUnavailable(), std::set<std::string>{});
    EXPECT_EQ(MixerWorker::backOffSec(9), 60);
}

TEST_F(MixerWorkerTest, LoweringLeavesTheStreamsOwnVolumeRememberedForTheNextStream) {
    for (const float own : {1.0f, 0.4f}) {
        AudioProcessInfo music;
        music.appId = "player";
        music.restoreKey = "sink-input-by-media-role:music";
        const AudioObjectId a = sim.addProcess(music);
        sim.setProperty(a, {kPropProcessVolume}, own);  // the user's, remembered by the server
        worker->want({{"player", {{a}, 0.5f}}});
        loop.advance(1);
        worker->want({{"player", {{a}, 0.3f}}});
        loop.advance(1);
        EXPECT_EQ(volume(a), own * 0.3f);
        EXPECT_EQ(sim.rememberedVolume(music.restoreKey), own);
        music.appId = "other-player";  // another app of the same role
        EXPECT_EQ(volume(sim.addProcess(music)), own);
        worker->want({});
        loop.advance(1);
        sim.removeProcess(a);
    }
}

TEST_F(MixerWorkerTest, AfterShutdownNothingIsStoredOrBuilt) {
    const AudioObjectId a = stream("a");
    const size_t listeners = sim.listenerCount();
    worker->want({{"a", {{a}, 0.5f}}});
    loop.runUntilIdle();
    size_t listenersWhenDone = 0;
    worker->shutdown([&] { listenersWhenDone = sim.listenerCount(); });
    loop.runUntilIdle();
    EXPECT_EQ(volume(a), 1.0f);
    // The owner may take the audio system away once shutdown is done.
    EXPECT_EQ(listenersWhenDone, listeners) << "the stream's watch outlived the shutdown";
    worker->want({{"a", {{a}, 0.3f}}});
    loop.advance(2);
    EXPECT_EQ(volume(a), 1.0f);
    EXPECT_EQ(worker->passes(), 1u);
    EXPECT_TRUE(worker->retry()) << "nothing is inside the server";
    loop.advance(1);
    EXPECT_EQ(worker->passes(), 2u);
}

// The session manager's late restore of a new stream, another mixer, the app's own control.
TEST_F(MixerWorkerTest, AStreamSetBackWhileItSettlesGetsItsGainAgainLaterChangesStay) {
    const AudioObjectId a = stream("a");
    worker->want({{"a", {{a}, 0.5f}}});
    loop.runUntilIdle();
    sim.setProcessVolume(a, 1.0f);
    loop.runUntilIdle();
    EXPECT_EQ(volume(a), 0.5f) << "set back while settling: written again";
    worker->want({{"a", {{a}, 0.3f}}});
    loop.runUntilIdle();
    sim.setProcessVolume(a, 0.9f);
    loop.runUntilIdle();
    EXPECT_EQ(volume(a), 0.3f) << "at the gain set since, not the first one";

    loop.advance(SettlingStreams::kSettleSec + 0.1);
    sim.setProcessVolume(a, 0.8f);
    loop.runUntilIdle();
    EXPECT_EQ(volume(a), 0.8f) << "a settled stream's later change is someone's choice";

    const AudioObjectId b = stream("b");
    worker->want({{"b", {{b}, 0.5f}}});
    loop.advance(0.6);
    worker->want({});
    loop.advance(0.6);
    EXPECT_EQ(volume(b), 1.0f);
    sim.setProcessVolume(b, 0.7f);
    loop.runUntilIdle();
    EXPECT_EQ(volume(b), 0.7f) << "a stream given back is no longer the mixer's";
}

TEST_F(MixerWorkerTest, AServerThatKeepsSettingAStreamBackIsAnsweredAFewTimesOnly) {
    const AudioObjectId a = stream("a");
    int setBacks = 0;
    ListenerId id;
    sim.addPropertyListener(
        a, {kPropProcessVolume},
        [&](AudioObjectId, const PropertyAddress&) {
            if (volume(a) == 1.0f) return;
            ++setBacks;
            sim.setProcessVolume(a, 1.0f);
        },
        id);
    worker->want({{"a", {{a}, 0.5f}}});
    loop.advance(1);
    EXPECT_EQ(setBacks, 1 + SettlingStreams::kMaxRewrites);
    EXPECT_EQ(volume(a), 1.0f);
    sim.removePropertyListener(id);
}

TEST(MixerWatchdog, APassHeldPastFiveSecondsStallsTheWorkerAndItsMixesGo) {
    for (const double hold : {4.9, 5.5}) {
        SCOPED_TRACE(hold);
        TestLoop loop;
        SimAudio sim(loop.clock());
        ScopedAudioSystem installed(sim);
        sim.addDevice(SimDeviceConfig::output("speaker", "Speaker"));
        double holdSec = 0;
        auto worker = MixerWorker::create([&](std::shared_ptr<Queue> queue) {
            return std::make_unique<HeldBuilder>(loop, std::move(queue), holdSec);
        });
        int stalls = 0;
        worker->onReport = [&](const MixerWorker::Report& r) {
            stalls += std::holds_alternative<MixerWorker::Stalled>(r);
        };
        worker->start();
        AudioProcessInfo info;
        info.appId = "a";
        const AudioObjectId a = sim.addProcess(info);
        loop.advance(0.6);  // the watchdog looks at whole seconds after the start
        holdSec = hold;
        worker->want({{"a", {{a}, 0.5f}}});
        loop.runUntilIdle();
        loop.advance(1);
        EXPECT_EQ(stalls, hold > 5 ? 1 : 0);
        EXPECT_EQ(sim.processInfo(a).volume, hold > 5 ? 1.0f : 0.5f);
        EXPECT_EQ(worker->mixes().empty(), hold > 5);
        worker->want({{"a", {{a}, 0.25f}}});
        loop.advance(1);
        EXPECT_EQ(sim.processInfo(a).volume, hold > 5 ? 1.0f : 0.25f)
            << "a stalled worker takes no gains";
        worker->shutdown();
        loop.runUntilIdle();
    }
}

TEST(MixerWatchdog, ARetryIsRefusedWhileTheStalledPassIsStillInsideTheServer) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    ScopedAudioSystem installed(sim);
    sim.addDevice(SimDeviceConfig::output("speaker", "Speaker"));
    double holdSec = 0;
    auto worker = MixerWorker::create([&](std::shared_ptr<Queue> queue) {
        return std::make_unique<HeldBuilder>(loop, std::move(queue), holdSec);
    });
    int stalls = 0;
    worker->onReport = [&](const MixerWorker::Report& r) {
        stalls += std::holds_alternative<MixerWorker::Stalled>(r);
    };
    worker->start();
    AudioProcessInfo info;
    info.appId = "a";
    const AudioObjectId a = sim.addProcess(info);
    loop.advance(0.6);
    holdSec = 7;  // the call returns at 7.6 s; the watchdog gives up at 6 s
    std::optional<bool> retriedWhileHeld;
    mainQueue().asyncAfter(6.5, [&] { retriedWhileHeld = worker->retry(); });
    worker->want({{"a", {{a}, 0.5f}}});
    loop.runUntilIdle();
    ASSERT_TRUE(retriedWhileHeld.has_value()) << "the main queue ran while the call was held";
    EXPECT_EQ(stalls, 1);
    EXPECT_FALSE(*retriedWhileHeld);
    loop.advance(1);
    EXPECT_EQ(sim.processInfo(a).volume, 1.0f);
    EXPECT_TRUE(worker->retry()) << "the call has returned";
    loop.advance(1);
    EXPECT_EQ(sim.processInfo(a).volume, 0.5f) << "the wanted gains are built again";
    worker->shutdown();
    loop.runUntilIdle();
}

}  // namespace
}  // namespace ondrel
