// Timing a speaker with a phone on a private PulseAudio daemon: the phone is a recorder of the
// measured output's own sink monitor, stamped on the monotonic host clock as the phone's clock
// is after its pings, so it hears each sweep exactly when the output plays it. A latency wrongly
// believed of one output comes back as the truth (both outputs are equally fast null sinks).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/model/app_model.h"
#include "app/remote/remote_measurer.h"
#include "app/remote/remote_store.h"
#include "core/calibration/mic_capture.h"
#include "core/engine/multi_output_engine.h"
#include "core/settings/settings.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "remotekit/acoustic/acoustic_estimator.h"
#include "remotekit/acoustic/remote_timing.h"
#include "remotekit/remote/remote_clock.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    return waitUntil(done, seconds, [] { threadDispatcher().drainMainQueue(); });
}

// The phone's microphone: our own audio layer's recorder of a sink's monitor (a tap), whose
// first sample carries its host time.
class SinkEar {
  public:
    SinkEar(AudioSystem& system, const std::string& sink) : system_(system) {
        TapDescription tap;
        tap.name = "phone";
        tap.uuid = "PHONE-" + sink;
        tap.deviceUID = sink;
        EXPECT_EQ(system.createProcessTap(tap, tap_), kAudioNoError);
        AggregateDescription aggregate;
        aggregate.name = "phone";
        aggregate.uid = "phone." + sink;
        aggregate.taps = {{tap.uuid, false}};
        aggregate.clockDeviceUID = sink;
        EXPECT_EQ(system.createAggregateDevice(aggregate, device_), kAudioNoError);
        capture_ = MicCapture::make(std::optional<AudioObjectId>(device_), nullptr);
        EXPECT_TRUE(capture_ && !capture_->start());
    }

    // Starts a recording from now on.
    void listen() {
        if (capture_) capture_->beginWindow();
    }
    ~SinkEar() {
        capture_.reset();
        system_.destroyAggregateDevice(device_);
        system_.destroyProcessTap(tap_);
    }

    // Where the phone hears each sweep the computer announced, in host seconds.
    std::vector<std::optional<double>> arrivals(const std::vector<MacMessage::Chirp>& chirps) {
        const std::vector<float> heard = capture_->endWindow();
        const double start = RemoteClock::seconds(capture_->windowStartHostTime());
        const double rate = capture_->sampleRate();
        const Chirp sound = RemoteTiming::sound(rate);
        std::vector<std::optional<double>> result(RemoteTiming::chirpCount);
        for (const MacMessage::Chirp& chirp : chirps) {
            const auto window = RemoteTiming::window(chirp.presentMac, chirp.expectedMs);
            const auto from = static_cast<int64_t>(std::floor((window.fromMac - start) * rate));
            const auto to = std::min(static_cast<int64_t>(std::ceil((window.toMac - start) * rate)),
                                     static_cast<int64_t>(heard.size()));
            if (from < 0 || to <= from) continue;
            const std::span<const float> part(heard.data() + from, heard.data() + to);
            const auto found =
                AcousticEstimator::detectNearPeak(sound, part, rate, RemoteTiming::band);
            if (!found || found->strength < RemoteMeasurer::leastStrength) continue;
            result.at(static_cast<size_t>(chirp.index)) =
                start + static_cast<double>(from) / rate + found->seconds;
        }
        return result;
    }

  private:
    AudioSystem& system_;
    AudioObjectId tap_ = kAudioObjectUnknown;
    AudioObjectId device_ = kAudioObjectUnknown;
    std::unique_ptr<MicCapture> capture_;
};

class MeasurerOnPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
        PrivatePulseServer::Options options;
        options.sinks = {PrivatePulseServer::standardSinks().front(),  // the capture driver
                         {"left", "Left", 48000, 2, {}},
                         {"right", "Right", 48000, 2, {}}};
        options.defaultSink = "left";
        server = std::make_unique<PrivatePulseServer>(options);
        pulse = std::make_unique<PulseAudioSystem>();
        ASSERT_TRUE(pulse->isConnected());
        installed.emplace(*pulse);
    }
    void TearDown() override {
        measurer.reset();
        ears.clear();
        model.reset();
        installed.reset();
        pulse.reset();
        server.reset();
    }

    // Sends to "left" and "right"; the right one is believed `believedMs` late.
    void send(double believedMs) {
        {
            Settings settings(defaults, keychain);
            OutputSettings left;
            left.deviceUID = "left";
            settings.saveOutput(0, left);
            OutputSettings right;
            right.deviceUID = "right";
            right.measuredLatencyMs = believedMs;
            right.latencySource = "heard";
            settings.saveOutput(1, right);
            settings.setOutputCount(2);
        }
        AppModel::Environment env{defaults, keychain};
        env.handleSignals = false;
        env.driftLogPath = std::filesystem::temp_directory_path() / "ondrel-measurer-drift.csv";
        model = std::make_unique<AppModel>(std::move(env));
        ASSERT_TRUE(pumpUntil([&] { return model->rows().size() == 2; }, 10));
        model->startStop();
        ASSERT_TRUE(model->isRunning()) << model->startError().value_or("");
        ASSERT_TRUE(pumpUntil(
            [&] {
                return model->isAudible(0) && model->isAudible(1) &&
                       model->engine().presentationLeadSeconds(0) &&
                       model->engine().presentationLeadSeconds(1);
            },
            15));
        // A phone's microphone runs all along, so the constant measured on the reference holds
        // for the target. A recorder of our own audio layer places its frames 0.5 to 4 ms late
        // when it has just started and steadily (within 0.1 ms from one test to the next) once
        // it has run a few seconds, so each ear starts here and settles with the outputs: an
        // ear started for each run put the difference of two such errors into the result.
        ears.push_back(std::make_unique<SinkEar>(*pulse, "left"));
        ears.push_back(std::make_unique<SinkEar>(*pulse, "right"));
        // The outputs' readers and the ears settle on their timing in the first seconds.
        const double settled = hostSeconds() + 6;
        pumpUntil([&] { return hostSeconds() > settled; }, 10);
        measurer = RemoteMeasurer::make(
            *model, store, "phone-A", [] { return 0; },
            [this](const MacMessage& message) { received.push_back(message); }, [](RowID) {});
    }

    // One run on `slot` with the phone at that output's sink; the computer's answer.
    std::optional<MacMessage::Result> run(const std::string& id, int slot, MeasureRole role) {
        received.clear();
        SinkEar& ear = *ears.at(static_cast<size_t>(slot));
        ear.listen();
        measurer->measure(id, slot, role);
        std::vector<MacMessage::Chirp> chirps;
        pumpUntil(
            [&] {
                chirps.clear();
                for (const MacMessage& m : received) {
                    if (const auto* chirp = m.as<MacMessage::Chirp>()) chirps.push_back(*chirp);
                    if (m.as<MacMessage::MeasureFailed>()) return true;
                }
                return chirps.size() == RemoteTiming::chirpCount;
            },
            30);
        EXPECT_EQ(chirps.size(), static_cast<size_t>(RemoteTiming::chirpCount));
        if (chirps.empty()) return std::nullopt;
        // The last sweep has been played when its window closes.
        const auto lastWindow =
            RemoteTiming::window(chirps.back().presentMac, chirps.back().expectedMs);
        pumpUntil([&] { return RemoteClock::now() > lastWindow.toMac; }, 10);
        const auto arrivals = ear.arrivals(chirps);
        measurer->heard(id, arrivals);
        for (const MacMessage& m : received) {
            if (const auto* result = m.as<MacMessage::Result>()) return *result;
            if (const auto* failed = m.as<MacMessage::MeasureFailed>()) {
                std::printf("%s: %s\n", id.c_str(), failed->reason.c_str());
            }
        }
        return std::nullopt;
    }

    // As a user does when the computer says to try again: up to three runs until one gives an
    // answer. A virtual machine's scheduler can stall the sound server under a sweep now and
    // then; a measurer that is wrong gives wrong answers, which the caller checks.
    std::optional<MacMessage::Result> measureWithRetries(const std::string& id, int slot,
                                                         MeasureRole role) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (auto result = run(id + "-" + std::to_string(attempt), slot, role)) return result;
        }
        return std::nullopt;
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::unique_ptr<PulseAudioSystem> pulse;
    std::optional<ScopedAudioSystem> installed;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    RemoteStore store{defaults, keychain};
    std::unique_ptr<AppModel> model;
    std::vector<std::unique_ptr<SinkEar>> ears;
    std::shared_ptr<RemoteMeasurer> measurer;
    std::vector<MacMessage> received;
};

TEST_F(MeasurerOnPulse, AFalseLatencyComesBackAsTheTruth) {
    send(120);
    const auto reference = measureWithRetries("ref", 0, MeasureRole::reference);
    ASSERT_TRUE(reference) << "no run of three measured the reference";
    std::printf("phone constant %.2f ms\n", reference->valueMs);
    const auto target = measureWithRetries("target", 1, MeasureRole::target);
    ASSERT_TRUE(target) << "no run of three measured the target";
    std::printf("measured %.2f ms, heard %.2f ms with the stream's own (truth 0, believed 120)\n",
                model->rows()[1].measuredLatencyMs, target->valueMs);
    EXPECT_NEAR(model->rows()[1].measuredLatencyMs, 0, 3);
    EXPECT_EQ(model->rows()[1].latencySource, LatencySource::heard);
}

}  // namespace
}  // namespace ondrel::testkit
