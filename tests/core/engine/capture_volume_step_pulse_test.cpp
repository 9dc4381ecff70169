// The computer's volume stepped while the engine sends a steady tone, on a real PulseAudio and
// a real PipeWire: the outputs move to the new level at once, without passing it. On PulseAudio
// the driver's monitor carries its sound after the volume, so the captured sound changes level
// at one frame and the engine's correction for it must change at the same frame, or the outputs
// jump past the old level (a step down) or dip below the new one (a step up) for as long as the
// two are apart. On PipeWire the driver, made as the installer makes it, carries its sound
// before the volume and only the outputs' gain moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/multi_output_engine.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit::volume_step {
namespace {

constexpr const char* kDriver = "Ondrel";
constexpr double kRate = 48000;
constexpr double kToneHz = 1000;
// Two whole periods of the tone: the level of each window is exact for a steady tone.
constexpr size_t kWindow = 96;
constexpr double kToleranceDb = 0.5;
// Windows left out of a step past which too little of its recording is left to judge.
constexpr size_t kTooFewKept = 40;

bool runUntil(const std::function<bool()>& done, double seconds) {
    return waitUntil(done, seconds, [] { threadDispatcher().drainMainQueue(); });
}

double db(double ratio) {
    return 20 * std::log10(std::max(ratio, 1e-9));
}

// Where a mono recording of the tone was silent for a millisecond or more, for a failure's
// message: silence in the outputs' recording while the tone on the capture device ran on means
// the engine's output ran dry or its capture came late.
std::string silences(const std::vector<float>& mono) {
    std::string text;
    size_t start = 0;
    for (size_t f = 0; f <= mono.size(); ++f) {
        if (f < mono.size() && mono[f] == 0.0f) continue;
        if (f - start >= 48) {
            text += (text.empty() ? "" : ", ") + std::to_string(f - start) + " frames at " +
                    std::to_string(start);
        }
        start = f + 1;
    }
    return text.empty() ? "none" : text;
}

// The tone's amplitude and phase in each window of a mono recording.
struct Window {
    double level;
    double phase;  // radians; the same in every window while the tone runs on unbroken
};

std::vector<Window> windowsOf(const std::vector<float>& mono) {
    std::vector<Window> windows;
    const double w = 2 * M_PI * kToneHz / kRate;
    for (size_t at = 0; at + kWindow <= mono.size(); at += kWindow) {
        double re = 0, im = 0;
        for (size_t k = 0; k < kWindow; ++k) {
            re += mono[at + k] * std::cos(w * static_cast<double>(k));
            im += mono[at + k] * std::sin(w * static_cast<double>(k));
        }
        windows.push_back({2 * std::hypot(re, im) / kWindow, std::atan2(im, re)});
    }
    return windows;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Step {
    const char* name;
    double from;  // the driver sink's volume, 0…1
    double to;
};

// What a recording of the output shows across one step.
struct StepReport {
    double oldLevel = 0;
    double newLevel = 0;
    double overshootDb = 0;  // the largest excursion past the old or the new level
    double reversalDb = 0;   // the largest move back against the step's direction
    size_t gaps = 0;         // windows left out: the machine held a player or the recorder
    size_t moves = 0;        // a reader's moves with a cross-fade, left out too
    std::string trace;       // the windows around the step, dB against the old level
};

StepReport assess(const std::vector<Window>& windows, bool down) {
    StepReport report;
    std::vector<double> levels;
    for (const Window& w : windows) levels.push_back(w.level);
    const size_t n = levels.size();
    const size_t settle = n / 4;  // the first and last quarters are steady
    report.oldLevel = median({levels.begin(), levels.begin() + static_cast<long>(settle)});
    report.newLevel = median({levels.end() - static_cast<long>(settle), levels.end()});
    const double high = std::max(report.oldLevel, report.newLevel);
    const double low = std::min(report.oldLevel, report.newLevel);
    // A gain only scales the tone; sound lost or repeated while the machine held a player, the
    // engine or the recorder breaks its phase or silences it (a wrong gain moves the level by
    // the volume's step at most, 9.3 dB for 30 %). Such windows and their neighbours are left
    // out.
    std::vector<bool> gap(n, false);
    for (size_t i = 0; i < n; ++i) {
        const double turn =
            i == 0 ? 0 : std::remainder(windows[i].phase - windows[i - 1].phase, 2 * M_PI);
        if (db(levels[i] / low) >= -20 && std::fabs(turn) < 0.2) continue;
        // The engine fades a reader back in over 5 ms after it lost its place.
        for (size_t k = i > 1 ? i - 2 : 0; k <= std::min(n - 1, i + 4); ++k) gap[k] = true;
    }
    // A reader that must follow a step in its output's timing moves with a cross-fade of 512
    // frames: the tone's phase turns by the move's length across the fade, and where the two
    // places are a part of a period apart their tones partly cancel (down to cos(turn / 2)
    // halfway). A gain never turns the phase, so such a turn across a fade's span is left out;
    // below 0.6 rad its dip stays under 0.4 dB, and the steering's fastest glide (0.5 %) turns
    // the phase 0.5 rad over the span at most.
    constexpr size_t kFadeSpan = 8;  // windows from before a fade to after it
    bool moving = false;
    for (size_t i = 1; i + kFadeSpan - 1 < n; ++i) {
        const double turn =
            std::remainder(windows[i + kFadeSpan - 1].phase - windows[i - 1].phase, 2 * M_PI);
        const bool turned = std::fabs(turn) >= 0.6;
        if (turned && !moving) report.moves += 1;
        moving = turned;
        if (turned)
            std::fill(gap.begin() + static_cast<long>(i - 1),
                      gap.begin() + static_cast<long>(i + kFadeSpan), true);
    }
    double extreme = report.oldLevel;  // the furthest the level has moved so far
    size_t first = n, last = 0;
    for (size_t i = 0; i < n; ++i) {
        if (gap[i]) {
            report.gaps += 1;
            continue;
        }
        const double v = levels[i];
        report.overshootDb = std::max({report.overshootDb, db(v / high), db(low / v)});
        extreme = down ? std::min(extreme, v) : std::max(extreme, v);
        report.reversalDb = std::max(report.reversalDb, down ? db(v / extreme) : db(extreme / v));
        const bool between =
            std::fabs(db(v / report.oldLevel)) > 0.05 && std::fabs(db(v / report.newLevel)) > 0.05;
        if (between) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first < n) {
        const size_t from = first > 10 ? first - 10 : 0;
        const size_t to = std::min(n, last + 10);
        char text[32];
        for (size_t i = from; i < to; ++i) {
            std::snprintf(text, sizeof text, "%s%+.2f", i == from ? "" : " ",
                          db(levels[i] / report.oldLevel));
            report.trace += text;
        }
    }
    return report;
}

// The measure itself, on made sound: a step down of 5 % at frame 24,000 of a 1.5 s tone, with
// what an output may do besides.
struct MadeCase {
    const char* name;
    double moveFrames;  // a reader's move with a cross-fade at frame 50,000 (0: none)
    size_t lateFrames;  // the gain taken on this many frames after the step
    bool faulty;        // what the measure must call it
};

std::vector<float> madeRecording(const MadeCase& made) {
    constexpr size_t kStepAt = 24000, kMoveAt = 50000, kFade = 512;
    const double w = 2 * M_PI * kToneHz / kRate;
    std::vector<float> mono(72000);
    for (size_t f = 0; f < mono.size(); ++f) {
        // The outputs take the new volume from the step on; a tap gain that undoes the
        // capture's new volume late leaves the step applied twice until it does.
        const double level =
            f < kStepAt ? 1.0 : (f < kStepAt + made.lateFrames ? 0.9025 * 0.9025 : 0.9025);
        const auto tone = [&](double at) { return 0.25 * std::sin(w * at); };
        double v = tone(static_cast<double>(f));
        if (made.moveFrames != 0 && f >= kMoveAt) {
            const double moved = tone(static_cast<double>(f) + made.moveFrames);
            const double mix = std::min(1.0, static_cast<double>(f - kMoveAt) / kFade);
            v = (1 - mix) * v + mix * moved;
        }
        mono[f] = static_cast<float>(v * level);
    }
    return mono;
}

TEST(CaptureVolumeStepMeasure, ReadersMovesAreLeftOutAndALateGainIsCaught) {
    const MadeCase cases[] = {{"a clean step", 0, 0, false},
                              {"a move of 7 frames", 7, 0, false},
                              {"a move of 20 frames", 20, 0, false},
                              {"the gain 20 ms late", 0, 960, true},
                              {"a move and the gain 20 ms late", 7, 960, true}};
    for (const MadeCase& made : cases) {
        SCOPED_TRACE(made.name);
        const StepReport report = assess(windowsOf(madeRecording(made)), true);
        EXPECT_EQ(report.moves, made.moveFrames != 0 ? 1u : 0u);
        EXPECT_EQ(std::max(report.overshootDb, report.reversalDb) > kToleranceDb, made.faulty)
            << report.trace;
    }
}

struct Server {
    const char* name;
    bool pipewire;
};

class CaptureVolumeStep : public ::testing::TestWithParam<Server> {
  protected:
    void SetUp() override {
        if (GetParam().pipewire ? !PrivatePulseServer::pipewireAvailable()
                                : !PrivatePulseServer::available()) {
            SKIP_OR_FAIL_WITHOUT("the sound server is not installed");
        }
        threadDispatcher();  // this thread serves the main queue
        PrivatePulseServer::Options options;
        options.pipewire = GetParam().pipewire;
        options.sinks = {PrivatePulseServer::driverSink(), {"speakers", "Speakers", 48000, 2, {}}};
        options.defaultSink = "speakers";
        server = std::make_unique<PrivatePulseServer>(options);
        PulseAudioSystem::Options audio;
        audio.serverAddress = server->serverAddress();
        system = std::make_unique<PulseAudioSystem>(audio);
        installed = std::make_unique<ScopedAudioSystem>(*system);
    }
    void TearDown() override {
        engine.reset();
        installed.reset();
        system.reset();
        server.reset();
    }

    void setDriverVolume(double volume) {
        server->pactl({"set-sink-volume", kDriver,
                       std::to_string(static_cast<long>(std::lround(volume * 65536)))});
    }

    std::unique_ptr<PrivatePulseServer::Player> playTone(double seconds) {
        std::vector<float> samples(static_cast<size_t>(seconds * kRate) * 2);
        for (size_t f = 0; f < samples.size() / 2; ++f) {
            samples[2 * f] = samples[2 * f + 1] =
                static_cast<float>(0.25 * std::sin(2 * M_PI * kToneHz * f / kRate));
        }
        return server->play(kDriver, samples, 48000, 2, 200);
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::unique_ptr<PulseAudioSystem> system;
    std::unique_ptr<ScopedAudioSystem> installed;
    std::unique_ptr<MultiOutputEngine> engine;
};

TEST_P(CaptureVolumeStep, TheOutputsMoveToTheNewLevelWithoutOvershoot) {
    const Step steps[] = {{"5 % down", 1.00, 0.95},         {"5 % up", 0.95, 1.00},
                          {"30 % down", 1.00, 0.70},        {"30 % up", 0.70, 1.00},
                          {"5 % down at half", 0.50, 0.45}, {"5 % up at half", 0.45, 0.50}};
    setDriverVolume(steps[0].from);
    engine = std::make_unique<MultiOutputEngine>();
    engine->setOutputDevice(0, "speakers");
    engine->start();
    ASSERT_TRUE(runUntil([&] { return engine->isOpen(0); }, 10));
    ASSERT_EQ(engine->captureKind(), MultiOutputEngine::CaptureKind::tap);
    auto tone = playTone(120);

    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The tone's player is the rig: where its own sound broke on the capture device and
        // too little of the step was left to judge, the step is taken again. So is a step whose
        // recording the readers' moves crowded out (a young timing line is steered hardest in
        // the engine's first seconds): moves are left out of the judgement, not judged.
        constexpr int kTries = 3;
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            setDriverVolume(step.from);
            const float before = static_cast<float>(step.from * step.from);
            ASSERT_TRUE(
                runUntil([&] { return std::fabs(engine->masterGain() - before) < 0.01f; }, 5));
            auto recorder = server->record("speakers.monitor", 48000, 1);
            auto source = server->record(std::string(kDriver) + ".monitor", 48000, 1);
            // The recorder's own start and the last step's tail, half a second of the old level,
            // the step, a second of the new level.
            constexpr size_t kSkip = 24000;
            ASSERT_TRUE(runUntil([&] { return recorder->framesSoFar() >= kSkip + 24000; }, 10));
            setDriverVolume(step.to);
            const size_t stepAt = recorder->framesSoFar();
            ASSERT_TRUE(runUntil([&] { return recorder->framesSoFar() >= stepAt + 48000; }, 10));
            std::vector<float> heard = recorder->stop();
            const std::vector<float> played = source->stop();
            heard.erase(heard.begin(), heard.begin() + static_cast<long>(kSkip));
            const StepReport report = assess(windowsOf(heard), step.to < step.from);
            const double expectedDb = db(step.to * step.to / (step.from * step.from));
            std::printf(
                "%s, %s: %+.2f dB (expected %+.2f), overshoot %.2f dB, reversal %.2f dB, %zu "
                "moves\n",
                GetParam().name, step.name, db(report.newLevel / report.oldLevel), expectedDb,
                report.overshootDb, report.reversalDb, report.moves);
            const std::string silent = "silent in the outputs: " + silences(heard) +
                                       "; on the capture device: " + silences(played);
            if (report.gaps >= kTooFewKept && attempt < kTries) {
                if (silences(played) != "none") {
                    std::printf("taken again: the tone's player broke (%s)\n", silent.c_str());
                    continue;
                }
                if (report.moves > 0) {
                    std::printf("taken again: %zu of the readers' moves left too little\n",
                                report.moves);
                    continue;
                }
            }
            EXPECT_NEAR(db(report.newLevel / report.oldLevel), expectedDb, 0.2);
            EXPECT_LT(report.gaps, kTooFewKept)
                << "too little of the recording kept to judge; " << silent;
            EXPECT_LE(report.overshootDb, kToleranceDb) << report.trace;
            EXPECT_LE(report.reversalDb, kToleranceDb) << report.trace;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, CaptureVolumeStep,
                         ::testing::Values(Server{"PulseAudio", false}, Server{"PipeWire", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondrel::testkit::volume_step
