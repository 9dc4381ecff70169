// The microphone capture and the tone player on the simulated audio system: windows, stamps
// that place a played sound in a recording to the sample, and completions that always come.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/calibration/mic_capture.h"
#include "core/calibration/tone_player.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel {
namespace {

// A capture driver whose input hears what is played into it, and a microphone that hears a
// ramp of its own sample time.
struct Rig {
    TestLoop loop;
    SimAudio sim{loop.clock()};
    AudioObjectId driver = kAudioObjectUnknown;
    AudioObjectId mic = kAudioObjectUnknown;
    std::optional<ScopedAudioSystem> installed;

    explicit Rig(bool withMic = true) {
        SimDeviceConfig config = SimDeviceConfig::captureDriver();
        config.loopbackInput = true;
        config.bufferFrames = 480;
        driver = sim.addDevice(config);
        if (withMic) {
            mic = sim.addDevice(SimDeviceConfig::microphone("mic", "Microphone"));
            sim.setSignal(mic, [](float* out, uint32_t frames, uint32_t channels, double first) {
                for (uint32_t f = 0; f < frames * channels; ++f) {
                    out[f] = static_cast<float>(first + f / channels);
                }
            });
        }
        installed.emplace(sim);
    }
};

TEST(MicCapture, DefaultInputIsTheMicrophoneNeverAMonitor) {
    {
        Rig rig(false);
        MicCapture::CaptureError error;
        EXPECT_FALSE(MicCapture::isAvailable());
        EXPECT_EQ(MicCapture::make(std::nullopt, &error), nullptr);
        EXPECT_EQ(error.kind, MicCapture::CaptureError::Kind::noInputDevice);
    }
    Rig rig;
    ASSERT_TRUE(MicCapture::isAvailable());
    auto capture = MicCapture::make(std::nullopt, nullptr);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->device(), rig.mic);
    EXPECT_EQ(capture->sampleRate(), 48000);
    rig.sim.removeDevice(rig.mic);
    EXPECT_FALSE(MicCapture::isAvailable());
}

TEST(MicCapture, WindowsCollectOnlyWhileOpenAndStampTheirFirstSample) {
    Rig rig;
    auto capture = MicCapture::make(std::nullopt, nullptr);
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->endWindow().empty());
    ASSERT_FALSE(capture->start().has_value());
    ASSERT_FALSE(capture->start().has_value());
    EXPECT_EQ(rig.sim.ioProcCount(), 1u);

    rig.loop.advance(0.05);  // nothing collected before a window opens
    capture->beginWindow();
    rig.loop.advance(0.1);
    capture->beginWindow();  // the second empties what the first collected
    const double openedAt = rig.loop.now();
    rig.loop.advance(0.1);
    const std::vector<float> window = capture->endWindow();
    ASSERT_GE(window.size(), 4800u - 480);
    ASSERT_LE(window.size(), 4800u + 480);
    for (size_t i = 1; i < window.size(); ++i) ASSERT_EQ(window[i], window[i - 1] + 1) << i;
    // The stamp is the host time of the first sample: later than the reopening, and one
    // sample's worth of ticks apart from the ramp's clock.
    const double firstSec = static_cast<double>(capture->windowStartHostTime()) * 1e-9;
    EXPECT_GE(firstSec, openedAt - 0.02);
    EXPECT_LE(firstSec, openedAt + 0.01);
    EXPECT_EQ(capture->endWindow(), window);
    rig.loop.advance(0.1);
    EXPECT_EQ(capture->endWindow(), window) << "a closed window takes nothing more";

    capture->stop();
    capture->stop();
    EXPECT_EQ(rig.sim.ioProcCount(), 0u);
    EXPECT_EQ(capture->endWindow(), window);
}

TEST(MicCapture, WindowHoldsAtMostThirtySeconds) {
    Rig rig;
    auto capture = MicCapture::make(std::nullopt, nullptr);
    ASSERT_FALSE(capture->start().has_value());
    capture->beginWindow();
    rig.loop.advance(31);
    EXPECT_EQ(capture->endWindow().size(), 30u * 48000);
}

TEST(MicCapture, FailedStartLeavesNothingRegisteredAndCanBeRetried) {
    Rig rig;
    auto capture = MicCapture::make(std::nullopt, nullptr);
    const AudioStatus refused = kAudioErrorDeviceUnavailable;
    rig.sim.failIOProcStart(rig.mic, refused);
    EXPECT_EQ(capture->start(),
              (MicCapture::CaptureError{MicCapture::CaptureError::Kind::audio, refused}));
    EXPECT_EQ(rig.sim.ioProcCount(), 0u);
    EXPECT_FALSE(capture->isStarted());
    rig.sim.failIOProcCreate(rig.mic, kAudioErrorUnspecified);
    rig.sim.failIOProcStart(rig.mic, kAudioNoError);
    EXPECT_EQ(capture->start()->status, kAudioErrorUnspecified);
    rig.sim.failIOProcCreate(rig.mic, kAudioNoError);
    EXPECT_FALSE(capture->start().has_value());
    EXPECT_TRUE(capture->isStarted());
}

TEST(MicCapture, CallbackMixesWholeFramesOfTheFirstBufferToMono) {
    MicCapture capture(7, 48000);
    struct Case {
        uint32_t channels;
        std::vector<float> samples;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {2, {1, 3, 5, 7, 9, 11, 100}, {2, 6, 10}},  // the partial frame is dropped
        {1, {0.5f, -0.5f}, {0.5f, -0.5f}},
        {0, {1, 2}, {}},  // no channels
        {3, {1, 2}, {}},  // less than one frame
    };
    for (const Case& c : cases) {
        capture.beginWindow();
        std::vector<float> data = c.samples;
        AudioBuffer buffer{c.channels, static_cast<uint32_t>(data.size() * 4), data.data()};
        AudioBufferList list{1, &buffer};
        MicCapture::ioProc(7, nullptr, &list, nullptr, nullptr, nullptr, &capture);
        EXPECT_EQ(capture.endWindow(), c.expected) << c.channels << " channels";
    }
    AudioBufferList empty{0, nullptr};
    capture.beginWindow();
    MicCapture::ioProc(7, nullptr, &empty, nullptr, nullptr, nullptr, &capture);
    EXPECT_TRUE(capture.endWindow().empty());
}

TEST(MicCapture, LevelIsTheRootMeanSquareOfTheNewestTenthOfASecond) {
    MicCapture capture(7, 48000);
    capture.beginWindow();
    std::vector<float> data(10000, 0.0f);
    std::fill(data.end() - 4800, data.end(), 0.5f);
    AudioBuffer buffer{1, static_cast<uint32_t>(data.size() * 4), data.data()};
    AudioBufferList list{1, &buffer};
    MicCapture::ioProc(7, nullptr, &list, nullptr, nullptr, nullptr, &capture);
    EXPECT_FLOAT_EQ(capture.currentLevel(), 0.5f);
    capture.beginWindow();
    EXPECT_EQ(capture.currentLevel(), 0.0f);
}

TEST(TonePlayer, ClickIsTheSameDecayingNoiseEveryTime) {
    const std::vector<float> click = TonePlayer::click(48000, 0.012);
    ASSERT_EQ(click.size(), 576u);
    EXPECT_EQ(click, TonePlayer::click(48000, 0.012));
    EXPECT_EQ(TonePlayer::click(48000, 0).size(), 1u);
    for (float s : click) ASSERT_TRUE(s >= -1 && s <= 1);
    EXPECT_LE(std::abs(click.back()), std::exp(-12.0 * 575 / 576) + 1e-9);
    EXPECT_GT(std::abs(click.front()), 0.0f);
}

// Finds `sound` × gain in `recording`; the index of its first sample or -1.
long findSound(const std::vector<float>& recording, const std::vector<float>& sound, float gain) {
    for (size_t start = 0; start + sound.size() <= recording.size(); ++start) {
        bool match = true;
        for (size_t i = 0; i < sound.size() && match; ++i) {
            match = std::abs(recording[start + i] - sound[i] * gain) < 1e-6f;
        }
        if (match) return static_cast<long>(start);
    }
    return -1;
}

TEST(TonePlayer, StampsPlaceThePlayedSoundInARecordingToTheSample) {
    Rig rig;
    TonePlayer player;
    ASSERT_FALSE(player.start().has_value());
    ASSERT_FALSE(player.start().has_value());
    EXPECT_EQ(player.device(), rig.driver);
    MicCapture capture(rig.driver, 48000);  // the driver's own input hears what it plays
    ASSERT_FALSE(capture.start().has_value());
    EXPECT_EQ(rig.sim.ioProcCount(), 2u);

    std::vector<float> sound(1000);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = std::sin(0.05f * i) + 0.001f * i;
    capture.beginWindow();
    rig.loop.advance(0.013);  // the sound starts mid-block
    int completions = 0;
    uint64_t firstPresented = 0;
    double completedAt = 0;
    player.play(sound, 0.6f, [&](uint64_t first) {
        ++completions;
        firstPresented = first;
        completedAt = rig.loop.now();
    });
    rig.loop.advance(0.2);
    ASSERT_EQ(completions, 1);
    const std::vector<float> recording = capture.endWindow();
    const long at = findSound(recording, sound, 0.6f);
    ASSERT_GE(at, 0) << "the recording holds the sound times the gain";
    const double heardSec =
        static_cast<double>(capture.windowStartHostTime()) * 1e-9 + static_cast<double>(at) / 48000;
    EXPECT_NEAR(heardSec, static_cast<double>(firstPresented) * 1e-9, 0.5 / 48000);
    // Reported only once its last frame has been presented.
    EXPECT_GE(completedAt + 1e-9, static_cast<double>(firstPresented) * 1e-9 + 999.0 / 48000);
}

TEST(TonePlayer, EveryCompletionRunsOnceEvenWhenNothingPlays) {
    Rig rig;
    TonePlayer player;
    std::vector<uint64_t> reported;
    auto note = [&](uint64_t first) { reported.push_back(first); };

    player.play({}, 0.7f, note);  // empty: at once, before any start
    ASSERT_EQ(reported, std::vector<uint64_t>{0});

    ASSERT_FALSE(player.start().has_value());
    const std::vector<float> long_(48000, 0.1f);
    player.play(long_, 1, note);
    player.play(long_, 1, note);
    rig.loop.advance(0.1);
    player.stop();  // the one playing and the one queued both complete, unplayed
    EXPECT_EQ(reported, (std::vector<uint64_t>{0, 0, 0}));
    player.stop();
    rig.loop.advance(2);
    EXPECT_EQ(reported.size(), 3u);

    ASSERT_FALSE(player.start().has_value());
    player.play(long_, 1, note);
    rig.loop.advance(0.1);
    rig.sim.removeDevice(rig.driver);  // the device going stops the player
    rig.loop.runUntilIdle();
    EXPECT_EQ(reported.size(), 4u);
    EXPECT_FALSE(player.isStarted());
    EXPECT_EQ(rig.sim.ioProcCount(), 0u);
}

TEST(TonePlayer, StartWithoutAnOutputFails) {
    TestLoop loop;
    SimAudio sim(loop.clock());
    ScopedAudioSystem installed(sim);
    TonePlayer player;
    EXPECT_EQ(player.start(), kAudioErrorDeviceUnavailable);
    EXPECT_FALSE(player.isStarted());
}

}  // namespace
}  // namespace ondrel
