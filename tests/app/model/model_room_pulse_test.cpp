// The room end to end on a private PulseAudio daemon. Two outputs are remapped sinks of one
// four-channel null sink, so one recorder of its monitor hears both on one clock: a stereo
// speaker staged on the left and a single speaker on the right. A left-only tone comes out of
// each as its stage mix says and unchanged with the room off; moving the left speaker from
// 2.4 m to 5.83 m from the seat brings its sound 10 ms earlier against the other's, as the
// sound's longer flight asks (to within the 2 ms in which the engine's readers come to rest); a
// flying test sound plays at each output's test gain and stops with the flight.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "core/settings/settings.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "remotekit/stage/room_layout.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kPairs = 2;
constexpr size_t kChannels = 2 * kPairs;
constexpr const char* kLeftSink = "left_pair";
constexpr const char* kRightSink = "right_pair";
constexpr int kSlots = 20;

double db(double ratio) {
    return 20 * std::log10(ratio);
}

// The room's channels as heard, one vector of samples per channel.
using Channels = std::vector<std::vector<float>>;

Channels split(const std::vector<float>& interleaved) {
    Channels channels(kChannels);
    for (size_t i = 0; i < interleaved.size(); ++i)
        channels[i % kChannels].push_back(interleaved[i]);
    return channels;
}

double rms(const std::vector<float>& samples, size_t from, size_t to) {
    to = std::min(to, samples.size());
    if (to <= from) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// Stereo samples, the left channel only: `seconds` of a 1 kHz sine.
std::vector<float> leftTone(double seconds) {
    std::vector<float> samples(size_t(seconds * kRate) * 2, 0.0f);
    for (size_t f = 0; f < samples.size() / 2; ++f)
        samples[2 * f] = float(0.3 * std::sin(2 * std::numbers::pi * 1000.0 * double(f) / kRate));
    return samples;
}

constexpr double kClickPeriodSec = 0.35;
constexpr int kClicks = 6;

// 5 ms bursts of 2 kHz under a Hann window on both channels, one every kClickPeriodSec.
std::vector<float> clickTrain() {
    std::vector<float> samples(size_t(kRate * (kClickPeriodSec * kClicks + 0.3)) * 2, 0.0f);
    const int burst = int(kRate / 200);
    for (int k = 0; k < kClicks; ++k) {
        const size_t at = size_t(kRate * (0.2 + k * kClickPeriodSec));
        for (int i = 0; i < burst; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / burst);
            const auto v =
                float(0.5 * window * std::sin(2 * std::numbers::pi * 2000.0 * i / kRate));
            samples[2 * (at + size_t(i))] = samples[2 * (at + size_t(i)) + 1] = v;
        }
    }
    return samples;
}

// Where each click of one output starts, in frames: the first frame at half the click's peak,
// so that outputs playing the clicks at different levels are timed alike.
std::vector<double> clickFrames(const std::vector<float>& signal) {
    float loudest = 0;
    for (float v : signal) loudest = std::max(loudest, std::fabs(v));
    std::vector<double> found;
    if (loudest < 0.01f) return found;
    const size_t quiet = size_t(kRate * kClickPeriodSec / 2);
    for (size_t f = 0; f < signal.size();) {
        if (std::fabs(signal[f]) < 0.1f * loudest) {
            ++f;
            continue;
        }
        const size_t end = std::min(signal.size(), f + kRate / 100);
        float peak = 0;
        for (size_t g = f; g < end; ++g) peak = std::max(peak, std::fabs(signal[g]));
        size_t at = f;
        while (std::fabs(signal[at]) < 0.5f * peak) ++at;
        found.push_back(double(at));
        f += quiet;
    }
    return found;
}

// How much earlier (ms) the left output's clicks arrive than the right one's: the median over
// the clicks that pair up within a quarter period.
std::optional<double> leadMs(const Channels& room) {
    std::vector<float> left(room[0].size()), right(room[2].size());
    for (size_t f = 0; f < left.size(); ++f)
        left[f] = std::max(std::fabs(room[0][f]), std::fabs(room[1][f]));
    for (size_t f = 0; f < right.size(); ++f)
        right[f] = std::max(std::fabs(room[2][f]), std::fabs(room[3][f]));
    const std::vector<double> a = clickFrames(left), b = clickFrames(right);
    std::vector<double> leads;
    for (double x : a)
        for (double y : b)
            if (std::fabs(x - y) < kRate * kClickPeriodSec / 4)
                leads.push_back(1000 * (y - x) / kRate);
    if (leads.size() < size_t(kClicks - 2)) return std::nullopt;
    std::sort(leads.begin(), leads.end());
    return leads[leads.size() / 2];
}

class RoomOnPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
        PrivatePulseServer::Options options;
        options.sinks = {PrivatePulseServer::standardSinks().front(),  // the capture sink
                         {"desk", "Desk", kRate, 2, {{"device.class", "sound"}}}};
        options.defaultSink = "desk";
        server = std::make_unique<PrivatePulseServer>(options);
        server->loadPairedSinks("room", kRate, {{kLeftSink, "Left"}, {kRightSink, "Right"}});
        char pattern[] = "/tmp/ondrel-room-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    void pump() { threadDispatcher().drainMainQueue(); }

    // The room's channels while `samples` play into the capture sink, with `tailSec` after
    // them for what the engine still holds.
    Channels hear(const std::vector<float>& samples, double tailSec = 0.6) {
        auto recorder = server->record("room.monitor", kRate, kChannels,
                                       PrivatePulseServer::pairedChannelMap(kPairs));
        EXPECT_TRUE(
            waitUntil([&] { return recorder->framesSoFar() >= kRate / 4; }, 10, [this] { pump(); }))
            << "the room's monitor records nothing";
        std::unique_ptr<PrivatePulseServer::Player> player;
        if (!samples.empty())
            player = server->play(PrivatePulseServer::kDriverSink, samples, kRate, 2, 200);
        if (player) {
            EXPECT_TRUE(waitUntil([&] { return player->wait(0); }, 20, [this] { pump(); }))
                << "the player hangs";
        }
        const size_t until = recorder->framesSoFar() + size_t(tailSec * kRate);
        EXPECT_TRUE(
            waitUntil([&] { return recorder->framesSoFar() >= until; }, 10, [this] { pump(); }));
        return split(recorder->stop());
    }

    // How much earlier the left output plays than the right, once the outputs hold still:
    // click trains until two in a row agree within half a millisecond (a delay change of up to
    // 10 ms is steered into rather than jumped, and the readers settle on each sink's timing).
    std::optional<double> steadyLeadMs() {
        std::optional<double> last;
        for (int train = 0; train < 8; ++train) {
            const std::optional<double> lead = leadMs(hear(clickTrain()));
            if (lead && last && std::fabs(*lead - *last) < 0.5) return (*lead + *last) / 2;
            last = lead;
        }
        return std::nullopt;
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::filesystem::path dir;
};

int slotOf(const AppModel& model, const char* sink) {
    for (size_t s = 0; s < model.rows().size(); ++s)
        if (model.rows()[s].deviceUID == sink) return int(s);
    return -1;
}

// The point `distance` metres from the seat at ear height, `bearingDeg` to its right.
Point3 around(const Seat& seat, double bearingDeg, double distance) {
    const double a = seat.face + bearingDeg * std::numbers::pi / 180;
    return {seat.x + distance * std::sin(a), seat.y - distance * std::cos(a), seat.z};
}

// The tone's level on each of the room's channels over one second in the middle of it, the
// window found on the loudest channel of each output.
std::vector<double> toneLevels(const Channels& room) {
    std::vector<double> levels(kChannels, 0);
    for (size_t pair = 0; pair < kPairs; ++pair) {
        const std::vector<float>& l = room[2 * pair];
        const std::vector<float>& r = room[2 * pair + 1];
        float loudest = 0;
        for (size_t f = 0; f < l.size(); ++f)
            loudest = std::max({loudest, std::fabs(l[f]), std::fabs(r[f])});
        size_t onset = 0;
        while (onset < l.size() &&
               std::max(std::fabs(l[onset]), std::fabs(r[onset])) < 0.5f * loudest)
            ++onset;
        const size_t from = onset + kRate / 2, to = from + kRate;
        EXPECT_LE(to, l.size()) << "the tone did not last on output " << pair;
        levels[2 * pair] = rms(l, from, to);
        levels[2 * pair + 1] = rms(r, from, to);
    }
    return levels;
}

// A level against the reference, in dB, or −120 for silence.
double relativeDb(double level, double reference) {
    return level > 1e-6 ? db(level / reference) : -120;
}

// Compares what a channel carries with the weight it should carry the tone at: within 1 dB
// where the weight is audible, silent where it is nearly nothing.
void expectWeight(double level, double reference, double weight, const char* what) {
    SCOPED_TRACE(what);
    std::printf("%s: %.2f dB heard, weight %.2f dB\n", what, relativeDb(level, reference),
                weight > 0 ? db(weight) : -120.0);
    if (weight >= 0.05)
        EXPECT_NEAR(relativeDb(level, reference), db(weight), 1.0);
    else
        EXPECT_LT(relativeDb(level, reference), -20);
}

TEST_F(RoomOnPulse, TheRoomPansTimesAndFliesWhatTheOutputsPlay) {
    if (!server) return;
    PulseAudioSystem pulse;
    ASSERT_TRUE(pulse.isConnected());
    ScopedAudioSystem installed(pulse);
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    {
        Settings settings(defaults, keychain);
        int slot = 0;
        for (const char* sink : {kLeftSink, kRightSink}) {
            OutputSettings s;
            s.deviceUID = sink;
            settings.saveOutput(slot++, s);
        }
        settings.setOutputCount(2);
        RoomState off = RoomState::initial();
        off.enabled = false;
        settings.setRoom(off);
    }
    AppModel::Environment env{defaults, keychain};
    env.handleSignals = false;
    env.driftLogPath = (dir / "drift.csv").string();
    AppModel model(std::move(env));
    ASSERT_TRUE(waitUntil([&] { return model.rows().size() == 2; }, 10, [this] { pump(); }));
    const int left = slotOf(model, kLeftSink), right = slotOf(model, kRightSink);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    const Seat seat = model.room().seat;
    model.setPlace(left, around(seat, -60, 2.4));
    model.setPlace(right, around(seat, 45, 2.4));
    model.setStereo(left, true);
    model.setStereo(right, false);

    model.startStop();
    ASSERT_TRUE(model.isRunning()) << model.startError().value_or("");
    ASSERT_TRUE(waitUntil(
        [&] {
            return model.rows()[size_t(left)].connected && model.rows()[size_t(right)].connected;
        },
        15, [this] { pump(); }))
        << "the outputs do not connect";
    // The outputs' readers settle on their timing in the first seconds of sending.
    keepPumping(4, [this] { pump(); });

    // Room off: every output plays the tone as it comes, left on left only.
    const std::vector<double> plain = toneLevels(hear(leftTone(2)));
    const double reference = plain[0];
    ASSERT_GT(reference, 0.05) << "the tone does not reach the left output";
    expectWeight(plain[1], reference, 0, "room off, left output's right");
    expectWeight(plain[2], reference, 1, "room off, right output's left");
    expectWeight(plain[3], reference, 0, "room off, right output's right");

    // Room on: each output plays the tone at its stage mix's weights for the left input.
    model.setRoomEnabled(true);
    const std::vector<RowPlace> places = {model.rows()[0].place, model.rows()[1].place};
    const std::vector<Mix2> mixes = RoomLayout::mixes(places, {true, true}, model.room(), kSlots);
    const Mix2 l = mixes[size_t(left)], r = mixes[size_t(right)];
    // A stereo speaker off to one side weights the left input unevenly on its two channels.
    ASSERT_GT(std::fabs(db(l.ll / l.lr)), 2.0);
    const std::vector<double> staged = toneLevels(hear(leftTone(2)));
    expectWeight(staged[0], reference, l.ll, "left output's left");
    expectWeight(staged[1], reference, l.lr, "left output's right");
    expectWeight(staged[2], reference, r.ll, "right output's left");
    expectWeight(staged[3], reference, r.lr, "right output's right");
    if (l.lr >= 0.05) {
        EXPECT_NEAR(relativeDb(staged[0], staged[1]), db(l.ll / l.lr), 1.0) << "left/right ratio";
    }

    // The left speaker 3.43 m further away: its sound flies 10 ms longer, so it plays 10 ms
    // earlier against the right one.
    const std::optional<double> near = steadyLeadMs();
    ASSERT_TRUE(near) << "the outputs' timing does not hold still";
    const double planned = model.engineDelays()[size_t(right)] - model.engineDelays()[size_t(left)];
    model.setPlace(left, around(seat, -60, 5.83));
    const double replanned =
        model.engineDelays()[size_t(right)] - model.engineDelays()[size_t(left)];
    ASSERT_NEAR(replanned - planned, 10.0, 0.05) << "the delay plan ignores the flight";
    const std::optional<double> far = steadyLeadMs();
    ASSERT_TRUE(far) << "the outputs' timing does not hold still";
    std::printf("the left output leads by %.2f ms at 2.4 m and by %.2f ms at 5.83 m\n", *near,
                *far);
    // Each output's reader comes to rest on where its delay puts it; what is left is the
    // recording's and the sound server's own timing.
    EXPECT_NEAR(*far - *near, 10.0, 1.0);

    // A test sound flying near the right speaker: each output plays the noise at its gain.
    const Point3 flying = around(seat, 30, 2);
    model.fly(flying);
    ASSERT_TRUE(model.isFlyStarted());
    const std::vector<RowPlace> moved = {model.rows()[0].place, model.rows()[1].place};
    const std::vector<double> gains =
        RoomLayout::testGains(moved, {true, true}, model.room(), flying, kSlots);
    const double gl = gains[size_t(left)], gr = gains[size_t(right)];
    ASSERT_GT(gl, 0.02);
    ASSERT_GT(gr, gl);
    const Channels noise = hear({}, 1.5);
    const size_t from = kRate / 2, to = noise[0].size();
    const double nl = rms(noise[0], from, to), nr = rms(noise[2], from, to);
    ASSERT_GT(nr, 1e-3) << "the test sound is not heard";
    std::printf("test sound: %.2f dB between the outputs, gains %.2f dB apart\n", db(nr / nl),
                db(gr / gl));
    EXPECT_NEAR(db(nr / nl), db(gr / gl), 1.5);
    // Each output plays it alike on both its channels.
    EXPECT_NEAR(db(rms(noise[1], from, to) / nl), 0, 0.5);
    EXPECT_NEAR(db(rms(noise[3], from, to) / nr), 0, 0.5);

    model.stopFly();
    EXPECT_FALSE(model.room().flying);
    const Channels after = hear({}, 1.0);
    for (size_t c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(c);
        ASSERT_GE(after[c].size(), size_t(kRate));
        // What the outputs still held when it stopped has passed by the last half second.
        EXPECT_LT(rms(after[c], after[c].size() - kRate / 2, after[c].size()), 1e-4)
            << "the test sound goes on";
    }

    model.startStop();
    EXPECT_FALSE(model.isRunning());
}

}  // namespace
}  // namespace ondrel::testkit
