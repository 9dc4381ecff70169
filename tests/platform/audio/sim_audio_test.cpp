// SimAudio's own promises: deterministic clocks, device changes made by tests, faults.

#include "platform/audio/sim/sim_audio.h"

#include <gtest/gtest.h>

#include <cmath>

#include "io_log.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel::testkit {
namespace {

uint64_t ticksAt(double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * 1e9));
}

double trueRate(const SimDeviceConfig& config) {
    return config.nominalRateHz * (1.0 + config.clockPpm * 1e-6);
}

// Every IO cycle of every device, in the order they ran.
struct CycleTrace {
    struct Entry {
        AudioObjectId device;
        AudioTimeStamp now;
        AudioTimeStamp output;
        uint64_t ticksInside;
        bool operator==(const Entry& o) const {
            return device == o.device && now.hostTime == o.now.hostTime &&
                   now.sampleTime == o.now.sampleTime && output.hostTime == o.output.hostTime &&
                   output.sampleTime == o.output.sampleTime && ticksInside == o.ticksInside;
        }
    };
    std::vector<Entry> entries;
    static int32_t proc(AudioObjectId device, const AudioTimeStamp* now, const AudioBufferList*,
                        const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp* output,
                        void* client) {
        static_cast<CycleTrace*>(client)->entries.push_back({device, *now, *output, hostTicks()});
        return 0;
    }
};

struct Counter {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    PropertyListener listener() {
        auto shared = calls;
        return [shared](AudioObjectId, const PropertyAddress&) { ++*shared; };
    }
    int count() const { return *calls; }
};

SimDeviceConfig fastDevice() {
    SimDeviceConfig config = SimDeviceConfig::output("a", "A", 48000);
    config.clockPpm = 100;
    config.bufferFrames = 512;
    return config;
}

SimDeviceConfig slowDevice() {
    SimDeviceConfig config = SimDeviceConfig::output("b", "B", 44100);
    config.clockPpm = -50;
    config.bufferFrames = 256;
    config.safetyOffsetFrames = 32;
    config.presentationLatencyFrames = 480;
    return config;
}

std::vector<CycleTrace::Entry> runTwoDevices(const std::vector<double>& steps, double& start) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    const AudioObjectId a = sim.addDevice(fastDevice());
    const AudioObjectId b = sim.addDevice(slowDevice());
    CycleTrace trace;
    trace.entries.reserve(1000);
    IOProcId pa = kNoIOProc, pb = kNoIOProc;
    EXPECT_EQ(sim.createIOProc(a, &CycleTrace::proc, &trace, pa), kAudioNoError);
    EXPECT_EQ(sim.createIOProc(b, &CycleTrace::proc, &trace, pb), kAudioNoError);
    start = loop.now();
    EXPECT_EQ(sim.startIOProc(a, pa), kAudioNoError);
    EXPECT_EQ(sim.startIOProc(b, pb), kAudioNoError);
    for (double step : steps) loop.advance(step);
    EXPECT_NEAR(loop.now(), start + 2.0, 1e-9);
    return trace.entries;
}

TEST(SimAudio, DevicesAtDifferentRatesAndDriftsAdvanceDeterministically) {
    double start = 0;
    const auto trace = runTwoDevices({0.3, 0.7, 1.0}, start);
    const SimDeviceConfig configs[2] = {fastDevice(), slowDevice()};
    uint64_t cycles[2] = {0, 0};
    uint64_t previousHost = 0;
    AudioObjectId fastId = trace.front().device;
    for (const CycleTrace::Entry& e : trace) fastId = std::min(fastId, e.device);  // added first
    for (const CycleTrace::Entry& e : trace) {
        const int which = e.device == fastId ? 0 : 1;
        const SimDeviceConfig& config = configs[which];
        const double rate = trueRate(config);
        const uint64_t k = ++cycles[which];
        const double t = start + static_cast<double>(k) * config.bufferFrames / rate;
        ASSERT_EQ(e.now.hostTime, ticksAt(t));
        ASSERT_EQ(e.now.sampleTime, static_cast<double>(k * config.bufferFrames));
        ASSERT_EQ(e.ticksInside, e.now.hostTime) << "the clock reads the cycle's time";
        const double heardAfter =
            config.bufferFrames + config.safetyOffsetFrames + config.presentationLatencyFrames;
        ASSERT_NEAR((e.output.hostTime - e.now.hostTime) * 1e-9, heardAfter / rate, 2e-9);
        ASSERT_EQ(e.output.sampleTime,
                  e.now.sampleTime + config.bufferFrames + config.safetyOffsetFrames);
        ASSERT_GE(e.now.hostTime, previousHost) << "cycles run in time order across devices";
        previousHost = e.now.hostTime;
    }
    // floor(2 s × true rate / buffer frames)
    EXPECT_EQ(cycles[0], 187u);  // 2 × 48,004.8 / 512 = 187.5
    EXPECT_EQ(cycles[1], 344u);  // 2 × 44,097.795 / 256 = 344.5

    // The same run cut into other steps gives the very same cycles.
    double otherStart = 0;
    EXPECT_EQ(runTwoDevices({2.0}, otherStart), trace);
    EXPECT_EQ(runTwoDevices(std::vector<double>(200, 0.01), otherStart), trace);
}

TEST(SimAudio, RemovedDeviceStopsItsIOProcAndTellsItsListeners) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    const AudioObjectId a = sim.addDevice(SimDeviceConfig::output("a", "A"));
    const AudioObjectId b = sim.addDevice(SimDeviceConfig::output("b", "B"));
    ASSERT_EQ(readProperty<uint32_t>(sim, kAudioObjectSystem, {kPropDefaultOutput}), a);
    Counter list, alive, defaultOutput;
    ListenerId l1, l2, l3;
    sim.addPropertyListener(kAudioObjectSystem, {kPropDevices}, list.listener(), l1);
    sim.addPropertyListener(a, {kPropIsAlive}, alive.listener(), l2);
    sim.addPropertyListener(kAudioObjectSystem, {kPropDefaultOutput}, defaultOutput.listener(), l3);
    IOLog log;
    IOProcId proc = kNoIOProc;
    ASSERT_EQ(sim.createIOProc(a, &IOLog::proc, &log, proc), kAudioNoError);
    ASSERT_EQ(sim.startIOProc(a, proc), kAudioNoError);
    loop.advance(0.1);
    ASSERT_GT(log.blocks(), 0u);

    ASSERT_TRUE(sim.removeDevice(a));
    const size_t blocks = log.blocks();
    EXPECT_FALSE(sim.isRunning(a));
    loop.advance(0.5);
    EXPECT_EQ(log.blocks(), blocks);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(alive.count(), 1);
    EXPECT_EQ(defaultOutput.count(), 1);
    EXPECT_EQ(readProperty<uint32_t>(sim, kAudioObjectSystem, {kPropDefaultOutput}), b);
    EXPECT_EQ(readProperty<ObjectList>(sim, kAudioObjectSystem, {kPropDevices}), ObjectList{b});
    EXPECT_EQ(sim.startIOProc(a, proc), kAudioErrorBadObject);
    EXPECT_EQ(sim.destroyIOProc(a, proc), kAudioNoError) << "the caller can still clean up";
    EXPECT_FALSE(sim.removeDevice(a));
    EXPECT_EQ(sim.ioProcCount(), 0u);
}

TEST(SimAudio, WrittenRateTakesEffectAfterTheDevicesDelay) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    SimDeviceConfig config = SimDeviceConfig::captureDriver();
    config.rateSettable = true;
    config.rateChangeDelaySec = 0.3;
    const AudioObjectId driver = sim.addDevice(config);
    ASSERT_TRUE(propertyIsSettable(sim, driver, {kPropNominalRate}));
    Counter rateChanges;
    ListenerId listener;
    sim.addPropertyListener(driver, {kPropNominalRate}, rateChanges.listener(), listener);
    CycleTrace trace;
    IOProcId proc = kNoIOProc;
    ASSERT_EQ(sim.setProperty(driver, {kPropStreamUsage, kScopeInput}, StreamUsage{0, {0}}),
              kAudioErrorBadValue);
    ASSERT_EQ(sim.createIOProc(driver, &CycleTrace::proc, &trace, proc), kAudioNoError);
    sim.setProperty(driver, {kPropStreamUsage, kScopeInput}, StreamUsage{proc, {0}});
    ASSERT_EQ(sim.startIOProc(driver, proc), kAudioNoError);

    ASSERT_EQ(sim.setProperty(driver, {kPropNominalRate}, 44100.0), kAudioNoError);
    EXPECT_EQ(sim.setProperty(driver, {kPropNominalRate}, -1.0), kAudioErrorBadValue);
    loop.advance(0.29);
    EXPECT_EQ(readProperty<double>(sim, driver, {kPropNominalRate}), 48000.0);
    EXPECT_EQ(rateChanges.count(), 0);
    loop.advance(0.02);
    EXPECT_EQ(readProperty<double>(sim, driver, {kPropNominalRate}), 44100.0);
    EXPECT_EQ(rateChanges.count(), 1);
    loop.advance(0.1);
    const auto& e = trace.entries;
    ASSERT_GT(e.size(), 3u);
    const size_t n = e.size();
    EXPECT_NEAR((e[n - 1].now.hostTime - e[n - 2].now.hostTime) * 1e-9, 512 / 44100.0, 2e-9);
    for (size_t i = 1; i < n; ++i) {
        ASSERT_EQ(e[i].now.sampleTime, e[i - 1].now.sampleTime + 512) << "sample time continues";
    }
}

TEST(SimAudio, TimestampJitterStaysWithinItsBoundAndRepeats) {
    auto run = [](uint64_t seed) {
        TestLoop loop;
        SimAudio sim(loop.clock());
        SimDeviceConfig config = SimDeviceConfig::output("j", "J");
        config.timestampJitterSec = 0.001;
        config.jitterSeed = seed;
        const AudioObjectId dev = sim.addDevice(config);
        CycleTrace trace;
        IOProcId proc = kNoIOProc;
        sim.createIOProc(dev, &CycleTrace::proc, &trace, proc);
        sim.startIOProc(dev, proc);
        loop.advance(1.0);
        return trace.entries;
    };
    const auto first = run(7);
    ASSERT_GT(first.size(), 50u);
    double largest = 0;
    for (const auto& e : first) {
        const double off =
            std::fabs(static_cast<double>(e.now.hostTime) - static_cast<double>(e.ticksInside)) *
            1e-9;
        EXPECT_LE(off, 0.001 + 1e-9);
        largest = std::max(largest, off);
    }
    EXPECT_GT(largest, 0.0005);
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8), first);
}

TEST(SimAudio, BufferLayoutsAndTheMixOfOutputProcs) {
    struct Row {
        bool planar;
        uint32_t channels;
        uint32_t buffers;
        uint32_t channelsPerBuffer;
    };
    for (const Row& row :
         {Row{false, 2, 1, 2}, Row{true, 2, 2, 1}, Row{false, 1, 1, 1}, Row{false, 6, 1, 6}}) {
        SCOPED_TRACE(::testing::Message()
                     << "planar " << row.planar << " channels " << row.channels);
        TestLoop loop;
        SimAudio sim(loop.clock());
        SimDeviceConfig config = SimDeviceConfig::output("d", "D");
        config.planarBuffers = row.planar;
        config.outputChannels = row.channels;
        config.bufferFrames = 256;
        const AudioObjectId dev = sim.addDevice(config);
        std::vector<float> seen;
        sim.setOutputObserver(dev, [&](AudioObjectId, const float* mix, uint32_t frames,
                                       uint32_t channels, const AudioTimeStamp&) {
            seen.assign(mix, mix + static_cast<size_t>(frames) * channels);
        });
        // Two procs, each a quarter-amplitude tone in step: the device plays their sum.
        IOLog first, second;
        first.toneHz = second.toneHz = 1000;
        first.toneAmplitude = second.toneAmplitude = 0.25;
        IOProcId p1, p2;
        sim.createIOProc(dev, &IOLog::proc, &first, p1);
        sim.createIOProc(dev, &IOLog::proc, &second, p2);
        sim.startIOProc(dev, p1);
        sim.startIOProc(dev, p2);
        loop.advance(0.1);
        ASSERT_GT(first.blocks(), 0u);
        const IOLog::Block& block = first.log[0];
        EXPECT_EQ(block.bufferCount, row.buffers);
        EXPECT_EQ(block.channels, row.channelsPerBuffer);
        EXPECT_EQ(block.frames, 256u);
        ASSERT_EQ(seen.size(), 256u * row.channels);
        double peakSeen = 0;
        for (size_t f = 0; f < 256; ++f) {
            for (uint32_t c = 1; c < row.channels; ++c) {
                ASSERT_EQ(seen[f * row.channels + c], seen[f * row.channels]);
            }
            peakSeen = std::max(peakSeen, std::fabs(static_cast<double>(seen[f * row.channels])));
        }
        EXPECT_NEAR(peakSeen, 0.5, 0.01);
    }
}

TEST(SimAudio, DriverInputCarriesItsSignalWithoutGaps) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    SimDeviceConfig config = SimDeviceConfig::captureDriver();
    config.inputLatencyFrames = 64;
    const AudioObjectId driver = sim.addDevice(config);
    // Each frame carries its own sample number.
    sim.setSignal(driver, [](float* out, uint32_t frames, uint32_t channels, double first) {
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t c = 0; c < channels; ++c)
                out[f * channels + c] = static_cast<float>(first + f);
        }
    });
    IOLog log;
    IOProcId proc;
    ASSERT_EQ(sim.createIOProc(driver, &IOLog::proc, &log, proc), kAudioNoError);
    ASSERT_EQ(sim.startIOProc(driver, proc), kAudioNoError);
    loop.advance(0.5);
    const auto samples = log.monoSamples();
    ASSERT_GT(samples.size(), 20000u);
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], static_cast<float>(i));
    const IOLog::Block& b = log.log[3];
    EXPECT_TRUE(b.input);
    EXPECT_NEAR((static_cast<double>(b.now.hostTime) - static_cast<double>(b.time.hostTime)) * 1e-9,
                (512 + 64) / 48000.0, 2e-9);
    EXPECT_EQ(b.time.sampleTime, b.now.sampleTime - 512);
}

TEST(SimAudio, ChangesMadeByTheDeviceFireTheirListenersOnce) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    const AudioObjectId dev = sim.addDevice(SimDeviceConfig::output("d", "D"));
    const AudioObjectId stream =
        readProperty<ObjectList>(sim, dev, {kPropStreams, kScopeOutput})->front();
    struct Row {
        AudioObjectId object;
        PropertyAddress address;
        std::function<void()> change;
        std::function<bool()> changed;
    };
    const Row rows[] = {
        {dev,
         {kPropLatency, kScopeOutput},
         [&] { sim.setReportedLatency(dev, 256); },
         [&] {
             return readProperty<uint32_t>(sim, dev, {kPropLatency, kScopeOutput}) == 256u;
         }},
        {stream,
         {kPropLatency},
         [&] { sim.setStreamLatency(dev, 24); },
         [&] { return readProperty<uint32_t>(sim, stream, {kPropLatency}) == 24u; }},
        {dev,
         {kPropVolumeScalar, kScopeOutput, 0},
         [&] { sim.setVolumeScalar(dev, 0, 0.3f); },
         [&] {
             return readProperty<float>(sim, dev, {kPropVolumeScalar, kScopeOutput, 0}) == 0.3f;
         }},
        {dev,
         {kPropName},
         [&] { sim.setName(dev, "Renamed"); },
         [&] { return readProperty<std::string>(sim, dev, {kPropName}) == "Renamed"; }},
        {dev,
         {kPropNominalRate},
         [&] { sim.setNominalRate(dev, 96000); },
         [&] { return readProperty<double>(sim, dev, {kPropNominalRate}) == 96000.0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fourCCString(row.address.selector));
        Counter calls;
        ListenerId id;
        ASSERT_EQ(sim.addPropertyListener(row.object, row.address, calls.listener(), id),
                  kAudioNoError);
        row.change();
        row.change();  // the same value again changes nothing
        loop.runUntilIdle();
        EXPECT_TRUE(row.changed());
        EXPECT_EQ(calls.count(), 1);
        sim.removePropertyListener(id);
    }
    // A wildcard listener hears every property of its object.
    Counter any;
    ListenerId id;
    sim.addPropertyListener(dev, {kSelectorWildcard, kScopeWildcard, kElementWildcard},
                            any.listener(), id);
    sim.setReportedLatency(dev, 1);
    sim.setName(dev, "Again");
    loop.runUntilIdle();
    EXPECT_EQ(any.count(), 2);
}

TEST(SimAudio, ScriptedProcessesAreListedReadAndTold) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    Counter listChanges;
    ListenerId listId;
    sim.addPropertyListener(kAudioObjectSystem, {kPropProcessList}, listChanges.listener(), listId);
    AudioProcessInfo player;
    player.pid = 41;
    player.appId = "org.example.Player";
    player.role = "music";
    player.restoreKey = "sink-input-by-media-role:music";
    player.playing = true;
    AudioProcessInfo fixed = player;
    fixed.volumeWritable = false;
    const AudioObjectId a = sim.addProcess(player);
    const AudioObjectId b = sim.addProcess(fixed);
    EXPECT_EQ(readProperty<ObjectList>(sim, kAudioObjectSystem, {kPropProcessList}),
              (ObjectList{a, b}));
    EXPECT_EQ(readProperty<uint32_t>(sim, a, {kPropProcessPID}), 41u);
    EXPECT_EQ(readProperty<std::string>(sim, a, {kPropProcessRestoreKey}),
              "sink-input-by-media-role:music");
    EXPECT_EQ(readProperty<uint32_t>(sim, a, {kPropProcessIsRunningOutput}), 1u);

    // The volume is written only where the stream allows it, clamped, and heard once.
    Counter volumes;
    ListenerId volumeId;
    sim.addPropertyListener(a, {kPropProcessVolume}, volumes.listener(), volumeId);
    EXPECT_EQ(sim.setProperty(a, {kPropProcessVolume}, 0.5f), kAudioNoError);
    EXPECT_EQ(sim.setProperty(a, {kPropProcessVolume}, 0.5f), kAudioNoError);
    EXPECT_EQ(sim.setProperty(a, {kPropProcessVolume}, 7.0f), kAudioNoError);
    EXPECT_EQ(sim.processInfo(a).volume, 1.0f);
    EXPECT_EQ(sim.setProperty(b, {kPropProcessVolume}, 0.5f), kAudioErrorNotSettable);
    EXPECT_EQ(sim.setProperty(a, {kPropProcessVolume}, uint32_t{1}), kAudioErrorBadValueType);
    sim.failProperty(a, kPropProcessVolume, kAudioErrorTimeout);
    EXPECT_EQ(sim.setProperty(a, {kPropProcessVolume}, 0.2f), kAudioErrorTimeout);
    sim.failProperty(a, kPropProcessVolume, kAudioNoError);

    sim.setProcessPlaying(a, false);
    EXPECT_TRUE(sim.removeProcess(b));
    EXPECT_FALSE(sim.removeProcess(b));
    loop.runUntilIdle();
    EXPECT_EQ(volumes.count(), 2);
    EXPECT_EQ(listChanges.count(), 3);
    EXPECT_EQ(readProperty<uint32_t>(sim, a, {kPropProcessIsRunningOutput}), 0u);
    EXPECT_EQ(readProperty<ObjectList>(sim, kAudioObjectSystem, {kPropProcessList}), ObjectList{a});
    EXPECT_FALSE(sim.hasProperty(b, {kPropProcessPID}));
    sim.removePropertyListener(listId);
    sim.removePropertyListener(volumeId);
}

TEST(SimAudio, FaultsMakeTheirCallsFail) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    const AudioObjectId driver = sim.addDevice(SimDeviceConfig::captureDriver());
    const AudioStatus refused = static_cast<AudioStatus>(fourCC("fail"));
    IOLog log;
    IOProcId proc = kNoIOProc;

    sim.failIOProcCreate(driver, refused);
    EXPECT_EQ(sim.createIOProc(driver, &IOLog::proc, &log, proc), refused);
    sim.failIOProcCreate(driver, kAudioNoError);
    ASSERT_EQ(sim.createIOProc(driver, &IOLog::proc, &log, proc), kAudioNoError);
    sim.failIOProcStart(driver, refused);
    EXPECT_EQ(sim.startIOProc(driver, proc), refused);
    sim.failIOProcStart(driver, kAudioNoError);

    PropertyValue value;
    sim.failProperty(driver, kPropLatency, refused);
    EXPECT_EQ(sim.getProperty(driver, {kPropLatency, kScopeOutput}, value, nullptr), refused);
    sim.failProperty(kAudioObjectSystem, kPropDefaultOutput, refused);
    EXPECT_EQ(sim.setProperty(kAudioObjectSystem, {kPropDefaultOutput}, uint32_t{driver}), refused);
    sim.failProperty(driver, kPropLatency, kAudioNoError);
    EXPECT_EQ(sim.getProperty(driver, {kPropLatency, kScopeOutput}, value, nullptr), kAudioNoError);

    TapDescription tap;
    tap.name = "t";
    tap.uuid = "uuid-1";
    tap.deviceUID = "Ondrel_UID";
    AudioObjectId tapId = 0, aggregateId = 0;
    sim.failTapCreate(refused);
    EXPECT_EQ(sim.createProcessTap(tap, tapId), refused);
    sim.failTapCreate(kAudioNoError);
    ASSERT_EQ(sim.createProcessTap(tap, tapId), kAudioNoError);
    AggregateDescription aggregate{"Agg", "agg-uid", true, {{"uuid-1", false}}, {}, "Ondrel_UID"};
    sim.failAggregateCreate(refused);
    EXPECT_EQ(sim.createAggregateDevice(aggregate, aggregateId), refused);
    sim.failAggregateCreate(kAudioNoError);
    ASSERT_EQ(sim.createAggregateDevice(aggregate, aggregateId), kAudioNoError);

    // A stalled aggregate starts but never calls its proc.
    sim.stallAggregates(true);
    IOLog tapLog;
    IOProcId tapProc;
    ASSERT_EQ(sim.createIOProc(aggregateId, &IOLog::proc, &tapLog, tapProc), kAudioNoError);
    ASSERT_EQ(sim.startIOProc(aggregateId, tapProc), kAudioNoError);
    loop.advance(1.0);
    EXPECT_EQ(tapLog.blocks(), 0u);
    sim.stallAggregates(false);
    loop.advance(0.1);
    EXPECT_GT(tapLog.blocks(), 0u);
    EXPECT_EQ(sim.destroyAggregateDevice(aggregateId), kAudioNoError);
    EXPECT_EQ(sim.ioProcCount(), 1u) << "the aggregate's procs went with it";
    EXPECT_EQ(sim.aggregateCount(), 0u);
}

TEST(AudioSystemAccess, EmptyUntilInstalledAndRestoredAfterAScope) {
    EXPECT_EQ(readProperty<ObjectList>(audioSystem(), kAudioObjectSystem, {kPropDevices}),
              ObjectList{});
    EXPECT_EQ(readProperty<uint32_t>(audioSystem(), kAudioObjectSystem, {kPropDefaultOutput}), 0u);
    TestLoop loop;
    SimAudio sim(loop.clock());
    sim.addDevice(SimDeviceConfig::captureDriver());
    {
        ScopedAudioSystem installed(sim);
        EXPECT_EQ(&audioSystem(), &sim);
        EXPECT_EQ(
            readProperty<ObjectList>(audioSystem(), kAudioObjectSystem, {kPropDevices})->size(),
            1u);
    }
    EXPECT_NE(&audioSystem(), &sim);
}

}  // namespace
}  // namespace ondrel::testkit
