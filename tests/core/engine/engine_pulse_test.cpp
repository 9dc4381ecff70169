// The whole road on a private PulseAudio daemon: another client plays into the capture driver,
// the engine captures it and plays it on three null sinks at once, and the sinks' monitors are
// recorded and checked for content, timing and every per-slot control.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "core/engine/audio_devices.h"
#include "core/engine/device_monitor.h"
#include "core/engine/multi_output_engine.h"
#include "core/engine/system_output.h"
#include "engine_eq_presets.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"

namespace ondrel::testkit {
namespace {

constexpr const char* kDriver = "Ondrel";
constexpr const char* kSinkA = "out_a";  // 44.1 kHz
constexpr const char* kSinkB = "out_b";
constexpr const char* kSinkC = "out_c";

bool runUntil(const std::function<bool()>& done, double timeoutSec) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSec);
    for (;;) {
        threadDispatcher().drainMainQueue();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void pause(double seconds) {
    runUntil([] { return false; }, seconds);
}

// Records a sink's monitor through a tap of our own audio layer, so that every block carries
// the host time of its first frame: the three sinks' recordings share one clock.
class TapRecorder {
  public:
    TapRecorder(AudioSystem& system, const std::string& sink) : system_(system) {
        const std::string uuid = "TEST-TAP-" + sink;
        TapDescription tap;
        tap.name = "test recorder";
        tap.uuid = uuid;
        tap.deviceUID = sink;
        EXPECT_EQ(system.createProcessTap(tap, tap_), kAudioNoError);
        AggregateDescription aggregate;
        aggregate.name = "test recorder";
        aggregate.uid = "test.recorder." + sink;
        aggregate.taps = {{uuid, false}};
        aggregate.clockDeviceUID = sink;
        EXPECT_EQ(system.createAggregateDevice(aggregate, device_), kAudioNoError);
        rateHz = readProperty<double>(system, device_, {kPropNominalRate}).value_or(48000);
        EXPECT_EQ(system.createIOProc(device_, &TapRecorder::proc, this, proc_), kAudioNoError);
        EXPECT_EQ(system.startIOProc(device_, proc_), kAudioNoError);
    }
    ~TapRecorder() {
        system_.stopIOProc(device_, proc_);
        system_.destroyIOProc(device_, proc_);
        system_.destroyAggregateDevice(device_);
        system_.destroyProcessTap(tap_);
    }

    // Host seconds at which each click began: the first sample above `threshold` after 100 ms
    // below it (the resampler's pre-ringing stays well under it).
    std::vector<double> onsets(double threshold) const {
        const size_t n = count.load(std::memory_order_acquire);
        const size_t blocks = blockCount.load(std::memory_order_acquire);
        std::vector<double> result;
        const auto quietRun = static_cast<size_t>(rateHz * 0.1);
        size_t quiet = 0;
        size_t block = 0;
        for (size_t i = 0; i < n; ++i) {
            const float v = std::fabs(left[i]);
            if (v > threshold && quiet >= quietRun) {
                while (block + 1 < blocks && blockStart[block + 1] <= i) ++block;
                const double at = static_cast<double>(blockHostTicks[block]) * 1e-9 +
                                  static_cast<double>(i - blockStart[block]) / rateHz;
                result.push_back(at);
            }
            quiet = v < threshold ? quiet + 1 : 0;
        }
        return result;
    }
    // Where the clicks came and how much of the recording's span its frames cover, so that a
    // loss in the recorder shows apart from one upstream.
    std::string describe(const std::vector<double>& at) const {
        const size_t blocks = blockCount.load(std::memory_order_acquire);
        const size_t n = count.load(std::memory_order_acquire);
        std::string text = "onsets";
        for (double t : at) text += " " + std::to_string(t - (at.empty() ? 0 : at[0]));
        if (blocks > 0) {
            const double span =
                static_cast<double>(blockHostTicks[blocks - 1] - blockHostTicks[0]) * 1e-9 +
                static_cast<double>(n - blockStart[blocks - 1]) / rateHz;
            text += "; " + std::to_string(static_cast<double>(n) / rateHz) + " s of frames over " +
                    std::to_string(span) + " s";
        }
        // A coarse envelope: one mark per 25 ms.
        text += "\n  ";
        const auto step = static_cast<size_t>(rateHz * 0.025);
        for (size_t i = 0; i + step <= n; i += step) {
            float peak = 0;
            for (size_t k = i; k < i + step; ++k) peak = std::max(peak, std::fabs(left[k]));
            text += peak < 1e-4f ? '_' : peak < 0.01f ? '.' : peak < 0.05f ? 'o' : '#';
        }
        return text;
    }
    std::vector<float> samples() const {
        return {left.begin(), left.begin() + static_cast<long>(count.load())};
    }

    static constexpr size_t kMaxFrames = 48000 * 30;
    static constexpr size_t kMaxBlocks = 40000;
    double rateHz = 48000;
    std::vector<float> left = std::vector<float>(kMaxFrames);
    std::vector<size_t> blockStart = std::vector<size_t>(kMaxBlocks);
    std::vector<uint64_t> blockHostTicks = std::vector<uint64_t>(kMaxBlocks);
    std::atomic<size_t> count{0};
    std::atomic<size_t> blockCount{0};

  private:
    static int32_t proc(AudioObjectId, const AudioTimeStamp*, const AudioBufferList* input,
                        const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*,
                        void* client) {
        auto* self = static_cast<TapRecorder*>(client);
        if (!input || input->count == 0 || !inputTime) return 0;
        const AudioBuffer& buffer = input->buffers[0];
        if (buffer.channels == 0) return 0;
        const uint32_t frames = buffer.byteSize / (4 * buffer.channels);
        size_t at = self->count.load(std::memory_order_relaxed);
        const size_t block = self->blockCount.load(std::memory_order_relaxed);
        if (block >= kMaxBlocks || at + frames > kMaxFrames) return 0;
        self->blockStart[block] = at;
        self->blockHostTicks[block] = inputTime->hostTime;
        const auto* data = static_cast<const float*>(buffer.data);
        for (uint32_t f = 0; f < frames; ++f) self->left[at++] = data[f * buffer.channels];
        self->count.store(at, std::memory_order_release);
        self->blockCount.store(block + 1, std::memory_order_release);
        return 0;
    }

    AudioSystem& system_;
    AudioObjectId tap_ = kAudioObjectUnknown;
    AudioObjectId device_ = kAudioObjectUnknown;
    IOProcId proc_ = kNoIOProc;
};

// The amplitude of a tone at `hz` in one channel of an interleaved stereo recording.
double toneAmplitude(const std::vector<float>& stereo, int channel, size_t firstFrame,
                     size_t frames, double hz, double rateHz) {
    const double w = 2 * M_PI * hz / rateHz;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t f = firstFrame; f < firstFrame + frames && 2 * f + 1 < stereo.size(); ++f) {
        const double s0 = stereo[2 * f + static_cast<size_t>(channel)] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
}

struct Levels {
    double left1k = 0;    // the left channel at 1 kHz
    double right500 = 0;  // the right channel at 500 Hz
    double left500 = 0;
    double right1k = 0;
};

class ScopedCaptureKind {
  public:
    explicit ScopedCaptureKind(const char* kind) { ::setenv("ONDREL_CAPTURE", kind, 1); }
    ~ScopedCaptureKind() { ::unsetenv("ONDREL_CAPTURE"); }
};

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class EnginePulseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("no pulseaudio here");
        threadDispatcher();  // this thread serves the main queue
        PrivatePulseServer::Options options;
        options.sinks = {
            PrivatePulseServer::driverSink(),
            {"speakers", "Speakers", 48000, 2, {{"device.class", "sound"}}},
            {kSinkA, "Out A", 44100, 2, {{"device.class", "sound"}, {"device.bus", "usb"}}},
            {kSinkB, "Out B", 48000, 2, {{"device.class", "sound"}}},
            {kSinkC, "Out C", 48000, 2, {{"device.class", "sound"}}},
        };
        options.defaultSink = "speakers";
        server = std::make_unique<PrivatePulseServer>(options);
        PulseAudioSystem::Options audio;
        audio.serverAddress = server->serverAddress();
        audio.playbackLatencySec = 0.1;  // content checks need slack on a busy machine
        system = std::make_unique<PulseAudioSystem>(audio);
        installed = std::make_unique<ScopedAudioSystem>(*system);
    }
    void TearDown() override {
        monitor.reset();
        engine.reset();
        installed.reset();
        system.reset();
        server.reset();
    }

    AudioObjectId idOf(const std::string& uid) {
        const auto device = AudioDevices::find(uid);
        return device ? device->id : kAudioObjectUnknown;
    }

    // Plays `seconds` of stereo into the driver from another client.
    std::unique_ptr<PrivatePulseServer::Player> play(
        double seconds, const std::function<std::pair<float, float>(double t)>& signal) {
        const auto frames = static_cast<size_t>(seconds * 48000);
        std::vector<float> samples(2 * frames);
        for (size_t f = 0; f < frames; ++f) {
            const auto [l, r] = signal(static_cast<double>(f) / 48000);
            samples[2 * f] = l;
            samples[2 * f + 1] = r;
        }
        return server->play(kDriver, samples, 48000, 2);
    }

    // `seconds` of the sink's monitor through another client; the last half second counts.
    Levels measure(const std::string& sink, double rateHz, double seconds = 1.0) {
        auto recorder = server->record(sink + ".monitor", static_cast<uint32_t>(rateHz), 2);
        pause(seconds);
        const std::vector<float> stereo = recorder->stop();
        // Short windows: while the readers steer out a clock step the tone may sit a hertz off
        // for a moment, which a long window would count as a loss of level.
        const auto window = static_cast<size_t>(rateHz * 0.02);
        const size_t frames = stereo.size() / 2;
        const size_t last = static_cast<size_t>(rateHz * 0.5);
        const size_t first = frames > last ? frames - last : 0;
        auto level = [&](int channel, double hz) {
            std::vector<double> each;
            for (size_t at = first; at + window <= frames; at += window) {
                each.push_back(toneAmplitude(stereo, channel, at, window, hz, rateHz));
            }
            return each.empty() ? 0.0 : median(each);
        };
        Levels levels;
        levels.left1k = level(0, 1000);
        levels.right500 = level(1, 500);
        levels.left500 = level(0, 500);
        levels.right1k = level(1, 1000);
        return levels;
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::unique_ptr<PulseAudioSystem> system;
    std::unique_ptr<ScopedAudioSystem> installed;
    std::unique_ptr<MultiOutputEngine> engine;
    std::unique_ptr<DeviceMonitor> monitor;
};

TEST_F(EnginePulseTest, PlaysTheCaptureOnThreeSinksInTimeWithEveryControl) {
    // Sending switches the system's output to the driver.
    const auto previous = SystemOutput::defaultOutput();
    ASSERT_TRUE(previous);
    ASSERT_EQ(*previous, idOf("speakers"));
    ASSERT_TRUE(SystemOutput::setDefaultOutput(idOf(kDriver)));
    ASSERT_TRUE(SystemOutput::setSystemOutput(idOf(kDriver)));
    EXPECT_EQ(server->defaultSinkName(), kDriver);
    const std::vector<std::string> offered = [] {
        std::vector<std::string> uids;
        for (const AudioDevice& d : AudioDevices::outputs()) uids.push_back(d.uid);
        return uids;
    }();
    EXPECT_EQ(offered, (std::vector<std::string>{"speakers", kSinkA, kSinkB, kSinkC}));

    engine = std::make_unique<MultiOutputEngine>();
    std::vector<std::pair<int, bool>> changes;
    engine->onSlotStateChanged = [&changes](int slot, bool open) {
        changes.push_back({slot, open});
    };
    std::vector<int> failed;
    engine->onSlotFailed = [&failed](int slot, int32_t) { failed.push_back(slot); };
    monitor = std::make_unique<DeviceMonitor>();
    monitor->onDeviceListChanged = [this] { engine->handleDeviceListChange(); };
    monitor->start();

    const double delaysMs[3] = {0, 40, 90};
    const char* sinks[3] = {kSinkA, kSinkB, kSinkC};
    for (int slot = 0; slot < 3; ++slot) {
        engine->setOutputDevice(slot, sinks[slot]);
        engine->setDelayMs(slot, delaysMs[slot]);
        engine->setVolume(slot, 1.0);
    }
    const auto began = std::chrono::steady_clock::now();
    engine->start();
    const double startSec =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_LT(startSec, 2.5);
    ASSERT_TRUE(engine->isRunning());
    ASSERT_TRUE(runUntil([&] { return changes.size() == 3; }, 10));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(engine->nominalRates()[0], 44100);
    EXPECT_EQ(engine->nominalRates()[1], 48000);
    std::printf("capture by %s, start took %.3f s\n",
                MultiOutputEngine::rawValue(engine->captureKind()), startSec);

    // ---- timing: a click train, its arrival on every sink on one clock ----
    {
        SCOPED_TRACE("clicks");
        std::vector<std::unique_ptr<TapRecorder>> recorders;
        for (const char* sink : sinks)
            recorders.push_back(std::make_unique<TapRecorder>(*system, sink));
        TapRecorder source(*system, kDriver);
        pause(0.3);
        auto clicks = play(4.0, [](double t) {
            const double inClick = std::fmod(t, 0.5);
            const float v =
                inClick < 0.03 ? static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * inClick)) : 0;
            return std::pair{v, v};
        });
        ASSERT_TRUE(runUntil([&] { return clicks->wait(0); }, 15));
        pause(0.6);
        std::vector<std::vector<double>> onsets;
        for (const auto& recorder : recorders) onsets.push_back(recorder->onsets(0.05));
        // What the driver carried and which streams ran out or over, for a failure's message.
        std::string upstream = "the driver's " + source.describe(source.onsets(0.05)) + "\n";
        for (IOProcId id = 1; id <= 64; ++id) {
            if (system->xruns(id) > 0) {
                upstream += "stream " + std::to_string(id) + " ran out or over " +
                            std::to_string(system->xruns(id)) + " times\n";
            }
        }
        for (int s = 0; s < 3; ++s) {
            EXPECT_GE(onsets[s].size(), 6u)
                << sinks[s] << "'s " << recorders[s]->describe(onsets[s]) << "\n"
                << upstream;
            // The content is the source: a 1 kHz tone inside every click.
            const std::vector<float> x = recorders[s]->samples();
            double best = 0;
            const double rate = recorders[s]->rateHz;
            const auto window = static_cast<size_t>(rate * 0.02);
            for (size_t i = 0; i + window < x.size(); i += window / 2) {
                double energy = 0;
                for (size_t k = i; k < i + window; ++k) energy += x[k] * x[k];
                if (energy < 1e-3 * window) continue;
                std::vector<float> stereo(2 * window);
                for (size_t k = 0; k < window; ++k) stereo[2 * k] = stereo[2 * k + 1] = x[i + k];
                best = std::max(best, toneAmplitude(stereo, 0, 0, window, 1000, rate));
            }
            EXPECT_NEAR(best, 0.5, 0.08) << sinks[s];
        }
        for (int s = 1; s < 3; ++s) {
            std::vector<double> gaps;
            for (double a : onsets[0]) {
                for (double b : onsets[s]) {
                    if (std::fabs(b - a) < 0.25) gaps.push_back(b - a);
                }
            }
            const double expectedMs =
                (delaysMs[s] + AudioDevices::reportedLatencyMs(idOf(sinks[s]))) -
                (delaysMs[0] + AudioDevices::reportedLatencyMs(idOf(sinks[0])));
            const double gapMs = median(gaps) * 1000;
            std::printf("%s arrives %.2f ms after %s (set %.1f ms, %zu clicks)\n", sinks[s], gapMs,
                        sinks[0], expectedMs, gaps.size());
            EXPECT_GE(gaps.size(), 5u);
            // The monitors are recorded by separate clients whose own timing moves by a few
            // ms when the machine is busy; an engine fault shows as tens of ms.
            EXPECT_NEAR(gapMs, expectedMs, 8.0) << sinks[s];
        }
    }

    // ---- controls: a steady source, left 1 kHz and right 500 Hz ----
    auto steady = play(30.0, [](double t) {
        return std::pair{static_cast<float>(0.25 * std::sin(2 * M_PI * 1000 * t)),
                         static_cast<float>(0.25 * std::sin(2 * M_PI * 500 * t))};
    });
    pause(1.0);
    const double rates[3] = {44100, 48000, 48000};
    Levels base[3];
    for (int s = 0; s < 3; ++s) {
        base[s] = measure(sinks[s], rates[s]);
        EXPECT_NEAR(base[s].left1k, 0.25, 0.03) << sinks[s];
        EXPECT_NEAR(base[s].right500, 0.25, 0.03) << sinks[s];
        EXPECT_LT(base[s].left500, 0.01) << sinks[s];
    }
    {
        SCOPED_TRACE("volume, mute and mix");
        engine->setVolume(0, 0.5);  // the sink's own volume: its cubic law makes it 1/8
        engine->setMuted(1, true);
        engine->setMix(2, 0, 1, 1, 0);  // left and right swapped
        pause(0.4);
        EXPECT_NEAR(readProperty<float>(*system, idOf(kSinkA), {kPropVolumeScalar, kScopeOutput})
                        .value_or(0),
                    0.5f, 0.001f);
        const Levels a = measure(kSinkA, 44100);
        EXPECT_NEAR(a.left1k / base[0].left1k, 0.125, 0.02);
        const Levels b = measure(kSinkB, 48000);
        EXPECT_LT(b.left1k, 0.002);
        EXPECT_LT(b.right500, 0.002);
        const Levels c = measure(kSinkC, 48000);
        EXPECT_NEAR(c.left500, 0.25, 0.03);
        EXPECT_NEAR(c.right1k, 0.25, 0.03);
        EXPECT_LT(c.left1k, 0.01);
        engine->setVolume(0, 1.0);
        engine->setMuted(1, false);
        engine->setMix(2, 1, 0, 0, 1);
    }
    {
        SCOPED_TRACE("equaliser");
        setBell(*engine, 1, 1000, 6, 4);
        pause(0.4);
        const Levels b = measure(kSinkB, 48000);
        EXPECT_NEAR(b.left1k / base[1].left1k, 2.0, 0.15);      // +6 dB at the bell
        EXPECT_NEAR(b.right500 / base[1].right500, 1.0, 0.08);  // an octave away, nearly flat
        setFlat(*engine, 1);
    }
    {
        SCOPED_TRACE("the system volume");
        server->pactl({"set-sink-volume", kDriver, "32768"});  // 50 %
        ASSERT_TRUE(runUntil([&] { return std::fabs(engine->masterGain() - 1.0f) > 0.01f; }, 5));
        const bool tap = engine->captureKind() == MultiOutputEngine::CaptureKind::tap;
        // Through the tap the sound arrives before the driver's volume, through the monitor
        // after it (on PulseAudio and PipeWire alike); either way the road comes out at the
        // slider squared.
        EXPECT_NEAR(engine->masterGain(), tap ? 0.25 : 2.0, 0.01);
        pause(0.4);
        const Levels c = measure(kSinkC, 48000);
        EXPECT_NEAR(c.left1k / base[2].left1k, 0.25, 0.03);
        server->pactl({"set-sink-volume", kDriver, "65536"});
        ASSERT_TRUE(runUntil([&] { return std::fabs(engine->masterGain() - 1.0f) < 1e-4f; }, 5));
    }
    {
        SCOPED_TRACE("a sink that goes and comes back");
        const std::string modules = server->pactl({"list", "short", "modules"});
        uint32_t module = 0;
        for (size_t at = 0; at < modules.size();) {
            const size_t end = modules.find('\n', at);
            const std::string line = modules.substr(at, end - at);
            if (line.find(std::string("sink_name=") + kSinkC) != std::string::npos) {
                module = static_cast<uint32_t>(std::stoul(line));
            }
            at = end == std::string::npos ? modules.size() : end + 1;
        }
        ASSERT_NE(module, 0u);
        changes.clear();
        server->unloadModule(module);
        ASSERT_TRUE(runUntil([&] { return !engine->isOpen(2); }, 5));
        EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{2, false}}));
        server->loadNullSink({kSinkC, "Out C", 48000, 2, {{"device.class", "sound"}}});
        ASSERT_TRUE(runUntil([&] { return engine->isOpen(2); }, 10));
        EXPECT_EQ(changes.back(), (std::pair{2, true}));
        // A sink just loaded renders in long blocks until a low-latency client has been there
        // for a while: record for longer.
        const Levels c = measure(kSinkC, 48000, 3.0);
        EXPECT_NEAR(c.left1k, 0.25, 0.05);
    }

    engine->stop();
    EXPECT_FALSE(engine->isRunning());
    ASSERT_TRUE(SystemOutput::setDefaultOutput(*previous));
    EXPECT_EQ(server->defaultSinkName(), "speakers");
    // Every slot gave its sink's volume back.
    EXPECT_NEAR(
        readProperty<float>(*system, idOf(kSinkA), {kPropVolumeScalar, kScopeOutput}).value_or(0),
        1.0f, 0.001f);
}

TEST_F(EnginePulseTest, InputCaptureFollowsTheSystemVolumeToo) {
    // The driver's monitor carries the sink's own volume (measured on PulseAudio and PipeWire):
    // input capture divides it back out and applies the slider's curve.
    ScopedCaptureKind input("input");
    engine = std::make_unique<MultiOutputEngine>();
    engine->setOutputDevice(0, kSinkB);
    engine->setVolume(0, 1.0);
    engine->start();
    ASSERT_EQ(engine->captureKind(), MultiOutputEngine::CaptureKind::input);
    ASSERT_TRUE(runUntil([&] { return engine->isOpen(0); }, 10));
    auto steady = play(20.0, [](double t) {
        const auto v = static_cast<float>(0.25 * std::sin(2 * M_PI * 1000 * t));
        return std::pair{v, v};
    });
    pause(1.0);
    const double base = measure(kSinkB, 48000).left1k;
    EXPECT_NEAR(base, 0.25, 0.03);
    server->pactl({"set-sink-volume", kDriver, "32768"});  // 50 %: the monitor at 1/8
    ASSERT_TRUE(runUntil([&] { return engine->masterGain() > 1.5f; }, 5));
    EXPECT_NEAR(engine->masterGain(), 2.0, 0.01);
    pause(0.4);
    EXPECT_NEAR(measure(kSinkB, 48000).left1k / base, 0.25, 0.03);
}

TEST_F(EnginePulseTest, WithoutTheDriverSinkTheStartFails) {
    server->pactl({"unload-module", "module-null-sink"});
    ASSERT_TRUE(runUntil([] { return AudioDevices::all().empty(); }, 5));
    engine = std::make_unique<MultiOutputEngine>();
    try {
        engine->start();
        FAIL() << "started without a driver";
    } catch (const MultiOutputEngine::EngineError& error) {
        EXPECT_EQ(error, MultiOutputEngine::EngineError::blackHoleMissing());
    }
    EXPECT_EQ(SystemOutput::defaultOutput(), std::nullopt);
}

}  // namespace
}  // namespace ondrel::testkit
