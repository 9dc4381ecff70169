// Tap mixes on SimAudio in virtual time: an application replayed through a muting process tap
// and an aggregate over the output, rebuilt with a crossfade when the output changes, the
// alert sounds on the system output, every failed step undone, and the health check that
// stops the mixer when taps carry nothing while their applications play.

#include "core/mixer/tap_mix_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/mixer/mixer_worker.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/dispatch/test_loop.h"
#include "platform/log/log.h"

namespace ondrel {
namespace {

int32_t silentProc(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*,
                   const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*, void*) {
    return 0;
}

SimAudio::Signal level(float value) {
    return [value](float* out, uint32_t frames, uint32_t channels, double) {
        std::fill(out, out + static_cast<size_t>(frames) * channels, value);
    };
}

class TapMixTest : public ::testing::Test {
  protected:
    TapMixTest() {
        setLogSink([this](LogLevel, std::string_view, std::string_view line) {
            logLines.emplace_back(line);
        });
        speaker = addOutput("speaker");
    }
    ~TapMixTest() override {
        if (worker) worker->shutdown();
        loop.runUntilIdle();
        for (auto [device, proc] : procs) {
            sim.stopIOProc(device, proc);
            sim.destroyIOProc(device, proc);
        }
        setLogSink({});
    }
    // An output device that cycles (a silent proc of its own) and whose output is recorded:
    // the left channel of every frame, by the device's output sample time.
    AudioObjectId addOutput(const std::string& uid) {
        const AudioObjectId device = sim.addDevice(SimDeviceConfig::output(uid, uid));
        IOProcId proc = kNoIOProc;
        sim.createIOProc(device, &silentProc, nullptr, proc);
        sim.startIOProc(device, proc);
        procs.emplace_back(device, proc);
        sim.setOutputObserver(
            device, [this](AudioObjectId dev, const float* samples, uint32_t frames,
                           uint32_t channels, const AudioTimeStamp& time) {
                auto& at = heard[dev];
                for (uint32_t f = 0; f < frames; ++f) {
                    at[time.sampleTime + f] = samples[static_cast<size_t>(f) * channels];
                    EXPECT_EQ(samples[static_cast<size_t>(f) * channels],
                              samples[static_cast<size_t>(f) * channels + 1])
                        << "left and right carry the same";
                }
            });
        return device;
    }
    AudioObjectId process(const std::string& app, float signal) {
        AudioProcessInfo info;
        info.appId = app;
        info.playing = true;
        const AudioObjectId object = sim.addProcess(info);
        sim.setProcessSignal(object, level(signal));
        return object;
    }
    void startWorker() {
        worker = MixerWorker::create(
            [](std::shared_ptr<Queue>) { return std::make_unique<TapMixBuilder>(); });
        worker->onReport = [this](const MixerWorker::Report& r) {
            reports.push_back(r);
            if (std::holds_alternative<MixerWorker::Silent>(r)) tapsAtSilent = sim.tapCount();
        };
        worker->start();
    }
    float lastHeard(AudioObjectId device) {
        return heard[device].empty() ? -1 : heard[device].rbegin()->second;
    }
    size_t count(const std::string& text) const {
        return static_cast<size_t>(std::count_if(logLines.begin(), logLines.end(), [&](auto& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    template <class R>
    int reported() const {
        return static_cast<int>(std::count_if(
            reports.begin(), reports.end(), [](auto& r) { return std::holds_alternative<R>(r); }));
    }
    std::optional<std::set<std::string>> lastUnavailable() const {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
            if (auto* u = std::get_if<MixerWorker::Unavailable>(&*it)) return u->ids;
        }
        return std::nullopt;
    }

    TestLoop loop;
    SimAudio sim{loop.clock()};
    ScopedAudioSystem installed{sim};
    AudioObjectId speaker = kAudioObjectUnknown;
    std::vector<std::pair<AudioObjectId, IOProcId>> procs;
    std::map<AudioObjectId, std::map<double, float>> heard;
    std::vector<std::string> logLines;
    std::shared_ptr<MixerWorker> worker;
    std::vector<MixerWorker::Report> reports;
    std::optional<size_t> tapsAtSilent;
};

TEST_F(TapMixTest, AnAppIsReplayedAtItsGainFromTheFirstFrameAndSilentAtItsSource) {
    const AudioObjectId player = process("player", 0.5f);
    startWorker();
    loop.advance(0.1);
    ASSERT_EQ(lastHeard(speaker), 0.5f) << "heard unchanged before any mix";
    const double builtAt = heard[speaker].rbegin()->first;
    worker->want({{"player", {{player}, 0.5f}}});
    loop.advance(0.1);

    ASSERT_EQ(worker->mixes().count("player"), 1u);
    const Mix& mix = worker->mixes().at("player");
    EXPECT_EQ(mix.outputUID, "speaker");
    for (auto it = heard[speaker].upper_bound(builtAt); it != heard[speaker].end(); ++it) {
        ASSERT_TRUE(it->second == 0.5f || it->second == 0.25f)
            << "no ramp and never the source and the replay together, at " << it->first;
    }
    EXPECT_EQ(lastHeard(speaker), 0.25f);

    const auto tap = readProperty<TapDescription>(sim, mix.tap, {kPropTapDescription});
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->name, "Ondrel mixer player");
    EXPECT_EQ(tap->processes, std::vector<AudioObjectId>{player});
    EXPECT_TRUE(tap->mutesSource);
    EXPECT_TRUE(tap->isPrivate);
    const auto uid = readProperty<std::string>(sim, mix.aggregate, {kPropDeviceUID});
    ASSERT_TRUE(uid);
    EXPECT_EQ(uid->rfind(TapMixBuilder::kAggregateUIDPrefix, 0), 0u);
    EXPECT_EQ(readProperty<std::string>(sim, mix.aggregate, {kPropName}), "Ondrel Mixer");
    const auto devices = readProperty<ObjectList>(sim, kAudioObjectSystem, {kPropDevices});
    EXPECT_EQ(std::count(devices->begin(), devices->end(), mix.aggregate), 0) << "kept private";
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(std::get<MixerWorker::Replaying>(reports.back()).objects,
              std::vector<uint32_t>{player});

    worker->want({{"player", {{player}, 0.0f}}});
    loop.advance(0.1);
    EXPECT_EQ(lastHeard(speaker), 0.0f) << "a level change reaches the live mix";
    worker->want({});
    loop.advance(0.6);
    EXPECT_EQ(lastHeard(speaker), 0.5f) << "removed: heard at its source again";
    EXPECT_EQ(sim.tapCount(), 0u);
    EXPECT_EQ(sim.aggregateCount(), 0u);
    EXPECT_EQ(sim.ioProcCount(), procs.size());
}

TEST_F(TapMixTest, AnOutputChangeRebuildsWithACrossfadeAndNoGap) {
    const AudioObjectId headphones = addOutput("headphones");
    const AudioObjectId player = process("player", 0.5f);
    startWorker();
    worker->want({{"player", {{player}, 0.5f}}});
    loop.advance(0.2);
    const double changedAt = heard[speaker].rbegin()->first;
    sim.setProperty(kAudioObjectSystem, {kPropDefaultOutput}, uint32_t{headphones});
    loop.advance(1.0);

    EXPECT_EQ(worker->passes(), 2u);
    EXPECT_EQ(worker->mixes().at("player").outputUID, "headphones");
    EXPECT_EQ(sim.tapCount(), 1u) << "the old mix is gone";
    EXPECT_EQ(sim.aggregateCount(), 1u);
    EXPECT_EQ(count("built player"), 2u);
    // Both devices cycle in step: what the two play together never drops (the new mix fades in
    // while the old one fades out, and the source stays silent throughout).
    bool overlapped = false;
    for (auto it = heard[speaker].upper_bound(changedAt); it != heard[speaker].end(); ++it) {
        const auto other = heard[headphones].find(it->first);
        ASSERT_NE(other, heard[headphones].end());
        const float total = it->second + other->second;
        ASSERT_GE(total, 0.25f - 1e-5f) << "a gap at " << it->first;
        ASSERT_LE(total, 0.5f + 1e-5f) << "the source came back at " << it->first;
        overlapped |= it->second > 0 && other->second > 0;
    }
    EXPECT_TRUE(overlapped) << "the two mixes overlapped for a moment";
    // Each device ramps: no step larger than one frame's gain step of the 0.5 signal.
    for (AudioObjectId device : {speaker, headphones}) {
        const auto& samples = heard[device];
        for (auto it = samples.upper_bound(changedAt); std::next(it) != samples.end(); ++it) {
            ASSERT_LE(std::abs(std::next(it)->second - it->second), 0.5f / 240 + 1e-6f)
                << "a click on " << device << " at " << it->first;
        }
    }
    EXPECT_EQ(lastHeard(speaker), 0.0f);
    EXPECT_EQ(lastHeard(headphones), 0.25f);
}

TEST_F(TapMixTest, AlertsFollowTheSystemOutput) {
    const AudioObjectId chimes = addOutput("chimes");
    sim.setProperty(kAudioObjectSystem, {kPropSystemOutput}, uint32_t{chimes});
    const AudioObjectId player = process("player", 0.5f);
    const AudioObjectId alert = process("alerts", 0.5f);
    startWorker();
    worker->want({{"player", {{player}, 0.5f}}, {"alerts", {{alert}, 0.5f}}});
    loop.advance(0.2);
    EXPECT_EQ(worker->mixes().at("player").outputUID, "speaker");
    EXPECT_EQ(worker->mixes().at("alerts").outputUID, "chimes");
    EXPECT_EQ(lastHeard(chimes), 0.25f);
    EXPECT_EQ(lastHeard(speaker), 0.25f) << "the player's replay alone";

    sim.setProperty(kAudioObjectSystem, {kPropSystemOutput}, uint32_t{speaker});
    loop.advance(1.0);
    EXPECT_EQ(worker->mixes().at("alerts").outputUID, "speaker");
    EXPECT_EQ(worker->mixes().at("player").outputUID, "speaker");
    EXPECT_EQ(lastHeard(speaker), 0.5f);
    EXPECT_EQ(lastHeard(chimes), 0.0f);
    EXPECT_EQ(sim.tapCount(), 2u);
}

TEST_F(TapMixTest, AFailedStepUndoesEverythingMadeSoFar) {
    struct Case {
        const char* name;
        void (SimAudio::*fail)(AudioStatus);
        const char* line;
    };
    const Case cases[] = {{"tap", &SimAudio::failTapCreate, "no tap for player"},
                          {"aggregate", &SimAudio::failAggregateCreate, "no device for player"}};
    const AudioObjectId player = process("player", 0.5f);
    startWorker();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (sim.*c.fail)(kAudioErrorUnspecified);
        worker->want({{"player", {{player}, 0.5f}}});
        loop.advance(0.6);
        EXPECT_EQ(sim.tapCount(), 0u);
        EXPECT_EQ(sim.aggregateCount(), 0u);
        EXPECT_EQ(sim.ioProcCount(), procs.size());
        EXPECT_EQ(count(c.line), 1u);
        EXPECT_EQ(lastUnavailable(), std::set<std::string>{"player"});
        EXPECT_EQ(lastHeard(speaker), 0.5f) << "heard at its normal level";
        (sim.*c.fail)(kAudioNoError);
        loop.advance(2.0);  // the first retry
        EXPECT_EQ(lastUnavailable(), std::set<std::string>{});
        EXPECT_EQ(lastHeard(speaker), 0.25f);
        worker->want({});
        loop.advance(0.6);
        ASSERT_EQ(sim.tapCount(), 0u);
    }
}

TEST_F(TapMixTest, AReplacedMixSparesTheProcessesTheNewOneTaps) {
    const AudioObjectId first = process("player", 0.5f);
    startWorker();
    worker->want({{"player", {{first}, 0.5f}}});
    loop.advance(0.2);
    const AudioObjectId second = process("player", 0.25f);
    worker->want({{"player", {{first, second}, 0.5f}}});
    loop.advance(1.0);
    EXPECT_EQ(worker->passes(), 2u);
    EXPECT_EQ(worker->mixes().at("player").objects, (std::vector<uint32_t>{first, second}));
    EXPECT_EQ(lastHeard(speaker), 0.375f) << "both replayed, neither back at its source";
    EXPECT_EQ(sim.tapCount(), 1u);
    EXPECT_EQ(sim.ioProcCount(), procs.size() + 1);
    EXPECT_EQ(std::get<MixerWorker::Replaying>(reports.back()).objects,
              (std::vector<uint32_t>{first, second}));
}

TEST_F(TapMixTest, TapsThatCarryNothingWhileTheirAppPlaysStopTheMixer) {
    struct Case {
        const char* name;
        bool tapsSilent;
        float gain;
        bool paused;
        bool silent;
    };
    const Case cases[] = {
        {"sound comes through", false, 0.5f, false, false},
        {"a muted app proves it too", false, 0.0f, false, false},
        {"nothing comes through", true, 0.5f, false, true},
        {"the app is paused", true, 0.5f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        logLines.clear();
        tapsAtSilent.reset();
        const AudioObjectId player = process(c.name, 0.5f);
        sim.silenceProcessTaps(c.tapsSilent);
        sim.setProcessPlaying(player, !c.paused);
        startWorker();
        worker->want({{c.name, {{player}, c.gain}}});
        loop.advance(2.5);
        EXPECT_EQ(reported<MixerWorker::Silent>(), 0) << "not before the third check";
        loop.advance(1.0);
        EXPECT_EQ(reported<MixerWorker::Silent>(), c.silent ? 1 : 0);
        EXPECT_EQ(worker->mixes().empty(), c.silent);
        if (c.silent) {
            EXPECT_EQ(tapsAtSilent, 0u) << "every mix is gone before the report";
            EXPECT_EQ(lastHeard(speaker), 0.5f) << "heard at its source again";
            worker->want({{c.name, {{player}, 0.25f}}});
            loop.advance(1.0);
            EXPECT_TRUE(worker->mixes().empty()) << "a stopped worker takes no gains";
        }
        EXPECT_EQ(count("carried sound"), c.tapsSilent ? 0u : 1u);
        loop.advance(3.0);
        EXPECT_EQ(count("carried sound"), c.tapsSilent ? 0u : 1u) << "the checks end once proven";
        worker->shutdown();
        loop.runUntilIdle();
        sim.removeProcess(player);
        sim.silenceProcessTaps(false);
    }
}

TEST(TapMixRoute, StereoPairsAreFoundAcrossTheOutputStreams) {
    using Place = TapMixBuilder::Place;
    struct Case {
        uint32_t first, second;
        std::vector<uint32_t> widths;
        Place left, right;
    };
    const Case cases[] = {
        {3, 4, {2, 2}, {1, 0}, {1, 1}}, {3, 4, {8}, {0, 2}, {0, 3}},
        {1, 2, {1, 1}, {0, 0}, {1, 0}}, {1, 2, {}, {0, 0}, {0, 1}},
        {5, 9, {2, 2}, {0, 1}, {0, 1}}, {0, 4, {2, 2}, {0, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        const auto [left, right] = TapMixBuilder::stereoRoute(c.first, c.second, c.widths);
        EXPECT_EQ(left, c.left) << c.first << "," << c.second;
        EXPECT_EQ(right, c.right) << c.first << "," << c.second;
    }
}

TEST(TapMixOutput, DescribesTheDeviceAMixPlaysInto) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    ScopedAudioSystem installed(sim);
    SimDeviceConfig bluetooth = SimDeviceConfig::output("bt", "Earbuds");
    bluetooth.transport = kTransportBluetooth;
    bluetooth.inputChannels = 1;
    const AudioObjectId earbuds = sim.addDevice(bluetooth);
    const AudioObjectId usb = sim.addDevice(SimDeviceConfig::output("usb", "Interface"));

    const auto bt = TapMixBuilder::currentOutput(earbuds);
    ASSERT_TRUE(bt);
    EXPECT_EQ(bt->uid, "bt");
    EXPECT_FALSE(bt->drift);
    EXPECT_EQ(bt->inputStreams, 1u) << "the tap's buffer comes after the headset's microphone";
    const auto wired = TapMixBuilder::currentOutput(usb);
    ASSERT_TRUE(wired);
    EXPECT_TRUE(wired->drift);
    EXPECT_EQ(wired->inputStreams, 0u);
    EXPECT_EQ(wired->left, (TapMixBuilder::Place{0, 0}));
    EXPECT_EQ(wired->right, (TapMixBuilder::Place{0, 1}));
    EXPECT_FALSE(TapMixBuilder::currentOutput(std::nullopt));
    EXPECT_FALSE(TapMixBuilder::currentOutput(kAudioObjectUnknown));
}

TEST(TapMixOutput, AMixOnADeviceWithAMicrophoneReadsOnlyItsTap) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    ScopedAudioSystem installed(sim);
    SimDeviceConfig headset = SimDeviceConfig::output("headset", "Headset");
    headset.inputChannels = 1;
    const AudioObjectId device = sim.addDevice(headset);
    sim.setSignal(device, level(0.9f));  // the microphone
    AudioProcessInfo info;
    info.appId = "player";
    info.playing = true;
    const AudioObjectId player = sim.addProcess(info);
    sim.setProcessSignal(player, level(0.5f));
    float last = -1;
    sim.setOutputObserver(device, [&](AudioObjectId, const float* samples, uint32_t frames,
                                      uint32_t channels, const AudioTimeStamp&) {
        last = samples[static_cast<size_t>(frames - 1) * channels];
    });
    TapMixBuilder builder;
    std::optional<Mix> mix = builder.build("player", {{player}, 0.5f}, "headset", 0.5f);
    ASSERT_TRUE(mix);
    const PropertyValue naming = StreamUsage{mix->proc, {}};
    const auto usage =
        readProperty<StreamUsage>(sim, mix->aggregate, {kPropStreamUsage, kScopeInput}, &naming);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->streamIsOn, (std::vector<uint32_t>{0, 1}));
    loop.advance(0.05);
    EXPECT_EQ(last, 0.25f) << "the tap's stream, not the microphone";
    const auto counters = builder.counters(*mix);
    ASSERT_TRUE(counters);
    EXPECT_GT(counters->blocks, 0u);
    EXPECT_EQ(counters->heard, counters->blocks);
    builder.destroy(*mix);
    EXPECT_EQ(sim.tapCount(), 0u);
    EXPECT_EQ(sim.aggregateCount(), 0u);
    EXPECT_EQ(sim.ioProcCount(), 0u);
}

}  // namespace
}  // namespace ondrel
