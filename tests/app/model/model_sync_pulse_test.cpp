// The model on a private sound server, PulseAudio and PipeWire (PipeWire, WirePlumber and
// pipewire-pulse): three rows, each a sink of its own heard on its own pair of channels of one
// null sink (the room), so one recording of the room's monitor hears all three on one clock; one
// of them runs at 44.1 kHz. A click train played into the capture driver comes out of every
// output for 20 s: no output falls silent, no row says it plays while it does not for longer
// than the engine takes to notice, and every click lands within 2.25 ms of the other outputs'. The
// bounds are loose on purpose (the benchmark holds the real targets). Each server runs alone and
// beside another client recording the room with a 10 ms buffer, as a desktop's meter does: the
// servers then run the room in small blocks (PipeWire's graph at a 256-frame quantum), where
// capture blocks come stamped a cycle off now and then and the sinks' timing moves with them.
//
// On PulseAudio the rows are remap sinks of the room. On PipeWire each is a null sink whose
// monitor is linked into the room's channels in the graph: its remap sink at another rate than
// the graph's moves the sound it is given by a wandering 0 to 10 ms with any client (a plain
// pacat stream too) and reports none of it, and the links put no such module on the way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "core/settings/settings.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kOutputs = 3;
constexpr uint32_t kChannels = 2 * kOutputs;
constexpr double kClickPeriodSec = 0.2;
constexpr double kSettleSec = 4.0;    // the readers find their devices' timing first
constexpr double kMeasureSec = 20.0;  // then every click is checked for this long
// The engine's fine-control window: a difference of up to 2 ms between where an output plays
// and where it should is steered off gently rather than jumped (a step of the device's timing
// that its line cannot tell from the times' noise included), which takes seconds; beyond it the
// engine steers at 0.5 % or cross-fades, back within a second. Seen: an output's timing stepped
// by 1.2 to 2 ms and it stood between 1 and 2 ms off for ten seconds. A quarter of a millisecond
// more for the scatter of one output's clicks against the middle of the three.
constexpr double kToleranceMs = 2.25;

// A click: 49 samples of a windowed sinc, its peak at the middle.
std::vector<float> clickTrain(double seconds) {
    std::vector<float> samples(2 * static_cast<size_t>(seconds * kRate), 0.0f);
    const auto period = static_cast<size_t>(kClickPeriodSec * kRate);
    for (size_t at = period; at + 49 < samples.size() / 2; at += period) {
        for (int j = -24; j <= 24; ++j) {
            const double x = j / 25.0;
            const double a = 2 * M_PI * 12000.0 / kRate * j;
            const double v = 0.5 * (0.5 + 0.5 * std::cos(M_PI * x)) * (j ? std::sin(a) / a : 1.0);
            const size_t f = at + static_cast<size_t>(j + 24);
            samples[2 * f] = samples[2 * f + 1] = static_cast<float>(v);
        }
    }
    return samples;
}

// The frames (of the recording) at which one channel's clicks peak.
std::vector<double> clicksOn(const std::vector<float>& room, uint32_t channel) {
    const size_t frames = room.size() / kChannels;
    const auto at = [&](size_t f) { return std::fabs(room[f * kChannels + channel]); };
    std::vector<double> found;
    for (size_t f = 0; f + 64 < frames; ++f) {
        if (at(f) < 0.1f) continue;
        size_t peak = f;
        for (size_t g = f; g < f + 49; ++g) {
            if (at(g) > at(peak)) peak = g;
        }
        found.push_back(static_cast<double>(peak));
        f += static_cast<size_t>(kClickPeriodSec * kRate / 2);
    }
    return found;
}

// For a failure's message: the median of each group of `per` values.
std::string mediansOf(const std::vector<double>& values, size_t per) {
    std::ostringstream text;
    text << std::fixed;
    text.precision(2);
    for (size_t at = 0; at < values.size(); at += per) {
        auto group = std::vector<double>(
            values.begin() + static_cast<std::ptrdiff_t>(at),
            values.begin() + static_cast<std::ptrdiff_t>(std::min(at + per, values.size())));
        std::nth_element(group.begin(),
                         group.begin() + static_cast<std::ptrdiff_t>(group.size() / 2),
                         group.end());
        text << (at ? " " : "") << group[group.size() / 2];
    }
    return text.str();
}

// The drift log's figures for one row (its fill error in ms, then its rate correction in ppm),
// one line in `every`: "fill/ppm ...".
std::string driftLogOf(const std::filesystem::path& file, size_t row, size_t every) {
    std::ifstream in(file);
    std::ostringstream text;
    size_t index = 0;
    for (std::string line; std::getline(in, line); ++index) {
        if (index % every) continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
        const size_t fill = 1 + 3 * row;
        if (fields.size() > fill + 1) text << " " << fields[fill] << "/" << fields[fill + 1];
    }
    return text.str();
}

bool pumpUntil(ThreadDispatcher& loop, const std::function<bool()>& done, double seconds) {
    return waitUntil(done, seconds, [&loop] { loop.drainMainQueue(); });
}

struct ServerCase {
    const char* name;
    bool pipeWire;
    bool busRecorder;  // another client records the room with a 10 ms buffer
};

class ModelOnServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ModelOnServer, ThreeRowsPlayEveryClickAndNoneFallsSilent) {
    const ServerCase& c = GetParam();
    if (c.pipeWire && !PrivatePulseServer::pipewireAvailable()) {
        SKIP_OR_FAIL_WITHOUT("PipeWire, WirePlumber or pipewire-pulse is not installed");
    }
    if (!c.pipeWire && !PrivatePulseServer::available()) {
        SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    }
    ThreadDispatcher& loop = threadDispatcher();
    PrivatePulseServer::Options options;
    options.pipewire = c.pipeWire;
    options.sinks = {PrivatePulseServer::driverSink()};
    // Not the driver: a model that finds the driver already the default resumes sending.
    options.defaultSink.clear();
    PrivatePulseServer server(options);
    const std::string roomMap = PrivatePulseServer::pairedChannelMap(kOutputs);
    server.loadNullSink(
        {"room", "Room", kRate, kChannels, {{"device.class", "abstract"}}, roomMap});
    std::vector<std::string> sinks;
    for (size_t i = 0; i < kOutputs; ++i) {
        const uint32_t rate = i == 1 ? 44100 : kRate;
        sinks.push_back("out_" + std::to_string(i + 1));
        if (c.pipeWire) {
            server.loadNullSink({sinks.back(),
                                 "Out" + std::to_string(i + 1),
                                 rate,
                                 2,
                                 {{"device.class", "sound"}}});
            for (size_t side = 0; side < 2; ++side) {
                const std::vector<std::string> link = {
                    sinks.back() + (side ? ":monitor_FR" : ":monitor_FL"),
                    "room:playback_AUX" + std::to_string(2 * i + side)};
                ASSERT_TRUE(waitUntil(
                    [&] {
                        try {
                            server.command("pw-link", link);
                            return true;
                        } catch (const std::exception&) {
                            return false;
                        }
                    },
                    5))
                    << "pw-link " << link[0] << " " << link[1];
            }
            continue;
        }
        server.pactl(
            {"load-module", "module-remap-sink", "sink_name=" + sinks.back(), "master=room",
             "channels=2", "rate=" + std::to_string(rate),
             "master_channel_map=aux" + std::to_string(2 * i) + ",aux" + std::to_string(2 * i + 1),
             "channel_map=front-left,front-right", "remix=no",
             "sink_properties=\"device.description=Out" + std::to_string(i + 1) +
                 " device.class=sound " + server.remapRateProperty(rate) + "\""});
    }

    server.pactl({"set-default-sink", sinks[0]});
    PulseAudioSystem pulse;
    ASSERT_TRUE(pulse.isConnected());
    ScopedAudioSystem installed(pulse);
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    defaults.set("debugLog", true);  // each row's fill error and rate, for a failure's message
    {
        Settings settings(defaults, keychain);
        for (size_t i = 0; i < kOutputs; ++i) {
            OutputSettings row;
            row.deviceUID = sinks[i];
            settings.saveOutput(static_cast<int>(i), row);
        }
        settings.setOutputCount(static_cast<int>(kOutputs));
    }
    char pattern[] = "/tmp/ondrel-pws-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    AppModel::Environment env{defaults, keychain};
    env.handleSignals = false;
    env.driftLogPath = (dir / "drift.csv").string();
    auto model = std::make_unique<AppModel>(std::move(env));
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return model->rows().size() == kOutputs; }, 10));

    std::unique_ptr<PrivatePulseServer::Recorder> busRecorder;
    if (c.busRecorder) busRecorder = server.record("room.monitor", kRate, 2, "", 10);
    auto recorder = server.record("room.monitor", kRate, kChannels, roomMap);
    auto player = server.play(PrivatePulseServer::kDriverSink,
                              clickTrain(kSettleSec + kMeasureSec + 4), kRate, 2, 200);
    model->startStop();
    ASSERT_TRUE(model->isRunning()) << model->startError().value_or("");
    const size_t startFrame = recorder->framesSoFar();
    // Every row says it plays by the end of the settling time, and goes on saying so.
    const auto allPlaying = [&] {
        for (size_t i = 0; i < kOutputs; ++i) {
            if (!model->rows()[i].connected || model->isPriming(static_cast<int>(i))) return false;
        }
        return true;
    };
    const size_t goal = startFrame + static_cast<size_t>((kSettleSec + kMeasureSec) * kRate);
    EXPECT_TRUE(pumpUntil(loop, allPlaying, kSettleSec + 10));
    // The longest stretch (s of recording) in which some row did not say it plays.
    std::optional<size_t> notPlayingSince;
    double longestNotPlaying = 0;
    ASSERT_TRUE(pumpUntil(
        loop,
        [&] {
            const size_t now = recorder->framesSoFar();
            if (allPlaying()) {
                notPlayingSince.reset();
            } else if (!notPlayingSince) {
                notPlayingSince = now;
            } else {
                longestNotPlaying = std::max(longestNotPlaying,
                                             static_cast<double>(now - *notPlayingSince) / kRate);
            }
            return recorder->framesSoFar() >= goal;
        },
        kSettleSec + kMeasureSec + 20));
    const std::vector<float> room = recorder->stop();
    model->startStop();
    model.reset();
    const std::string driftLog = (dir / "drift.csv").string();

    // The clicks of the measured span, grouped by time across the outputs.
    std::vector<std::vector<double>> found;
    for (size_t i = 0; i < kOutputs; ++i) found.push_back(clicksOn(room, 2 * i));
    struct RemoveDir {
        std::filesystem::path dir;
        ~RemoveDir() { std::filesystem::remove_all(dir); }
    } removeDir{dir};
    const double from = static_cast<double>(startFrame) + kSettleSec * kRate;
    const double until = static_cast<double>(goal);
    const double window = kClickPeriodSec * kRate / 2;
    std::vector<double> anchors;  // every click any output played
    for (const auto& output : found) {
        for (const double f : output) {
            if (f < from || f >= until) continue;
            const bool known = std::any_of(anchors.begin(), anchors.end(),
                                           [&](double a) { return std::fabs(a - f) < window; });
            if (!known) anchors.push_back(f);
        }
    }
    std::sort(anchors.begin(), anchors.end());
    const auto expected = static_cast<size_t>(kMeasureSec / kClickPeriodSec);
    ASSERT_GE(anchors.size(), expected - 2) << "clicks went missing on every output at once";
    std::vector<size_t> heard(kOutputs, 0), apart(kOutputs, 0);
    std::vector<double> worstMs(kOutputs, 0);
    std::vector<std::vector<double>> offsetsMs(kOutputs);  // signed, in the order heard
    for (const double anchor : anchors) {
        std::vector<std::optional<double>> at(kOutputs);
        std::vector<double> present;
        for (size_t i = 0; i < kOutputs; ++i) {
            for (const double f : found[i]) {
                if (std::fabs(f - anchor) < window) at[i] = f;
            }
            if (at[i]) present.push_back(*at[i]);
        }
        std::sort(present.begin(), present.end());
        const double middle = present[present.size() / 2];
        for (size_t i = 0; i < kOutputs; ++i) {
            if (!at[i]) continue;
            heard[i] += 1;
            const double offMs = std::fabs(*at[i] - middle) / kRate * 1000;
            offsetsMs[i].push_back((*at[i] - middle) / kRate * 1000);
            worstMs[i] = std::max(worstMs[i], offMs);
            if (offMs > kToleranceMs) apart[i] += 1;
        }
    }
    for (size_t i = 0; i < kOutputs; ++i) {
        SCOPED_TRACE(sinks[i]);
        // Silence would lose runs of clicks; a busy machine may drop or push off the odd one.
        EXPECT_GE(heard[i], anchors.size() - 2) << "the output fell silent";
        EXPECT_LE(apart[i], 5u) << "clicks more than " << kToleranceMs
                                << " ms off the others; the worst " << worstMs[i]
                                << " ms; its offset from the others' middle (ms), each 2 s: "
                                << mediansOf(offsetsMs[i], 10)
                                << "; its fill error (ms) and rate (ppm) each 2 s from the start:"
                                << driftLogOf(driftLog, i, 20);
    }
    EXPECT_LT(longestNotPlaying, 1.0) << "a row did not say it plays for that long";
}

INSTANTIATE_TEST_SUITE_P(Servers, ModelOnServer,
                         ::testing::Values(ServerCase{"PulseAudio", false, false},
                                           ServerCase{"PipeWire", true, false},
                                           ServerCase{"PulseAudioBesideARecorder", false, true},
                                           ServerCase{"PipeWireBesideARecorder", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondrel::testkit
