// The IO procs' native streams on a private PipeWire server (PipeWire, WirePlumber and
// pipewire-pulse): a click written for a moment is captured from the sink's monitor stamped
// with that same moment, the streams say which process they are, a microphone is recorded, and a
// stream whose sink goes away is reported; the capture driver's monitor, which carries its sound
// before its volume, is heard as the engine expects.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"
#include "support/realtime_rights.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

constexpr uint32_t kRate = 48000;

bool runUntil(const std::function<bool()>& done, double timeoutSec) {
    return waitUntil(done, timeoutSec, [] { threadDispatcher().drainMainQueue(); });
}

AudioObjectId deviceWithUID(AudioSystem& sys, const std::string& uid) {
    for (AudioObjectId id :
         readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropDevices}).value_or(ObjectList{})) {
        if (readProperty<std::string>(sys, id, {kPropDeviceUID}) == uid) return id;
    }
    return kAudioObjectUnknown;
}

// A sink's monitor, through a tap on it and an aggregate holding the tap; gone with it.
struct TappedSink {
    TappedSink(AudioSystem& system, const std::string& sink) : sys(system) {
        TapDescription description;
        description.name = sink + "-tap";
        description.uuid = "tap-" + sink;
        description.deviceUID = sink;
        EXPECT_EQ(sys.createProcessTap(description, tap), kAudioNoError);
        AggregateDescription aggregate;
        aggregate.name = sink + "-monitor";
        aggregate.uid = sink + "-monitor";
        aggregate.taps = {{description.uuid, false}};
        EXPECT_EQ(sys.createAggregateDevice(aggregate, device), kAudioNoError);
    }
    ~TappedSink() {
        sys.destroyAggregateDevice(device);
        sys.destroyProcessTap(tap);
    }
    AudioSystem& sys;
    AudioObjectId tap = kAudioObjectUnknown;
    AudioObjectId device = kAudioObjectUnknown;
};

// An IO proc on a device, started; stopped and destroyed with it.
struct RunningProc {
    RunningProc(AudioSystem& system, AudioObjectId on, AudioDeviceIOProc fn, void* data)
        : sys(system), device(on) {
        EXPECT_EQ(sys.createIOProc(device, fn, data, id), kAudioNoError);
        EXPECT_EQ(sys.startIOProc(device, id), kAudioNoError);
    }
    ~RunningProc() {
        sys.stopIOProc(device, id);
        sys.destroyIOProc(device, id);
    }
    AudioSystem& sys;
    AudioObjectId device;
    IOProcId id = 0;
};

class PipeWireStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulseServer::pipewireAvailable()) {
            SKIP_OR_FAIL_WITHOUT("PipeWire, WirePlumber or pipewire-pulse is not installed");
        }
        PrivatePulseServer::Options options;
        options.pipewire = true;
        options.sinks = {{"probe", "Probe", kRate, 2, {{"device.class", "abstract"}}},
                         {"probe44", "Probe 44.1", 44100, 2, {{"device.class", "abstract"}}}};
        options.defaultSink = "probe";
        server_ = std::make_unique<PrivatePulseServer>(options);
    }
    PulseAudioSystem::Options options() const {
        PulseAudioSystem::Options options;
        options.serverAddress = server_->serverAddress();
        return options;
    }
    std::unique_ptr<PrivatePulseServer> server_;
};

// One click, written for the first frame heard after `clickAtNs`; the monitor's frame that
// carries it, by its own time stamp.
struct ClickProbe {
    uint32_t rateHz = kRate;
    std::atomic<int64_t> clickAtNs{0};
    std::atomic<int64_t> writtenNs{0};   // the clicked frame's stamp (output)
    std::atomic<int64_t> capturedNs{0};  // the loudest captured frame's stamp (input)
    std::atomic<uint64_t> inputBlocks{0};
    std::atomic<int> outputPolicy{-1};  // the output thread's scheduling policy
    float loudest = 0;                  // input proc only

    // The click's first loud frame, then a few more blocks so its loudest frame is in too. (The
    // click can come back stamped a little before `clickAtNs`: a resampler's delay.)
    bool heardWithin(double timeoutSec) {
        if (!runUntil([&] { return capturedNs.load() != 0; }, timeoutSec)) return false;
        const uint64_t seen = inputBlocks.load();
        return runUntil([&] { return inputBlocks.load() > seen + 2; }, timeoutSec);
    }

    static int32_t output(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*,
                          const AudioTimeStamp*, AudioBufferList* out, const AudioTimeStamp* time,
                          void* raw) {
        auto* self = static_cast<ClickProbe*>(raw);
        if (self->outputPolicy.load() == -1) {
            self->outputPolicy.store(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK);
        }
        AudioBuffer& buffer = out->buffers[0];
        auto* samples = static_cast<float*>(buffer.data);
        const uint32_t frames = buffer.byteSize / (sizeof(float) * buffer.channels);
        for (uint32_t i = 0; i < frames * buffer.channels; ++i) samples[i] = 0;
        const int64_t at = self->clickAtNs.load();
        if (!(time->flags & kTimeStampHostTimeValid) || at == 0 || self->writtenNs.load() != 0) {
            return 0;
        }
        for (uint32_t f = 0; f < frames; ++f) {
            const auto frameNs =
                static_cast<int64_t>(time->hostTime) + static_cast<int64_t>(f * 1e9 / self->rateHz);
            if (frameNs < at) continue;
            for (uint32_t c = 0; c < buffer.channels; ++c) samples[f * buffer.channels + c] = 0.9f;
            self->writtenNs.store(frameNs);
            break;
        }
        return 0;
    }
    static int32_t input(AudioObjectId, const AudioTimeStamp*, const AudioBufferList* in,
                         const AudioTimeStamp* time, AudioBufferList*, const AudioTimeStamp*,
                         void* raw) {
        auto* self = static_cast<ClickProbe*>(raw);
        self->inputBlocks.fetch_add(1);
        const AudioBuffer& buffer = in->buffers[0];
        const auto* samples = static_cast<const float*>(buffer.data);
        const uint32_t frames = buffer.byteSize / (sizeof(float) * buffer.channels);
        if (!(time->flags & kTimeStampHostTimeValid)) return 0;
        for (uint32_t f = 0; f < frames; ++f) {
            const float v = std::fabs(samples[f * buffer.channels]);
            if (v <= 0.5f || v <= self->loudest) continue;
            self->loudest = v;
            self->capturedNs.store(static_cast<int64_t>(time->hostTime) +
                                   static_cast<int64_t>(f * 1e9 / self->rateHz));
        }
        return 0;
    }
};

// Our sink-input's sample format, rate and channels, as pactl lists them.
std::string outputStreamFormat(PrivatePulseServer& server) {
    const std::string list = server.pactl({"list", "sink-inputs"});
    for (size_t at = list.find("Sink Input #"); at != std::string::npos;) {
        const size_t next = list.find("Sink Input #", at + 1);
        const std::string entry = list.substr(at, next == std::string::npos ? next : next - at);
        // pactl's line "Sample S…: float32le 2ch 48000Hz"
        const size_t line = entry.find("\tSample S");
        const size_t format = line == std::string::npos ? line : entry.find(": ", line);
        if (entry.find("media.name = \"Ondrel output\"") != std::string::npos &&
            format != std::string::npos) {
            const size_t from = format + 2;
            return entry.substr(from, entry.find('\n', from) - from);
        }
        at = next;
    }
    return "";
}

TEST_F(PipeWireStreamTest, AClickIsCapturedStampedWithTheMomentItWasWrittenFor) {
    PulseAudioSystem sys(options());
    ASSERT_TRUE(sys.isConnected());
    // On a sink at the graph's rate and on one at another rate: either is a device at the
    // graph's rate to the engine, and our streams carry the graph's rate, so that nothing in
    // them converts (the 44.1 kHz sink converts once, to its own rate).
    for (const auto& [sink, sinkRateHz] : {std::pair<std::string, uint32_t>{"probe", kRate},
                                           std::pair<std::string, uint32_t>{"probe44", 44100}}) {
        SCOPED_TRACE(sink);
        const AudioObjectId probe = deviceWithUID(sys, sink);
        ASSERT_NE(probe, kAudioObjectUnknown);
        EXPECT_EQ(readProperty<double>(sys, probe, {kPropNominalRate}), double(kRate));
        const TappedSink monitor(sys, sink);
        ClickProbe click;
        const RunningProc in(sys, monitor.device, &ClickProbe::input, &click);
        const RunningProc out(sys, probe, &ClickProbe::output, &click);
        ASSERT_TRUE(runUntil([&] { return click.inputBlocks.load() > 20; }, 5));
        click.clickAtNs.store(static_cast<int64_t>(hostTicks()) + 300'000'000);
        EXPECT_TRUE(click.heardWithin(5));
        ASSERT_NE(click.writtenNs.load(), 0);
        ASSERT_NE(click.capturedNs.load(), 0) << "the click never came back";
        // Both ends read the same graph clock: the click comes back on the frame it was written
        // for, give or take the resamplers' few frames (a block off would be a quantum, 5 ms or
        // more).
        EXPECT_NEAR(static_cast<double>(click.capturedNs.load() - click.writtenNs.load()) * 1e-6,
                    0.0, 0.25);
        EXPECT_EQ(sys.xruns(out.id), 0u);
        EXPECT_EQ(outputStreamFormat(*server_), "float32le 2ch " + std::to_string(kRate) + "Hz");
        EXPECT_NE(server_->pactl({"list", "short", "sinks"})
                      .find(sink + "\tPipeWire\tfloat32le 2ch " + std::to_string(sinkRateHz)),
                  std::string::npos)
            << "the sink keeps its own rate";
        // The streams are served on a real-time thread where the process may have one, as
        // every PipeWire client that plays in time is.
        if (processMayUseRealtime()) {
            EXPECT_EQ(click.outputPolicy.load(), SCHED_FIFO);
        }
        // Our streams carry this process's id, as the per-app mixer knows its own streams by it.
        EXPECT_NE(server_->pactl({"list", "sink-inputs"})
                      .find("application.process.id = \"" + std::to_string(getpid()) + "\""),
                  std::string::npos);
    }
}

// An output whose thread is held past two graph cycles once (a busy machine). The graph goes on
// without it: it drops a buffer and plays silence, and the output's next buffer is heard a cycle
// or more after the last one's end (or, where the silence and the dropped buffer cancel, on
// time), yet every buffer after is heard where its sample time and its stamp say, as those before
// were: counting every jump of the graph's position as frames the device went on without put the
// output a cycle early, counting none a cycle late. Each buffer plays its own level, so that the
// monitor shows where each was heard.
struct HeldOutput {
    static constexpr int kCallbacks = 400;
    std::atomic<int> callbacks{0};
    std::atomic<int> holdAt{-1};                   // the callback that is held
    std::array<double, kCallbacks> sampleTimes{};  // of each callback, output thread only
    std::array<double, kCallbacks> heardNs{};      // when each says its first frame is heard

    static float levelOf(int callback) { return 0.001f * static_cast<float>(callback + 1); }

    static int32_t output(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*,
                          const AudioTimeStamp*, AudioBufferList* out, const AudioTimeStamp* time,
                          void* raw) {
        auto* self = static_cast<HeldOutput*>(raw);
        AudioBuffer& buffer = out->buffers[0];
        const uint32_t frames = buffer.byteSize / (sizeof(float) * buffer.channels);
        const int callback = self->callbacks.load();
        const bool logged = callback < kCallbacks && (time->flags & kTimeStampSampleTimeValid);
        std::fill_n(static_cast<float*>(buffer.data), frames * buffer.channels,
                    logged ? levelOf(callback) : 0.0f);
        if (logged) self->sampleTimes[static_cast<size_t>(callback)] = time->sampleTime;
        if (logged && (time->flags & kTimeStampHostTimeValid)) {
            self->heardNs[static_cast<size_t>(callback)] = static_cast<double>(time->hostTime);
        }
        if (callback == self->holdAt.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
        self->callbacks.fetch_add(1);
        return 0;
    }
};

// The monitor's left channel, as recorded.
struct MonitorLog {
    std::vector<float> samples = std::vector<float>(48000 * 10);
    std::vector<double> capturedNs = std::vector<double>(48000 * 10);  // each sample's stamp
    std::atomic<size_t> count{0};
    static int32_t input(AudioObjectId, const AudioTimeStamp*, const AudioBufferList* in,
                         const AudioTimeStamp* time, AudioBufferList*, const AudioTimeStamp*,
                         void* raw) {
        auto* self = static_cast<MonitorLog*>(raw);
        const AudioBuffer& buffer = in->buffers[0];
        const auto* from = static_cast<const float*>(buffer.data);
        const uint32_t frames = buffer.byteSize / (sizeof(float) * buffer.channels);
        size_t at = self->count.load();
        for (uint32_t f = 0; f < frames && at < self->samples.size(); ++f, ++at) {
            self->samples[at] = from[f * buffer.channels];
            self->capturedNs[at] = static_cast<double>(time->hostTime) + f * 1e9 / kRate;
        }
        self->count.store(at);
        return 0;
    }
    // Where a level is first heard; NaN where it never is.
    double firstHeard(float level) const {
        for (size_t i = 0; i < count.load(); ++i) {
            if (std::fabs(samples[i] - level) < 2e-4f) return static_cast<double>(i);
        }
        return NAN;
    }
};

TEST_F(PipeWireStreamTest, BuffersAfterAHeldCycleAreHeardWhereTheirSampleTimesAndStampsSay) {
    server_->command("pw-metadata", {"-n", "settings", "0", "clock.force-quantum", "256"});
    PulseAudioSystem sys(options());
    ASSERT_TRUE(sys.isConnected());
    const AudioObjectId probe = deviceWithUID(sys, "probe");
    ASSERT_NE(probe, kAudioObjectUnknown);
    const TappedSink monitor(sys, "probe");
    MonitorLog log;
    HeldOutput held;
    const RunningProc in(sys, monitor.device, &MonitorLog::input, &log);
    const RunningProc out(sys, probe, &HeldOutput::output, &held);
    ASSERT_TRUE(runUntil([&] { return held.callbacks.load() > 60; }, 5));
    const int hold = held.callbacks.load() + 20;
    held.holdAt.store(hold);
    ASSERT_TRUE(runUntil([&] { return held.callbacks.load() > hold + 40; }, 5));
    ASSERT_TRUE(
        runUntil([&] { return !std::isnan(log.firstHeard(HeldOutput::levelOf(hold + 30))); }, 5));
    // When each buffer was heard (by the monitor's stamps: the monitor's own thread is held
    // too, and how many of its frames the graph drops meanwhile is its own) against its sample
    // time, in frames, before the hold and after it.
    const auto offset = [&](int callback) -> double {
        const double at = log.firstHeard(HeldOutput::levelOf(callback));
        if (std::isnan(at)) return NAN;
        return log.capturedNs[static_cast<size_t>(at)] * kRate * 1e-9 -
               held.sampleTimes[static_cast<size_t>(callback)];
    };
    // And when it was heard against when it said it would be.
    const auto lateMs = [&](int callback) -> double {
        const double at = log.firstHeard(HeldOutput::levelOf(callback));
        if (std::isnan(at)) return NAN;
        return (log.capturedNs[static_cast<size_t>(at)] -
                held.heardNs[static_cast<size_t>(callback)]) *
               1e-6;
    };
    const double lateBefore = lateMs(hold - 1);
    const double before = offset(hold - 1);
    ASSERT_FALSE(std::isnan(before));
    for (int callback = hold - 10; callback < hold; ++callback) {
        EXPECT_NEAR(offset(callback), before, 1.0) << "callback " << callback - hold;
        EXPECT_NEAR(lateMs(callback), lateBefore, 0.1) << "callback " << callback - hold;
    }
    size_t heardAfter = 0;
    for (int callback = hold + 2; callback <= hold + 12; ++callback) {
        const double at = offset(callback);
        if (std::isnan(at)) continue;
        ++heardAfter;
        EXPECT_NEAR(at, before, 1.0) << "callback " << callback - hold;
        EXPECT_NEAR(lateMs(callback), lateBefore, 0.1) << "callback " << callback - hold;
    }
    EXPECT_GE(heardAfter, 9u);
}

TEST_F(PipeWireStreamTest, AMicrophoneIsRecordedByItsOwnName) {
    // A source that is no sink's monitor: a remap of the probe's monitor, heard as a microphone.
    server_->pactl({"load-module", "module-remap-source", "source_name=mic", "master=probe.monitor",
                    "channels=2", "channel_map=front-left,front-right",
                    "source_properties=\"device.description=Mic\""});
    server_->pactl({"set-default-source", "mic"});
    PulseAudioSystem sys(options());
    ASSERT_TRUE(sys.isConnected());
    AudioObjectId mic = kAudioObjectUnknown;
    ASSERT_TRUE(runUntil(
        [&] {
            mic = readProperty<uint32_t>(sys, kAudioObjectSystem, {kPropDefaultInput}).value_or(0);
            return mic != kAudioObjectUnknown;
        },
        5));
    const AudioObjectId probe = deviceWithUID(sys, "probe");
    ClickProbe click;
    IOProcId out = 0, in = 0;
    ASSERT_EQ(sys.createIOProc(mic, &ClickProbe::input, &click, in), kAudioNoError);
    ASSERT_EQ(sys.createIOProc(probe, &ClickProbe::output, &click, out), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(mic, in), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(probe, out), kAudioNoError);
    ASSERT_TRUE(runUntil([&] { return click.inputBlocks.load() > 20; }, 5));
    click.clickAtNs.store(static_cast<int64_t>(hostTicks()) + 300'000'000);
    EXPECT_TRUE(click.heardWithin(5)) << "the microphone did not hear the click";
    // Through the remap at the graph's rate, the click keeps its moment as well.
    EXPECT_NEAR(static_cast<double>(click.capturedNs.load() - click.writtenNs.load()) * 1e-6, 0.0,
                0.25);
    sys.stopIOProc(probe, out);
    sys.stopIOProc(mic, in);
    sys.destroyIOProc(probe, out);
    sys.destroyIOProc(mic, in);
}

// The loudest sample of each block an input proc is handed, and how many blocks came.
struct LevelProbe {
    std::atomic<float> peak{0};
    std::atomic<uint64_t> blocks{0};

    static int32_t input(AudioObjectId, const AudioTimeStamp*, const AudioBufferList* in,
                         const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*,
                         void* raw) {
        auto* self = static_cast<LevelProbe*>(raw);
        const AudioBuffer& buffer = in->buffers[0];
        const auto* samples = static_cast<const float*>(buffer.data);
        float loudest = 0;
        for (uint32_t i = 0; i < buffer.byteSize / sizeof(float); ++i) {
            loudest = std::max(loudest, std::fabs(samples[i]));
        }
        self->peak.store(loudest);
        self->blocks.fetch_add(1);
        return 0;
    }
};

// The capture driver as the installer makes it on PipeWire: its monitor carries the sound before
// its volume. A tap on it hears what was played whatever the volume and its own input hears it
// at the volume, as the engine expects of each (it undoes the volume of neither); while the sink
// is muted both are silent.
TEST_F(PipeWireStreamTest, ADriverWhoseMonitorPrecedesItsVolumeIsHeardAsTheEngineExpects) {
    server_->loadNullSink({"Ondrel",
                           "Driver",
                           kRate,
                           2,
                           {{"device.class", "abstract"}, {"monitor.channel-volumes", "false"}}});
    PulseAudioSystem sys(options());
    ASSERT_TRUE(sys.isConnected());
    AudioObjectId driver = kAudioObjectUnknown;
    ASSERT_TRUE(runUntil([&] { return (driver = deviceWithUID(sys, "Ondrel")) != 0; }, 5));
    const TappedSink tapped(sys, "Ondrel");
    LevelProbe fromTap, fromInput;
    const RunningProc tapProc(sys, tapped.device, &LevelProbe::input, &fromTap);
    const RunningProc inputProc(sys, driver, &LevelProbe::input, &fromInput);
    std::vector<float> tone(static_cast<size_t>(kRate) * 30 * 2);
    for (size_t f = 0; f < tone.size() / 2; ++f) {
        tone[2 * f] = tone[2 * f + 1] =
            static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * f / kRate));
    }
    auto player = server_->play("Ondrel", tone, kRate, 2);

    struct Setting {
        const char* name;
        const char* volume;
        bool muted;
        float tapLevel;
        float inputLevel;
    };
    const Setting settings[] = {{"full", "100%", false, 0.5f, 0.5f},
                                {"30 %", "30%", false, 0.5f, 0.5f * 0.3f * 0.3f * 0.3f},
                                {"muted", "30%", true, 0.0f, 0.0f},
                                {"unmuted at 60 %", "60%", false, 0.5f, 0.5f * 0.216f}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        server_->pactl({"set-sink-volume", "Ondrel", setting.volume});
        server_->pactl({"set-sink-mute", "Ondrel", setting.muted ? "1" : "0"});
        const auto near = [](float level, float expected) {
            return std::fabs(level - expected) <= 0.05f * expected + 1e-4f;
        };
        EXPECT_TRUE(runUntil(
            [&] {
                return near(fromTap.peak.load(), setting.tapLevel) &&
                       near(fromInput.peak.load(), setting.inputLevel);
            },
            5))
            << "the tap heard " << fromTap.peak.load() << " (expected " << setting.tapLevel
            << "), the input " << fromInput.peak.load() << " (expected " << setting.inputLevel
            << ")";
    }
}

int32_t silence(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                AudioBufferList* out, const AudioTimeStamp*, void*) {
    for (uint32_t b = 0; out && b < out->count; ++b) {
        auto* samples = static_cast<float*>(out->buffers[b].data);
        for (uint32_t i = 0; i < out->buffers[b].byteSize / sizeof(float); ++i) samples[i] = 0;
    }
    return 0;
}

TEST_F(PipeWireStreamTest, AStreamWhoseSinkGoesAwayIsReportedEnded) {
    const uint32_t module =
        server_->loadNullSink({"brief", "Brief", kRate, 2, {{"device.class", "abstract"}}});
    PulseAudioSystem sys(options());
    ASSERT_TRUE(sys.isConnected());
    AudioObjectId brief = kAudioObjectUnknown;
    ASSERT_TRUE(runUntil([&] { return (brief = deviceWithUID(sys, "brief")) != 0; }, 5));
    IOProcId proc = 0;
    ASSERT_EQ(sys.createIOProc(brief, &silence, nullptr, proc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(brief, proc), kAudioNoError);
    std::atomic<int> told{0};
    ListenerId listener = 0;
    sys.addPropertyListener(
        brief, {kPropDeviceIsRunning}, [&told](AudioObjectId, const PropertyAddress&) { ++told; },
        listener);
    EXPECT_EQ(readProperty<uint32_t>(sys, brief, {kPropDeviceIsRunning}), 1u);

    server_->unloadModule(module);
    EXPECT_TRUE(runUntil([&] { return told.load() > 0; }, 5)) << "the stream's end was not told";
    EXPECT_EQ(readProperty<uint32_t>(sys, brief, {kPropDeviceIsRunning}).value_or(0), 0u);
    sys.removePropertyListener(listener);
    sys.stopIOProc(brief, proc);
    sys.destroyIOProc(brief, proc);
}

// The graph clock an output ran in, as its device's report gives it: nothing before the graph
// has run it, then the rate and period the server was set to, followed when they change.
TEST_F(PipeWireStreamTest, TheGraphClockAnOutputRanInIsReportedForItsDevice) {
    PulseAudioSystem sys(options());
    ASSERT_TRUE(sys.isConnected());
    const AudioObjectId probe = deviceWithUID(sys, "probe");
    ASSERT_NE(probe, kAudioObjectUnknown);
    EXPECT_EQ(sys.graphClock(probe).rateHz, 0u);
    const RunningProc out(sys, probe, &silence, nullptr);
    struct Setting {
        uint32_t rateHz, periodTicks;
    };
    for (const Setting setting : {Setting{48000, 256}, Setting{48000, 1024}, Setting{44100, 512}}) {
        server_->command("pw-metadata", {"-n", "settings", "0", "clock.force-rate",
                                         std::to_string(setting.rateHz)});
        server_->command("pw-metadata", {"-n", "settings", "0", "clock.force-quantum",
                                         std::to_string(setting.periodTicks)});
        PulseAudioSystem::GraphClockReport report;
        EXPECT_TRUE(runUntil(
            [&] {
                report = sys.graphClock(probe);
                return report.rateHz == setting.rateHz && report.periodTicks == setting.periodTicks;
            },
            5))
            << "set " << setting.rateHz << " Hz, " << setting.periodTicks << " ticks; read "
            << report.rateHz << " Hz, " << report.periodTicks << " ticks";
    }
    // A device nothing plays to has no graph clock to tell.
    EXPECT_EQ(sys.graphClock(deviceWithUID(sys, "probe44")).periodTicks, 0u);
}

// The cycles an input proc is handed and the thread they come on.
struct CycleProbe {
    std::atomic<uint64_t> blocks{0};
    std::atomic<pid_t> thread{0};

    static int32_t input(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*,
                         const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*,
                         void* raw) {
        auto* self = static_cast<CycleProbe*>(raw);
        if (self->thread.load() == 0) self->thread.store(static_cast<pid_t>(gettid()));
        self->blocks.fetch_add(1);
        return 0;
    }
};

// A thread of this process's voluntary context switches: how often it went to sleep.
uint64_t sleepsOf(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
    }
    return 0;
}

// Each sink is a clock of its own on the server. Streams on four of them and a capture must not
// wake the process once per stream and cycle, as they would with every sink driving its own
// streams: they run in one cycle of one driver, and the data thread sleeps about twice a cycle
// (the outputs together, then the capture once its sink has played).
TEST_F(PipeWireStreamTest, StreamsOnManySinksWakeTheDataThreadTwiceACycleNotOncePerSink) {
    for (const char* name : {"third", "fourth"}) {
        server_->loadNullSink({name, name, kRate, 2, {{"device.class", "abstract"}}});
    }
    PulseAudioSystem sys(options());
    ASSERT_TRUE(sys.isConnected());
    std::vector<AudioObjectId> sinks;
    for (const char* uid : {"probe", "probe44", "third", "fourth"}) {
        AudioObjectId id = kAudioObjectUnknown;
        ASSERT_TRUE(runUntil([&] { return (id = deviceWithUID(sys, uid)) != 0; }, 5)) << uid;
        sinks.push_back(id);
    }
    const TappedSink monitor(sys, "third");
    CycleProbe cycles;
    const RunningProc capture(sys, monitor.device, &CycleProbe::input, &cycles);
    std::vector<std::unique_ptr<RunningProc>> outputs;
    for (AudioObjectId sink : sinks) {
        outputs.push_back(std::make_unique<RunningProc>(sys, sink, &silence, nullptr));
    }
    // Past the streams' start, over a hundred cycles.
    ASSERT_TRUE(runUntil([&] { return cycles.blocks.load() > 20; }, 10));
    const pid_t thread = cycles.thread.load();
    const uint64_t sleeps0 = sleepsOf(thread);
    const uint64_t blocks0 = cycles.blocks.load();
    ASSERT_TRUE(runUntil([&] { return cycles.blocks.load() >= blocks0 + 100; }, 20));
    const double perCycle = static_cast<double>(sleepsOf(thread) - sleeps0) /
                            static_cast<double>(cycles.blocks.load() - blocks0);
    // A driver for each sink reads about four (a wake for each sink's own cycle; the capture
    // shares one with the output on the sink it records).
    EXPECT_LT(perCycle, 3.0) << "the data thread slept " << perCycle << " times a cycle";
    for (const auto& output : outputs) EXPECT_EQ(sys.xruns(output->id), 0u);
}

// The session manager, held still: nothing links a new stream meanwhile.
class HeldSessionManager {
  public:
    explicit HeldSessionManager(const PrivatePulseServer& server) {
        for (pid_t pid : server.pids()) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "wireplumber") pid_ = pid;
        }
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~HeldSessionManager() { release(); }
    void release() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }
    bool held() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
};

TEST_F(PipeWireStreamTest, AStartWaitingForItsLinkHoldsNoOtherCallToTheServer) {
    PulseAudioSystem::Options held = options();
    held.operationTimeoutSec = 4;
    PulseAudioSystem sys(held);
    ASSERT_TRUE(sys.isConnected());
    const AudioObjectId probe = deviceWithUID(sys, "probe");
    ASSERT_NE(probe, kAudioObjectUnknown);
    IOProcId proc = 0;
    ASSERT_EQ(sys.createIOProc(probe, &silence, nullptr, proc), kAudioNoError);

    HeldSessionManager manager(*server_);
    ASSERT_TRUE(manager.held()) << "no session manager among the server's processes";
    std::atomic<bool> returned{false};
    AudioStatus status = kAudioNoError;
    std::thread starter([&] {
        status = sys.startIOProc(probe, proc);
        returned = true;
    });
    // Calls made the whole time the start waits: none waits for it.
    double longestSec = 0;
    while (!returned) {
        const auto begin = std::chrono::steady_clock::now();
        sys.isConnected();
        longestSec = std::max(
            longestSec,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    starter.join();
    EXPECT_EQ(status, kAudioErrorTimeout) << "the start did not wait for its link";
    EXPECT_LT(longestSec, 2.0);

    // The proc is whole afterwards: once linked, it runs and stops.
    manager.release();
    EXPECT_EQ(sys.startIOProc(probe, proc), kAudioNoError);
    EXPECT_EQ(readProperty<uint32_t>(sys, probe, {kPropDeviceIsRunning}), 1u);
    EXPECT_EQ(sys.stopIOProc(probe, proc), kAudioNoError);
    EXPECT_EQ(sys.destroyIOProc(probe, proc), kAudioNoError);
}

}  // namespace
}  // namespace ondrel::testkit
