// The computer's side of the guest timing test: the application model with one output on a
// private PulseAudio daemon, sending, with its guest page server on the test host's address.
// The output ("local") and the guests' browsers ("guest", "guest2") are remapped sinks of one
// null sink ("bus", on the system's clock), so one recording of the bus holds them all, on one
// clock. The capture driver is another remapped sink of the bus, or with CLOCKS=2 in the
// environment a 48 kHz null sink of its own that a block player feeds from start to end, so its
// clock runs steadily fast against the bus's (see BlockPlayer): the local output then follows the
// capture's clock through the engine's rate correction, and the guest through the stream's
// stamps. A click train played into the capture driver is heard on both; the guest's offset from
// the output is measured click by click.
//
// It reports on standard output, one line each:
//   listening PORT | pulse SERVER_ADDRESS SINK SINK2 | status ID STATUS | plan ... | series ...
//   | timing clicks=N lost=N offset=MS p95=MS jitter=MS step=MS drift=US_PER_S local=MS
//     guest=MS runin=N outliers=N longest=N
//   | failed TEXT
// (one timing line for each guest measured, the first guest's first),
// where offset is the guest's median offset from the local output (positive: late), p95,
// jitter and step that offset's 95th-percentile distance from its median, standard deviation
// and largest click-to-click change, drift how fast it moves (µs a second, positive: the guest
// falls behind), and local and guest each output's median time from the capture less the plan's
// heard time (nan with two clocks, where the capture is not in the recording).
// runin the clicks before the guest's first one within 5 ms of its median, outliers the later
// clicks more than 5 ms from the median that the local output played at its own median and
// longest the longest run of them; and takes commands on standard input:
// "measure CLICKS [GUESTS]" (GUESTS 1 or 2: how many guest sinks to measure) and "quit" (end of
// input quits too).
//
// Usage: guest_timing_host PAGE_FOLDER PORT ADDRESS

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/model/app_model.h"
#include "block_player.h"
#include "click_offsets.h"
#include "core/settings/settings.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "support/pulse/private_pulse_server.h"

namespace {

using namespace ondrel;
using namespace ondrel::testkit;

constexpr uint32_t kRate = 48000;
// The bus's rate: a null sink advances its clock by each block's length in whole microseconds,
// rounded down, so at 48 kHz it runs fast by up to 250 ppm depending on the sizes of the blocks
// its clients happen to write (a browser's change after a stall). At 50 kHz every frame is 20 µs
// and the bus keeps to the system's clock.
constexpr uint32_t kBusRateHz = 50000;
constexpr double kClickPeriodSec = 0.5;
// The blocks the capture driver is fed in with two clocks (a browser's render quantum).
constexpr uint32_t kCaptureBlockFrames = 128;
// The bus's channels, two for each sink of it: what the computer captures, the local output
// and the two guests' browsers.
constexpr uint32_t kBusChannelCount = 8;
constexpr const char* kBusChannels = "aux0,aux1,aux2,aux3,aux4,aux5,aux6,aux7";
constexpr const char* kCaptureSink = PrivatePulseServer::kDriverSink;
constexpr const char* kLocalSink = "local";
constexpr const char* kGuestSink = "guest";
constexpr const char* kSecondGuestSink = "guest2";
// A click further than this from the median offset is an outlier (a stumble of either output).
constexpr double kOutlierMs = 5.0;

std::mutex outputLock;

void say(const std::string& line) {
    std::lock_guard guard(outputLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const char* statusWord(GuestSenderStatus status) {
    switch (status) {
        case GuestSenderStatus::waiting:
            return "waiting";
        case GuestSenderStatus::playing:
            return "playing";
        case GuestSenderStatus::reconnecting:
            return "reconnecting";
        case GuestSenderStatus::paused:
            return "paused";
    }
    return "?";
}

std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

std::string describe(const std::string& name, const ClickOffsets& offsets) {
    return name + (" clicks=" + std::to_string(offsets.referenceClicks)) +
           " lost=" + std::to_string(offsets.lost) +
           format(" median=%.3f p95=%.3f jitter=%.3f step=%.3f", offsets.medianMs, offsets.p95Ms,
                  offsets.jitterMs, offsets.largestStepMs) +
           format(" drift=%.1f", offsets.driftUsPerSec) +
           (offsets.lostAt.empty() ? "" : " first-lost=" + std::to_string(offsets.lostAt.front()));
}

std::string seriesLine(const std::string& name, const ClickOffsets& offsets) {
    std::string line = "series " + name;
    for (double offset : offsets.offsetsMs) line += format(" %.2f", offset);
    return line;
}

// Plays `clicks` clicks into the capture driver and records the bus until every output had
// time to play them; reports each guest's offsets from the local output, and each output's
// from the capture, where the plan expects them `plannedSec` later.
// (`capturePlayer` feeds the capture driver with two clocks; with one, a player of its own plays
// the train.)
void measure(const PrivatePulseServer& server, BlockPlayer* capturePlayer, int clicks, int guests,
             double plannedSec) {
    const bool oneClock = capturePlayer == nullptr;
    auto recorder = server.record("bus.monitor", kRate, kBusChannelCount, kBusChannels);
    const std::vector<float> train = clickTrain(kRate, 2, clicks, kClickPeriodSec, 0.2);
    const double playSec = static_cast<double>(train.size() / 2) / kRate;
    bool played = false;
    if (capturePlayer) {
        capturePlayer->play(train);
        played = capturePlayer->waitPlayed(playSec + 10);
    } else {
        played = server.play(kCaptureSink, train, kRate, 2, 200)->wait(playSec + 10);
    }
    if (!played) {
        say("failed the click train did not finish playing");
        return;
    }
    // Every click is through the plan (at most a second and a half behind) before it stops.
    const size_t wanted = recorder->framesSoFar() + static_cast<size_t>(2.0 * kRate);
    while (recorder->framesSoFar() < wanted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<float> recording = recorder->stop();
    // With two clocks the capture is not on the bus: the local output is the reference alone.
    const uint32_t reference = oneClock ? 0 : 2;
    const ClickOffsets local = measureClickOffsets(recording, kBusChannelCount, reference, 2, kRate,
                                                   oneClock ? plannedSec : 0);
    if (oneClock) say(describe("capture-local", local));
    for (int g = 0; g < guests; ++g) {
        const auto channel = static_cast<uint32_t>(4 + 2 * g);
        const std::string suffix = g == 0 ? "" : std::to_string(g + 1);
        const ClickOffsets guest = oneClock ? measureClickOffsets(recording, kBusChannelCount, 0,
                                                                  channel, kRate, plannedSec)
                                            : ClickOffsets{};
        const ClickOffsets offsets =
            measureClickOffsets(recording, kBusChannelCount, 2, channel, kRate);
        if (oneClock) {
            if (g == 0) say(seriesLine("capture-local", local));
            say(seriesLine("capture-guest" + suffix, guest));
        }
        say(seriesLine("offsets" + suffix, offsets));
        if (oneClock) say(describe("capture-guest" + suffix, guest));
        say(describe("guest" + suffix + "-local", offsets));
        // A click is an outlier of the guest's when it is off the guest's median while the local
        // output played it at its own (a stumble of the local output is not the guest's).
        const bool aligned = local.offsetsMs.size() == offsets.offsetsMs.size();
        // The run-in: the clicks before the guest's first one near its median, while its clock
        // sync is still settling. Runs of outliers count from there.
        size_t runIn = 0;
        while (runIn < offsets.offsetsMs.size() &&
               std::fabs(offsets.offsetsMs[runIn] - offsets.medianMs) > kOutlierMs) {
            ++runIn;
        }
        size_t outliers = 0;
        size_t run = 0;
        size_t longest = 0;
        for (size_t k = runIn; k < offsets.offsetsMs.size(); ++k) {
            const bool localSteady =
                !aligned || std::fabs(local.offsetsMs[k] - local.medianMs) <= kOutlierMs;
            if (localSteady && std::fabs(offsets.offsetsMs[k] - offsets.medianMs) > kOutlierMs) {
                ++outliers;
                longest = std::max(longest, ++run);
            } else {
                run = 0;
            }
        }
        // The summary: the guest's offset from the local output with its steadiness, and each
        // output's distance from the capture less the plan's heard time (both also carry the
        // engine's fixed lead behind the capture).
        const double nan = std::nan("");
        say("timing" + suffix + " clicks=" + std::to_string(offsets.referenceClicks) +
            " lost=" + std::to_string(offsets.lost) +
            format(" offset=%.3f p95=%.3f jitter=%.3f step=%.3f", offsets.medianMs, offsets.p95Ms,
                   offsets.jitterMs, offsets.largestStepMs) +
            format(" drift=%.1f", offsets.driftUsPerSec) +
            format(" local=%.3f guest=%.3f", oneClock ? local.medianMs - plannedSec * 1000 : nan,
                   oneClock ? guest.medianMs - plannedSec * 1000 : nan) +
            " runin=" + std::to_string(runIn) + " outliers=" + std::to_string(outliers) +
            " longest=" + std::to_string(longest));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PAGE_FOLDER PORT ADDRESS\n", argv[0]);
        return 2;
    }
    const std::filesystem::path pageFolder = argv[1];
    const auto port = static_cast<uint16_t>(std::stoi(argv[2]));
    const std::string address = argv[3];

    const char* clocksText = std::getenv("CLOCKS");
    const bool oneClock = !clocksText || std::string(clocksText) != "2";

    PrivatePulseServer::Options options;
    options.sinks = {{"bus", "Bus", kBusRateHz, kBusChannelCount, {}, kBusChannels}};
    if (!oneClock) options.sinks.push_back({kCaptureSink, "Ondrel", kRate, 2, {}});
    options.defaultSink = "bus";
    std::unique_ptr<PrivatePulseServer> server;
    try {
        server = std::make_unique<PrivatePulseServer>(options);
        int pair = 0;
        for (const char* sink : {kCaptureSink, kLocalSink, kGuestSink, kSecondGuestSink}) {
            const std::string channels =
                "aux" + std::to_string(2 * pair) + ",aux" + std::to_string(2 * pair + 1);
            if (!oneClock && std::string_view(sink) == kCaptureSink) {
                ++pair;
                continue;
            }
            server->pactl({"load-module", "module-remap-sink", std::string("sink_name=") + sink,
                           "master=bus", "rate=" + std::to_string(kRate), "channels=2",
                           "master_channel_map=" + channels, "channel_map=front-left,front-right",
                           "remix=no", std::string("sink_properties=device.description=") + sink});
            ++pair;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sound server: %s\n", error.what());
        return 1;
    }
    std::unique_ptr<BlockPlayer> capturePlayer;
    if (!oneClock) {
        try {
            capturePlayer = std::make_unique<BlockPlayer>(server->serverAddress(), kCaptureSink,
                                                          kRate, kCaptureBlockFrames);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }

    ThreadDispatcher& loop = threadDispatcher();
    {
        PulseAudioSystem pulse;
        if (!pulse.isConnected()) {
            std::fprintf(stderr, "the model cannot reach the sound server\n");
            return 1;
        }
        ScopedAudioSystem installed(pulse);
        MemoryDefaults defaults;
        MemoryKeychain keychain;
        {
            Settings settings(defaults, keychain);
            OutputSettings local;
            local.deviceUID = kLocalSink;
            settings.saveOutput(0, local);
            settings.setOutputCount(1);
        }
        AppModel::Environment env{defaults, keychain};
        env.handleSignals = false;
        env.resourcesDirectory = pageFolder.parent_path();
        env.driftLogPath = server->directory() + "/drift.csv";
        env.guests.port = port;
        env.guests.lanIPv4 = [address] { return std::optional<std::string>(address); };
        auto model = std::make_unique<AppModel>(std::move(env));
        AppModel& m = *model;
        loop.drainMainQueue();

        // Each guest row's status as it changes, and the plan whenever the guest plays.
        std::map<std::string, GuestSenderStatus> statuses;
        auto watch = m.rows.observe([&m, &statuses] {
            for (const RowState& row : m.rows()) {
                if (!row.guestID || !row.guestStatus) continue;
                auto seen = statuses.find(*row.guestID);
                if (seen != statuses.end() && seen->second == *row.guestStatus) continue;
                statuses[*row.guestID] = *row.guestStatus;
                say("status " + *row.guestID + " " + statusWord(*row.guestStatus));
            }
        });

        m.startStop();
        if (!m.isRunning()) {
            std::fprintf(stderr, "sending did not start: %s\n",
                         m.startError().value_or("?").c_str());
            return 1;
        }
        say("pulse " + server->serverAddress() + " " + kGuestSink + " " + kSecondGuestSink);
        say("listening " + std::to_string(port));

        std::thread commands([&loop, &server, &m, &capturePlayer] {
            std::string line;
            while (std::getline(std::cin, line) && line != "quit") {
                if (line.rfind("measure ", 0) == 0) {
                    // The plan as the model holds it, read on the main thread.
                    std::promise<double> planned;
                    mainQueue().async([&m, &planned] {
                        double heard = 0;
                        for (size_t slot = 0; slot < m.rows().size(); ++slot) {
                            const RowState& row = m.rows()[slot];
                            const int engineSlot = static_cast<int>(slot);
                            const double heardMs =
                                slot < m.heardMs().size() ? m.heardMs()[slot] : 0;
                            heard = std::max(heard, heardMs);
                            say(format("plan slot=%.0f stream=%.1f measured=%.1f delay=%.1f",
                                       static_cast<double>(slot), row.streamLatencyMs,
                                       row.measuredLatencyMs, m.engineDelayMs(engineSlot)) +
                                format(" late=%.1f heard=%.1f ppm=%.1f", row.engineLateMs, heardMs,
                                       row.ppm));
                        }
                        planned.set_value(heard / 1000);
                    });
                    int clicks = 0;
                    int guests = 1;
                    std::sscanf(line.c_str(), "measure %d %d", &clicks, &guests);
                    measure(*server, capturePlayer.get(), clicks, std::clamp(guests, 1, 2),
                            planned.get_future().get());
                }
            }
            mainQueue().async([&loop] { loop.stopMainLoop(); });
        });
        loop.runMainLoop();
        commands.join();
        if (m.isRunning()) m.startStop();
        watch.reset();
        model.reset();
        loop.drainMainQueue();
    }
    capturePlayer.reset();
    server.reset();
    say("stopped");
    return 0;
}
