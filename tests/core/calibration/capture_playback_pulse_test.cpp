// The microphone capture and the tone player on a private sound server: the microphone is a
// remapped source on the capture sink's monitor, so what the player plays is recorded, and the
// two stamps place it in the recording within a few milliseconds.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/calibration/mic_capture.h"
#include "core/calibration/tone_player.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

bool runUntil(const std::function<bool()>& done, double timeoutSec) {
    return waitUntil(done, timeoutSec, [] { threadDispatcher().drainMainQueue(); });
}

// Index in `recording` where `sound` correlates best.
size_t bestMatch(const std::vector<float>& recording, const std::vector<float>& sound) {
    size_t best = 0;
    double bestScore = -1;
    for (size_t start = 0; start + sound.size() <= recording.size(); ++start) {
        double score = 0;
        for (size_t i = 0; i < sound.size(); ++i) score += recording[start + i] * sound[i];
        if (score > bestScore) {
            bestScore = score;
            best = start;
        }
    }
    return best;
}

TEST(CapturePlaybackOnPulse, PlayedSoundIsPlacedInTheMicrophoneRecordingByItsStamps) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("no pulseaudio here");
    PrivatePulseServer::Options serverOptions;
    serverOptions.defaultSink = PrivatePulseServer::kDriverSink;
    PrivatePulseServer server(serverOptions);
    server.pactl({"set-default-source", std::string(PrivatePulseServer::kDriverSink) + ".monitor"});
    PulseAudioSystem::Options options;
    options.serverAddress = server.serverAddress();
    PulseAudioSystem sys(options);
    ASSERT_TRUE(sys.isConnected());
    ScopedAudioSystem installed(sys);

    // A monitor as the default source is no microphone.
    EXPECT_FALSE(MicCapture::isAvailable());
    MicCapture::CaptureError error;
    EXPECT_EQ(MicCapture::make(std::nullopt, &error), nullptr);
    EXPECT_EQ(error.kind, MicCapture::CaptureError::Kind::noInputDevice);

    server.pactl({"load-module", "module-remap-source", "source_name=room_mic",
                  "master=" + std::string(PrivatePulseServer::kDriverSink) + ".monitor",
                  "channels=1", "channel_map=mono"});
    server.pactl({"set-default-source", "room_mic"});
    ASSERT_TRUE(runUntil([] { return MicCapture::isAvailable(); }, 10));
    auto capture = MicCapture::make(std::nullopt, nullptr);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->sampleRate(), 48000);
    ASSERT_FALSE(capture->start().has_value());

    TonePlayer player;
    ASSERT_FALSE(player.start().has_value());
    const std::vector<float> click = TonePlayer::click(48000, 0.02);
    // Where each stamp fell against the moment its side was started, for a recording found
    // far off: which of the two stamps went wrong.
    std::string stampsSeen;
    // How much later than its stamp the sound is found in a recording, for two recordings.
    // Their difference is what a relative measurement sees; the constant part is the
    // microphone's own latency, which the server does not report.
    auto heardLateSec = [&](double waitBeforeSec) -> std::optional<double> {
        const uint64_t begun = hostTicks();
        capture->beginWindow();
        if (!runUntil([&] { return capture->windowStartHostTime() != 0; }, 5)) return {};
        const uint64_t playAt = hostTicks() + static_cast<uint64_t>(waitBeforeSec * 1e9);
        runUntil([&] { return hostTicks() > playAt; }, 5);
        std::atomic<int> completions{0};
        uint64_t firstPresented = 0;
        const uint64_t playCalled = hostTicks();
        player.play(click, 0.7f, [&](uint64_t first) {
            firstPresented = first;
            ++completions;
        });
        if (!runUntil([&] { return completions.load() == 1; }, 5) || firstPresented == 0) {
            return {};
        }
        const auto msAfter = [](uint64_t stamp, uint64_t moment) {
            return (static_cast<double>(stamp) - static_cast<double>(moment)) * 1e-6;
        };
        stampsSeen =
            "window stamped " + std::to_string(msAfter(capture->windowStartHostTime(), begun)) +
            " ms after it began, sound " + std::to_string(msAfter(firstPresented, playCalled)) +
            " ms after it was played";
        const uint64_t until = firstPresented + 300'000'000;  // the end of the sound arrives
        runUntil([&] { return hostTicks() > until; }, 5);
        const std::vector<float> recording = capture->endWindow();
        if (recording.size() <= click.size()) return {};
        const size_t at = bestMatch(recording, click);
        double peak = 0;
        for (size_t i = 0; i < 100; ++i) peak = std::max(peak, std::abs(double(recording[at + i])));
        EXPECT_GT(peak, 0.3) << "the click was heard";
        const double heardSec = static_cast<double>(capture->windowStartHostTime()) * 1e-9 +
                                static_cast<double>(at) / 48000;
        return heardSec - static_cast<double>(firstPresented) * 1e-9;
    };
    // Let the new record stream settle first: on a busy machine its first blocks can be a
    // while coming (its source started 0.7 s after the stream, seen), and its first stamps go
    // by their arrival until the server's reports come. Half-second windows until one holds a
    // quarter of a second of sound.
    size_t settledFrames = 0;
    for (int window = 0; window < 10 && settledFrames <= 12000; ++window) {
        capture->beginWindow();
        const uint64_t settled = hostTicks() + 500'000'000;
        runUntil([&] { return hostTicks() > settled; }, 5);
        settledFrames = capture->endWindow().size();
    }
    ASSERT_GT(settledFrames, 12000u);
    // The microphone's own latency is unknown to the server (a few ms either way here); the
    // stamps of both streams follow the server's timing reports, so recordings agree to well
    // within the 3 ms a relative measurement is good to. This microphone, a remapped monitor,
    // reports no latency of its own: its reports are each late by a part of the sink's block,
    // and its line moves when a report earlier than all before it comes, which a young stream
    // meets now and then between two recordings. So of five recordings in a row, most pairs
    // of neighbours agree to 3 ms and every pair to within a block.
    std::vector<double> heard;
    std::printf("heard late (ms):");
    for (int k = 0; k < 5; ++k) {
        const auto late = heardLateSec(k % 2 ? 0.137 : 0.013);
        ASSERT_TRUE(late) << "recording " << k;
        std::printf(" %.3f", *late * 1e3);
        heard.push_back(*late);
        EXPECT_NEAR(*late, 0, 0.025) << stampsSeen;
    }
    std::printf("\n");
    int agreeing = 0;
    for (size_t k = 1; k < heard.size(); ++k) {
        EXPECT_NEAR(heard[k], heard[k - 1], 0.010) << "recordings " << k - 1 << " and " << k;
        agreeing += std::abs(heard[k] - heard[k - 1]) <= 0.003 ? 1 : 0;
    }
    EXPECT_GE(agreeing, 3);

    player.stop();
    capture->stop();
}

}  // namespace
}  // namespace ondrel::testkit
