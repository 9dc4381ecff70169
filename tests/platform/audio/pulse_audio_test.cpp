// What only the sound-server backend does: the server's own view of our writes, rate
// conversion on the way back, block cutting, outputs that take fewer frames than asked, the
// driver name, losing and regaining the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io_log.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"
#include "support/realtime_rights.h"
#include "support/required_tool.h"
#include "support/wait.h"
#include "tone_analysis.h"

namespace ondrel::testkit {
namespace {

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

size_t deviceCount(AudioSystem& sys) {
    return readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropDevices})
        .value_or(ObjectList{})
        .size();
}

// A recorder's device over a sink's monitor: a tap on the sink and an aggregate holding it,
// clocked by the sink when asked.
struct SinkTap {
    AudioObjectId tap = kAudioObjectUnknown;
    AudioObjectId device = kAudioObjectUnknown;
};

SinkTap tapSink(AudioSystem& sys, const std::string& sink, const std::string& name, bool clocked) {
    SinkTap made;
    TapDescription tap;
    tap.name = name;
    tap.uuid = "tap-" + name;
    tap.deviceUID = sink;
    EXPECT_EQ(sys.createProcessTap(tap, made.tap), kAudioNoError);
    AggregateDescription aggregate;
    aggregate.name = name;
    aggregate.uid = name + ".aggregate";
    aggregate.taps = {{tap.uuid, false}};
    if (clocked) aggregate.clockDeviceUID = sink;
    EXPECT_EQ(sys.createAggregateDevice(aggregate, made.device), kAudioNoError);
    return made;
}

class PulseAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("no pulseaudio here");
        server_ = std::make_unique<PrivatePulseServer>();
    }
    PulseAudioSystem::Options options() const {
        PulseAudioSystem::Options options;
        options.serverAddress = server_->serverAddress();
        options.playbackLatencySec = 0.1;
        return options;
    }
    std::unique_ptr<PrivatePulseServer> server_;
};

struct Counter {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    PropertyListener listener() {
        auto shared = calls;
        return [shared](AudioObjectId, const PropertyAddress&) { ++*shared; };
    }
    int count() const { return calls->load(); }
};

TEST_F(PulseAudioTest, WritesReachTheServerAndItsOwnChangesAreHeard) {
    PulseAudioSystem sys(options());
    ASSERT_TRUE(sys.isConnected());
    const AudioObjectId usb = deviceWithUID(sys, PrivatePulseServer::kUsbSink);
    const AudioObjectId driver = deviceWithUID(sys, PrivatePulseServer::kDriverSink);
    ASSERT_EQ(sys.setProperty(kAudioObjectSystem, {kPropDefaultOutput}, uint32_t{usb}),
              kAudioNoError);
    EXPECT_EQ(server_->defaultSinkName(), PrivatePulseServer::kUsbSink);
    ASSERT_EQ(sys.setProperty(usb, {kPropVolumeScalar, kScopeOutput, 0}, 0.5f), kAudioNoError);
    EXPECT_NE(server_->pactl({"get-sink-volume", PrivatePulseServer::kUsbSink}).find("50%"),
              std::string::npos);

    Counter defaults, volumes;
    ListenerId l1, l2;
    sys.addPropertyListener(kAudioObjectSystem, {kPropDefaultOutput}, defaults.listener(), l1);
    sys.addPropertyListener(driver, {kPropVolumeScalar, kScopeOutput, 0}, volumes.listener(), l2);
    server_->pactl({"set-default-sink", PrivatePulseServer::kDriverSink});
    server_->pactl({"set-sink-volume", PrivatePulseServer::kDriverSink, "25%"});
    EXPECT_TRUE(runUntil([&] { return defaults.count() > 0 && volumes.count() > 0; }, 3.0));
    EXPECT_EQ(readProperty<uint32_t>(sys, kAudioObjectSystem, {kPropDefaultOutput}), driver);
    EXPECT_NEAR(*readProperty<float>(sys, driver, {kPropVolumeScalar, kScopeOutput, 0}), 0.25,
                1e-3);
    sys.removePropertyListener(l1);
    sys.removePropertyListener(l2);
}

// PipeWire's server can name placeholders ("@DEFAULT_SINK@") for its defaults to a client it
// was still setting up, for good: the real defaults still reach us, at once and when they
// change, and the second connection that reads them does not stay.
TEST_F(PulseAudioTest, DefaultsNamedAsPlaceholdersAreReadOnASecondConnection) {
    PulseAudioSystem::Options placeholders = options();
    placeholders.placeholderDefaults = true;
    PulseAudioSystem sys(placeholders);
    ASSERT_TRUE(sys.isConnected());
    const AudioObjectId first = deviceWithUID(sys, server_->defaultSinkName());
    ASSERT_NE(first, kAudioObjectUnknown);
    EXPECT_EQ(readProperty<uint32_t>(sys, kAudioObjectSystem, {kPropDefaultOutput}), first);

    const std::string nextName = server_->defaultSinkName() == PrivatePulseServer::kUsbSink
                                     ? PrivatePulseServer::kDriverSink
                                     : PrivatePulseServer::kUsbSink;
    const AudioObjectId next = deviceWithUID(sys, nextName);
    server_->pactl({"set-default-sink", nextName});
    EXPECT_TRUE(runUntil(
        [&] {
            return readProperty<uint32_t>(sys, kAudioObjectSystem, {kPropDefaultOutput}) == next;
        },
        3.0));
    auto ourClients = [&] {
        const std::string clients = server_->pactl({"list", "clients"});
        const std::string ours = "application.name = \"" + placeholders.clientName + "\"";
        size_t count = 0;
        for (size_t at = clients.find(ours); at != std::string::npos;
             at = clients.find(ours, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_TRUE(runUntil([&] { return ourClients() == 1; }, 3.0)) << ourClients();
}

TEST_F(PulseAudioTest, PlaybackStreamsAreProcessObjectsWithTheirPropertiesAndVolume) {
    PulseAudioSystem sys(options());
    ASSERT_TRUE(sys.isConnected());
    Counter listChanges;
    ListenerId listId;
    sys.addPropertyListener(kAudioObjectSystem, {kPropProcessList}, listChanges.listener(), listId);
    const std::vector<float> quiet(48000 * 2 * 20, 0.01f);  // long enough to outlast the test
    auto player = server_->play(PrivatePulseServer::kUsbSink, quiet, 48000, 2, 50,
                                {{"application.id", "org.example.Player"},
                                 {"application.name", "Example Player"},
                                 {"media.role", "music"}});
    AudioObjectId process = kAudioObjectUnknown;
    ASSERT_TRUE(runUntil(
        [&] {
            for (AudioObjectId id :
                 readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropProcessList})
                     .value_or(ObjectList{})) {
                if (readProperty<std::string>(sys, id, {kPropProcessAppID}) ==
                    "org.example.Player") {
                    process = id;
                }
            }
            return process != kAudioObjectUnknown;
        },
        5.0));
    // The list reads new as soon as the server says so; its listeners hear of it through the
    // main queue.
    EXPECT_TRUE(runUntil([&] { return listChanges.count() >= 1; }, 5.0));
    EXPECT_EQ(readProperty<std::string>(sys, process, {kPropProcessAppName}), "Example Player");
    EXPECT_EQ(readProperty<std::string>(sys, process, {kPropProcessRole}), "music");
    EXPECT_EQ(readProperty<std::string>(sys, process, {kPropProcessBinary}), "pacat");
    EXPECT_GT(readProperty<uint32_t>(sys, process, {kPropProcessPID}).value_or(0), 0u);
    EXPECT_EQ(readProperty<uint32_t>(sys, process, {kPropProcessIsRunningOutput}), 1u);

    // A linear half is -6 dB on the server, and the server's own report comes back the same.
    ASSERT_EQ(sys.setProperty(process, {kPropProcessVolume}, 0.5f), kAudioNoError);
    EXPECT_NEAR(*readProperty<float>(sys, process, {kPropProcessVolume}), 0.5f, 1e-3);
    const uint32_t index = *readProperty<uint32_t>(sys, process, {kPropProcessServerIndex});
    const std::string listing = server_->pactl({"list", "sink-inputs"});
    const std::string marker = "Sink Input #" + std::to_string(index);
    const size_t at = listing.find(marker);
    ASSERT_NE(at, std::string::npos) << listing;
    EXPECT_NE(listing.find("-6.02 dB", at), std::string::npos) << listing.substr(at, 600);
    EXPECT_NE(listing.find("Mute: no", at), std::string::npos);

    player.reset();  // the stream ends
    EXPECT_TRUE(runUntil([&] { return !sys.hasProperty(process, {kPropProcessPID}); }, 5.0));
    sys.removePropertyListener(listId);
}

TEST_F(PulseAudioTest, TheDriverIsTheSinkNamedByTheDriverName) {
    PulseAudioSystem::Options opts = options();
    opts.driverName = PrivatePulseServer::kBluetoothSink;
    PulseAudioSystem sys(opts);
    const AudioObjectId bluetooth = deviceWithUID(sys, PrivatePulseServer::kBluetoothSink);
    const AudioObjectId ondrel = deviceWithUID(sys, PrivatePulseServer::kDriverSink);
    EXPECT_EQ(readProperty<ObjectList>(sys, bluetooth, {kPropStreams, kScopeInput})->size(), 1u);
    EXPECT_EQ(readProperty<std::string>(sys, bluetooth, {kPropName}),
              PrivatePulseServer::kBluetoothSink);
    EXPECT_EQ(readProperty<ObjectList>(sys, ondrel, {kPropStreams, kScopeInput})->size(), 0u);
}

TEST_F(PulseAudioTest, PlayedToneComesBackAtItsPitchAfterRateConversion) {
    PulseAudioSystem sys(options());
    const AudioObjectId usb = deviceWithUID(sys, PrivatePulseServer::kUsbSink);
    ASSERT_EQ(readProperty<double>(sys, usb, {kPropNominalRate}), 44100.0);
    // Another client listens to what the 44.1 kHz sink plays, converted to 48 kHz.
    auto recorder =
        server_->record(std::string(PrivatePulseServer::kUsbSink) + ".monitor", 48000, 1);
    IOLog log;
    log.toneHz = 1000;
    log.rateHz = 44100;
    IOProcId proc;
    ASSERT_EQ(sys.createIOProc(usb, &IOLog::proc, &log, proc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(usb, proc), kAudioNoError);
    std::vector<float> heard;
    EXPECT_TRUE(runUntil(
        [&] {
            if (recorder->framesSoFar() < 48000) return false;
            heard = recorder->stop();
            if (bestToneWindow(heard, 4800, 1000, 48000).ratio > 0.95) return true;
            recorder =
                server_->record(std::string(PrivatePulseServer::kUsbSink) + ".monitor", 48000, 1);
            return false;
        },
        10.0));
    ASSERT_EQ(sys.stopIOProc(usb, proc), kAudioNoError);
    // The loop that serves the streams has real time where the process may give it: at the
    // default policy a busy machine wakes it late and the outputs run dry.
    if (processMayUseRealtime()) {
        EXPECT_EQ(log.policy.load(), SCHED_RR);
    }
    const ToneFound tone = bestToneWindow(heard, 4800, 1000, 48000);
    EXPECT_GT(tone.ratio, 0.95);
    EXPECT_NEAR(tone.peak, 0.5, 0.05);
    // A tone rendered at the wrong rate would sit at 1000 × 48000 / 44100 Hz.
    EXPECT_LT(bestToneWindow(heard, 4800, 1000 * 48000.0 / 44100, 48000).ratio, 0.2);
    sys.destroyIOProc(usb, proc);
}

TEST_F(PulseAudioTest, LongRequestsAreCutIntoBlocksEachWithItsOwnTimes) {
    // Without the warming recorders the monitor hands over whole quarter-second chunks.
    server_.reset();
    PrivatePulseServer::Options cold;
    cold.warmSinks = false;
    server_ = std::make_unique<PrivatePulseServer>(cold);
    PulseAudioSystem::Options opts = options();
    // A stream starts with silence up to its fill; the pump's passes, 0.3 s apart, then ask
    // for that much at a time.
    opts.playbackLatencySec = 0.5;
    opts.periodSec = 0.3;
    opts.recordFragmentSec = 0.25;  // record chunks of a quarter second
    PulseAudioSystem sys(opts);
    struct Row {
        const char* sink;
        double rateHz;
    };
    for (const Row& row : {Row{PrivatePulseServer::kUsbSink, 44100},        // output
                           Row{PrivatePulseServer::kDriverSink, 48000}}) {  // input
        SCOPED_TRACE(row.sink);
        const AudioObjectId dev = deviceWithUID(sys, row.sink);
        IOLog log;
        IOProcId proc;
        ASSERT_EQ(sys.createIOProc(dev, &IOLog::proc, &log, proc), kAudioNoError);
        ASSERT_EQ(sys.startIOProc(dev, proc), kAudioNoError);
        ASSERT_TRUE(runUntil([&] { return log.blocks() > 16; }, 10.0));
        ASSERT_EQ(sys.stopIOProc(dev, proc), kAudioNoError);
        size_t split = 0;
        for (size_t i = 0; i < log.blocks(); ++i) {
            const IOLog::Block& b = log.log[i];
            ASSERT_LE(b.frames, 4096u);
            if (i == 0) continue;
            const IOLog::Block& a = log.log[i - 1];
            ASSERT_EQ(b.time.sampleTime, a.time.sampleTime + a.frames);
            if (b.now.hostTime != a.now.hostTime) continue;  // another callback
            if (!(a.time.flags & b.time.flags & kTimeStampHostTimeValid)) continue;
            ++split;
            // At the rate the server's reports show, within 0.1 % of the nominal one.
            const double blockSec = a.frames / row.rateHz;
            EXPECT_NEAR(
                (static_cast<double>(b.time.hostTime) - static_cast<double>(a.time.hostTime)) *
                    1e-9,
                blockSec, blockSec * 1e-3 + 1e-6);
            // Within a few seconds of the moment of the call, whichever side.
            EXPECT_LT(std::fabs((static_cast<double>(b.time.hostTime) -
                                 static_cast<double>(b.now.hostTime)) *
                                1e-9),
                      3.0);
        }
        EXPECT_GT(split, 3u) << "no request was cut into several timed blocks";
        sys.destroyIOProc(dev, proc);
    }
}

TEST_F(PulseAudioTest, StreamsCarryTheSinksOwnSamplesAndInputsAreReadAFragmentAtATime) {
    // The warming recorders make the capture sink hand over 10 ms chunks; the input gathers
    // them to a fragment of 50 ms before its proc is called.
    PulseAudioSystem::Options opts = options();
    opts.recordFragmentSec = 0.05;
    PulseAudioSystem sys(opts);
    const AudioObjectId usb = deviceWithUID(sys, PrivatePulseServer::kUsbSink);
    const AudioObjectId driver = deviceWithUID(sys, PrivatePulseServer::kDriverSink);
    IOLog output, input;
    output.toneHz = 1000;
    output.rateHz = 44100;
    IOProcId outputProc, inputProc;
    ASSERT_EQ(sys.createIOProc(usb, &IOLog::proc, &output, outputProc), kAudioNoError);
    ASSERT_EQ(sys.createIOProc(driver, &IOLog::proc, &input, inputProc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(usb, outputProc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(driver, inputProc), kAudioNoError);
    ASSERT_TRUE(runUntil([&] { return input.samples() > 48000 && output.blocks() > 10; }, 10.0));
    // The sinks run at 16 bits: the output stream is written in them, not in floats the server
    // would convert.
    const std::string streams = server_->pactl({"list", "sink-inputs"});
    EXPECT_NE(streams.find("s16le 2ch 44100Hz"), std::string::npos) << streams;
    EXPECT_EQ(streams.find("float32le"), std::string::npos) << streams;
    sys.stopIOProc(driver, inputProc);
    sys.stopIOProc(usb, outputProc);

    // One call of the input proc: its blocks share the moment they were handed over at.
    std::vector<uint32_t> callFrames;
    for (size_t i = 0; i < input.blocks(); ++i) {
        const IOLog::Block& b = input.log[i];
        if (i == 0 || b.now.hostTime != input.log[i - 1].now.hostTime) callFrames.push_back(0);
        callFrames.back() += b.frames;
    }
    // Gathered to about a fragment each (the first call may hold what waited for the stream's
    // first timing), not called once per 10 ms chunk.
    ASSERT_GT(callFrames.size(), 5u);
    for (size_t i = 1; i < callFrames.size(); ++i) {
        EXPECT_GE(callFrames[i], 1200u) << i;
        EXPECT_LE(callFrames[i], 4800u) << i;
    }
    sys.destroyIOProc(driver, inputProc);
    sys.destroyIOProc(usb, outputProc);
}

TEST_F(PulseAudioTest, EveryOutputIsServedInOnePassOnceAPeriod) {
    // With an input running its deliveries drive the passes; without one a timer does.
    for (const bool withInput : {true, false}) {
        SCOPED_TRACE(withInput ? "after the input's deliveries" : "from the timer");
        PulseAudioSystem::Options opts = options();
        opts.playbackLatencySec = 0.06;
        opts.periodSec = 0.03;
        opts.recordFragmentSec = 0.03;  // the input delivers once a period
        PulseAudioSystem sys(opts);
        const AudioObjectId driver = deviceWithUID(sys, PrivatePulseServer::kDriverSink);
        const std::vector<AudioObjectId> sinks{
            deviceWithUID(sys, PrivatePulseServer::kUsbSink),
            deviceWithUID(sys, PrivatePulseServer::kBluetoothSink)};
        IOLog input;
        std::vector<std::unique_ptr<IOLog>> outputs;
        std::vector<std::pair<AudioObjectId, IOProcId>> procs;
        if (withInput) {
            IOProcId proc;
            ASSERT_EQ(sys.createIOProc(driver, &IOLog::proc, &input, proc), kAudioNoError);
            procs.emplace_back(driver, proc);
        }
        for (AudioObjectId sink : sinks) {
            outputs.push_back(std::make_unique<IOLog>());
            IOProcId proc;
            ASSERT_EQ(sys.createIOProc(sink, &IOLog::proc, outputs.back().get(), proc),
                      kAudioNoError);
            procs.emplace_back(sink, proc);
        }
        for (const auto& [device, proc] : procs) {
            ASSERT_EQ(sys.startIOProc(device, proc), kAudioNoError);
        }
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_TRUE(runUntil([&] { return outputs[0]->blocks() > 120; }, 20.0));
        for (const auto& [device, proc] : procs) sys.stopIOProc(device, proc);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

        // The passes: the moments the outputs were called at (one per pass, several blocks
        // at most when a pass has much to write).
        std::vector<std::vector<uint64_t>> passes(outputs.size());
        for (size_t o = 0; o < outputs.size(); ++o) {
            for (size_t i = 0; i < outputs[o]->blocks(); ++i) {
                const IOLog::Block& b = outputs[o]->log[i];
                ASSERT_TRUE(b.time.flags & kTimeStampHostTimeValid);
                if (passes[o].empty() || passes[o].back() != b.now.hostTime) {
                    passes[o].push_back(b.now.hostTime);
                }
            }
        }
        // Both outputs are served in the same passes (once each stream's first blocks, written
        // as it started, are behind)...
        ASSERT_FALSE(passes[0].empty() || passes[1].empty());
        const uint64_t settled = std::max(passes[0].front(), passes[1].front()) + 500'000'000;
        size_t shared = 0, later = 0;
        for (uint64_t at : passes[1]) {
            if (at < settled) continue;
            later += 1;
            shared += std::binary_search(passes[0].begin(), passes[0].end(), at) ? 1 : 0;
        }
        ASSERT_GT(later, 20u);
        EXPECT_GT(static_cast<double>(shared), 0.95 * static_cast<double>(later));
        // ...about once a period, not once per fragment the server asks for.
        const double passesPerSec = static_cast<double>(passes[0].size()) / seconds;
        EXPECT_LT(passesPerSec, 1.5 / opts.periodSec);
        EXPECT_GT(passesPerSec, 0.5 / opts.periodSec);
        if (withInput) {
            EXPECT_GT(input.blocks(), 0u);
        }
        for (const auto& [device, proc] : procs) sys.destroyIOProc(device, proc);
    }
}

// An output proc that hands back fewer frames than asked while more than 30 ms is queued (as
// the engine does while it waits for a late capture block): every third call none, the next
// half. A 1 kHz tone whose phase moves only with the frames it renders.
struct StutteringTone {
    static constexpr size_t kMaxCalls = 20000;
    std::vector<AudioTimeStamp> times = std::vector<AudioTimeStamp>(kMaxCalls);
    std::vector<uint64_t> calledAt = std::vector<uint64_t>(kMaxCalls);
    std::vector<uint32_t> rendered = std::vector<uint32_t>(kMaxCalls);
    std::vector<uint32_t> asked = std::vector<uint32_t>(kMaxCalls);
    std::atomic<size_t> calls{0};
    double phase = 0;

    static int32_t proc(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*,
                        const AudioTimeStamp*, AudioBufferList* output,
                        const AudioTimeStamp* outputTime, void* client) {
        auto* self = static_cast<StutteringTone*>(client);
        const size_t call = self->calls.load(std::memory_order_relaxed);
        if (!output || output->count == 0 || call >= kMaxCalls) return 0;
        AudioBuffer& buffer = output->buffers[0];
        const uint32_t asked = buffer.byteSize / (4 * buffer.channels);
        const uint64_t now = hostTicks();
        uint32_t frames = asked;
        const bool ample = outputTime && outputTime->hostTime > now + 30'000'000;
        if (ample && (outputTime->flags & kTimeStampFewerFramesAllowed)) {
            frames = call % 3 == 1 ? 0 : call % 3 == 2 ? asked / 2 : asked;
        }
        auto* data = static_cast<float*>(buffer.data);
        for (uint32_t f = 0; f < frames; ++f) {
            const auto v = static_cast<float>(0.5 * std::sin(self->phase));
            self->phase += 2 * M_PI * 1000 / 48000.0;
            for (uint32_t c = 0; c < buffer.channels; ++c) data[f * buffer.channels + c] = v;
        }
        buffer.byteSize = frames * buffer.channels * 4;
        self->times[call] = outputTime ? *outputTime : AudioTimeStamp{};
        self->calledAt[call] = now;
        self->rendered[call] = frames;
        self->asked[call] = asked;
        self->calls.store(call + 1, std::memory_order_release);
        return 0;
    }
};

TEST_F(PulseAudioTest, AnOutputThatTakesFewerFramesIsAskedSoonForTheRest) {
    PulseAudioSystem::Options opts = options();
    opts.playbackLatencySec = 0.065;
    PulseAudioSystem sys(opts);
    const AudioObjectId sink = deviceWithUID(sys, PrivatePulseServer::kBluetoothSink);
    const SinkTap tapped = tapSink(sys, PrivatePulseServer::kBluetoothSink, "ear", true);
    const AudioObjectId earId = tapped.device;
    ASSERT_NE(earId, kAudioObjectUnknown);
    IOLog ear(20000, 48000 * 10);
    IOProcId earProc, toneProc;
    ASSERT_EQ(sys.createIOProc(earId, &IOLog::proc, &ear, earProc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(earId, earProc), kAudioNoError);
    StutteringTone tone;
    ASSERT_EQ(sys.createIOProc(sink, &StutteringTone::proc, &tone, toneProc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(sink, toneProc), kAudioNoError);
    ASSERT_TRUE(runUntil([&] { return ear.samples() > 48000 * 3; }, 15.0));
    sys.stopIOProc(earId, earProc);
    sys.stopIOProc(sink, toneProc);

    // Each call starts where the frames handed back so far end; one that took fewer is asked
    // for the rest within a fraction of a period, not at the next pass.
    const size_t calls = tone.calls.load();
    ASSERT_GT(calls, 50u);
    std::vector<double> askedAgainMs;
    for (size_t i = 1; i < calls; ++i) {
        const AudioTimeStamp& before = tone.times[i - 1];
        if (!(before.flags & kTimeStampFewerFramesAllowed)) continue;
        ASSERT_EQ(tone.times[i].sampleTime, before.sampleTime + tone.rendered[i - 1]) << i;
        if (tone.rendered[i - 1] < tone.asked[i - 1]) {
            askedAgainMs.push_back(double(tone.calledAt[i] - tone.calledAt[i - 1]) * 1e-6);
        }
    }
    ASSERT_GT(askedAgainMs.size(), 5u);
    std::nth_element(askedAgainMs.begin(), askedAgainMs.begin() + askedAgainMs.size() / 2,
                     askedAgainMs.end());
    EXPECT_LT(askedAgainMs[askedAgainMs.size() / 2], 15.0) << "the pump's period is 40 ms";
    // What was handed back is played: the tone is heard.
    EXPECT_GT(bestToneWindow(ear.monoSamples(), 4800, 1000, 48000).ratio, 0.9);
    sys.destroyIOProc(sink, toneProc);
    sys.destroyIOProc(earId, earProc);
    sys.destroyAggregateDevice(earId);
    sys.destroyProcessTap(tapped.tap);
}

TEST_F(PulseAudioTest, TapFollowsVolumeChangesWhileItRuns) {
    PulseAudioSystem sys(options());
    const SinkTap tapped = tapSink(sys, PrivatePulseServer::kDriverSink, "capture", false);
    const AudioObjectId aggregateId = tapped.device;
    ASSERT_NE(aggregateId, kAudioObjectUnknown);
    IOLog log(20000, 48000 * 30);
    IOProcId proc;
    ASSERT_EQ(sys.createIOProc(aggregateId, &IOLog::proc, &log, proc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(aggregateId, proc), kAudioNoError);
    std::vector<float> tone(48000 * 8 * 2);
    for (size_t f = 0; f < tone.size() / 2; ++f) {
        tone[2 * f] = tone[2 * f + 1] =
            static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * f / 48000.0));
    }
    auto player = server_->play(PrivatePulseServer::kDriverSink, tone, 48000, 2);
    ASSERT_TRUE(runUntil(
        [&] { return bestToneWindow(log.monoSamples(), 4800, 1000, 48000).ratio > 0.9; }, 6.0));
    server_->pactl({"set-sink-volume", PrivatePulseServer::kDriverSink, "30%"});
    const size_t changedAt = log.samples();
    // Half a second later the tap hears the tone as loud as before.
    ASSERT_TRUE(runUntil([&] { return log.samples() > changedAt + 48000; }, 5.0));
    const auto samples = log.monoSamples();
    const std::vector<float> after(samples.begin() + static_cast<long>(changedAt + 24000),
                                   samples.end());
    const ToneFound heard = bestToneWindow(after, 4800, 1000, 48000);
    EXPECT_GT(heard.ratio, 0.9);
    EXPECT_NEAR(heard.peak, 0.5, 0.05);
    sys.stopIOProc(aggregateId, proc);
    sys.destroyAggregateDevice(aggregateId);
    sys.destroyProcessTap(tapped.tap);
}

// The frames an output proc has been asked for so far.
size_t framesPlayed(const IOLog& log) {
    size_t frames = 0;
    for (size_t i = 0, n = log.blocks(); i < n; ++i) frames += log.log[i].frames;
    return frames;
}

TEST_F(PulseAudioTest, AnIOProcStopsWhenItsSinkGoesAway) {
    PulseAudioSystem sys(options());
    const uint32_t module = server_->loadNullSink({"short_lived", "Short Lived", 48000, 2, {}});
    ASSERT_TRUE(runUntil([&] { return deviceWithUID(sys, "short_lived") != 0; }, 3.0));
    const AudioObjectId dev = deviceWithUID(sys, "short_lived");
    IOLog log;
    IOProcId proc;
    ASSERT_EQ(sys.createIOProc(dev, &IOLog::proc, &log, proc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(dev, proc), kAudioNoError);
    // A proc on a sink that stays measures how much sound the server moves meanwhile.
    const AudioObjectId stays = deviceWithUID(sys, PrivatePulseServer::kBluetoothSink);
    IOLog witness;
    IOProcId witnessProc;
    ASSERT_EQ(sys.createIOProc(stays, &IOLog::proc, &witness, witnessProc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(stays, witnessProc), kAudioNoError);
    ASSERT_TRUE(runUntil([&] { return log.blocks() > 0 && witness.blocks() > 0; }, 5.0));

    server_->unloadModule(module);
    ASSERT_TRUE(runUntil([&] { return deviceWithUID(sys, "short_lived") == 0; }, 3.0));
    // Blocks already on their way may land during the first 50 ms; none after, through
    // 300 ms more of sound on the other sink.
    const size_t gone = framesPlayed(witness);
    ASSERT_TRUE(runUntil([&] { return framesPlayed(witness) >= gone + 2400; }, 5.0));
    const size_t blocks = log.blocks();
    ASSERT_TRUE(runUntil([&] { return framesPlayed(witness) >= gone + 2400 + 14400; }, 5.0));
    EXPECT_EQ(log.blocks(), blocks) << "the stream did not move to another sink";
    EXPECT_EQ(sys.startIOProc(dev, proc), kAudioErrorDeviceUnavailable);
    EXPECT_EQ(sys.destroyIOProc(dev, proc), kAudioNoError);
    sys.destroyIOProc(stays, witnessProc);
}

TEST_F(PulseAudioTest, LosesTheServerAndFindsItAgain) {
    PulseAudioSystem sys(options());
    ASSERT_EQ(deviceCount(sys), 3u);
    Counter listChanges;
    ListenerId listener;
    sys.addPropertyListener(kAudioObjectSystem, {kPropDevices}, listChanges.listener(), listener);
    server_->restart();
    // Gone, then back within the reconnect interval.
    EXPECT_TRUE(runUntil([&] { return listChanges.count() > 0; }, 5.0));
    ASSERT_TRUE(runUntil([&] { return sys.isConnected() && deviceCount(sys) == 3; }, 5.0));
    const AudioObjectId usb = deviceWithUID(sys, PrivatePulseServer::kUsbSink);
    IOLog log;
    IOProcId proc;
    ASSERT_EQ(sys.createIOProc(usb, &IOLog::proc, &log, proc), kAudioNoError);
    ASSERT_EQ(sys.startIOProc(usb, proc), kAudioNoError);
    EXPECT_TRUE(runUntil([&] { return log.blocks() > 0; }, 5.0));
    sys.destroyIOProc(usb, proc);
    sys.removePropertyListener(listener);
}

// Plays a one-sample click every `period` frames and notes the host time at which each click is
// heard, read from the output time stamp of the block that carries it.
struct Clicker {
    uint32_t periodFrames = 9600;
    uint64_t frame = 0;
    std::vector<uint64_t> heardAt = std::vector<uint64_t>(256);
    std::atomic<size_t> clicks{0};
    double rateHz = 48000;

    static int32_t proc(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*,
                        const AudioTimeStamp*, AudioBufferList* output,
                        const AudioTimeStamp* outputTime, void* client) {
        auto* self = static_cast<Clicker*>(client);
        if (!output || output->count == 0) return 0;
        AudioBuffer& buffer = output->buffers[0];
        const uint32_t channels = std::max<uint32_t>(buffer.channels, 1);
        const uint32_t frames = buffer.byteSize / (4 * channels);
        auto* data = static_cast<float*>(buffer.data);
        const bool timed = outputTime && (outputTime->flags & kTimeStampHostTimeValid);
        for (uint32_t f = 0; f < frames; ++f, ++self->frame) {
            const bool click = self->frame % self->periodFrames == self->periodFrames / 2;
            for (uint32_t c = 0; c < channels; ++c) data[f * channels + c] = click ? 0.9f : 0.0f;
            const size_t at = self->clicks.load(std::memory_order_relaxed);
            if (click && timed && at < self->heardAt.size()) {
                self->heardAt[at] =
                    outputTime->hostTime + static_cast<uint64_t>(f * 1e9 / self->rateHz);
                self->clicks.store(at + 1, std::memory_order_release);
            }
        }
        return 0;
    }
};

// Host times at which the recorded log holds a click (a sample above half scale).
std::vector<uint64_t> clicksHeard(const IOLog& log, double rateHz) {
    std::vector<uint64_t> heard;
    size_t sample = 0;
    for (size_t i = 0; i < log.blocks(); ++i) {
        const IOLog::Block& b = log.log[i];
        for (uint32_t f = 0; f < b.frames && sample < log.samples(); ++f, ++sample) {
            if (log.mono[sample] > 0.45f && (b.time.flags & kTimeStampHostTimeValid)) {
                heard.push_back(b.time.hostTime + static_cast<uint64_t>(f * 1e9 / rateHz));
            }
        }
    }
    return heard;
}

// Plays `clicker` into the driver while recording the driver's monitor, until `clicks` clicks
// were played; how far each recorded click lies from the time its click was stamped to be heard
// (ms, the nearest stamp), in the order they were recorded.
std::vector<double> clicksOffTheirStampsMs(PulseAudioSystem& sys, AudioObjectId driver,
                                           Clicker& clicker, size_t clicks) {
    IOLog recorded;
    IOProcId in, out;
    EXPECT_EQ(sys.createIOProc(driver, &IOLog::proc, &recorded, in), kAudioNoError);
    EXPECT_EQ(sys.createIOProc(driver, &Clicker::proc, &clicker, out), kAudioNoError);
    {  // the clicker only plays
        const PropertyAddress usage{kPropStreamUsage, kScopeInput};
        const PropertyValue qualifier{StreamUsage{out, {}}};
        auto current = readProperty<StreamUsage>(sys, driver, usage, &qualifier);
        EXPECT_TRUE(current);
        if (!current) return {};
        for (uint32_t& on : current->streamIsOn) on = 0;
        EXPECT_EQ(sys.setProperty(driver, usage, PropertyValue{*current}), kAudioNoError);
    }
    EXPECT_EQ(sys.startIOProc(driver, in), kAudioNoError);
    EXPECT_EQ(sys.startIOProc(driver, out), kAudioNoError);
    EXPECT_TRUE(runUntil([&] { return clicker.clicks.load() >= clicks; }, 30.0));
    EXPECT_EQ(sys.stopIOProc(driver, out), kAudioNoError);
    EXPECT_EQ(sys.stopIOProc(driver, in), kAudioNoError);
    const std::vector<uint64_t> heard = clicksHeard(recorded, 48000);
    const size_t played = clicker.clicks.load();
    std::vector<double> offsetsMs;
    for (uint64_t h : heard) {
        double best = 1e9;
        for (size_t i = 0; i < played; ++i) {
            const double d =
                (static_cast<double>(h) - static_cast<double>(clicker.heardAt[i])) * 1e-6;
            if (std::fabs(d) < std::fabs(best)) best = d;
        }
        offsetsMs.push_back(best);
    }
    sys.destroyIOProc(driver, in);
    sys.destroyIOProc(driver, out);
    return offsetsMs;
}

TEST_F(PulseAudioTest, AClickIsRecordedFromTheMonitorAtTheTimeItWasStampedToBeHeard) {
    PulseAudioSystem::Options opts = options();
    opts.playbackLatencySec = 0.05;  // as the engine's outputs
    PulseAudioSystem sys(opts);
    const AudioObjectId driver = deviceWithUID(sys, PrivatePulseServer::kDriverSink);
    Clicker clicker;
    const std::vector<double> offsetsMs = clicksOffTheirStampsMs(sys, driver, clicker, 60);
    ASSERT_GE(offsetsMs.size(), 40u) << "most clicks were recorded";
    // A click written just before an underrun is heard late, as the server really played it;
    // every other one is heard when its stamp said, on the monitor's stamps.
    std::vector<double> sizes;
    for (double offset : offsetsMs) sizes.push_back(std::fabs(offset));
    std::sort(sizes.begin(), sizes.end());
    std::printf("clicks heard off their stamps: median %.3f ms, 80%% within %.3f ms, worst %.1f\n",
                sizes[sizes.size() / 2], sizes[sizes.size() * 4 / 5], sizes.back());
    EXPECT_LT(sizes[sizes.size() / 2], 0.5);
    EXPECT_LT(sizes[sizes.size() * 4 / 5], 1.0);
}

// The first frames an output is given are stamped as truly as the later ones: an output opened
// while others play (a speaker that came back) is placed by its first stamps, and stamps
// guessed before the server reported on the new stream put it up to a millisecond off.
TEST_F(PulseAudioTest, AnOutputsFirstFramesAreHeardWhenTheirStampsSay) {
    PulseAudioSystem::Options opts = options();
    opts.playbackLatencySec = 0.05;
    PulseAudioSystem sys(opts);
    const AudioObjectId driver = deviceWithUID(sys, PrivatePulseServer::kDriverSink);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Clicker clicker;
        clicker.periodFrames = 960;  // the first click 10 ms into the first block given
        const std::vector<double> offsetsMs = clicksOffTheirStampsMs(sys, driver, clicker, 150);
        ASSERT_GE(offsetsMs.size(), 100u) << "most clicks were recorded";
        std::vector<double> later(offsetsMs.begin() + 50, offsetsMs.end());
        std::sort(later.begin(), later.end());
        const double usual = later[later.size() / 2];
        std::printf("first click %.3f ms off its stamp, later ones %.3f ms\n", offsetsMs.front(),
                    usual);
        EXPECT_NEAR(offsetsMs.front(), usual, 0.2);
    }
}

TEST(PulseAudioSystemWithoutServer, StartsEmptyAndSaysSo) {
    PulseAudioSystem::Options options;
    options.serverAddress = "unix:/tmp/no-such-ondrel-server/native";
    const auto begin = std::chrono::steady_clock::now();
    PulseAudioSystem sys(options);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_FALSE(sys.isConnected());
    EXPECT_EQ(deviceCount(sys), 0u);
    EXPECT_EQ(readProperty<uint32_t>(sys, kAudioObjectSystem, {kPropDefaultOutput}), 0u);
}

}  // namespace
}  // namespace ondrel::testkit
