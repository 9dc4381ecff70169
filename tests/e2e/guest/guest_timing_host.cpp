// The computer's side of the guest timing test: the application model with one output on a
// private PulseAudio daemon, sending, with its guest page server on the test host's address.
// The output ("local") and the guest's browser ("guest") are remapped sinks of one four-channel
// null sink ("bus"), so one recording of the bus holds both, on one clock. A click train played
// into the capture driver is heard on both; the guest's offset from the output is measured
// click by click.
//
// It reports on standard output, one line each:
//   listening PORT | pulse SERVER_ADDRESS SINK | status ID STATUS | plan ... | series ...
//   | timing clicks=N lost=N offset=MS p95=MS jitter=MS step=MS local=MS guest=MS
//   | failed TEXT
// where offset is the guest's median offset from the local output (positive: late), p95,
// jitter and step that offset's 95th-percentile distance from its median, standard deviation
// and largest click-to-click change, and local and guest each output's median time from the
// capture less the plan's heard time.
// and takes commands on standard input: "measure CLICKS" and "quit" (end of input quits too).
//
// Usage: guest_timing_host PAGE_FOLDER PORT ADDRESS

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/model/app_model.h"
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
constexpr double kClickPeriodSec = 0.5;
// The bus's channels, two for each sink of it: what the computer captures, the local output
// and the guest's browser.
constexpr const char* kBusChannels = "aux0,aux1,aux2,aux3,aux4,aux5";
constexpr const char* kCaptureSink = PrivatePulseServer::kDriverSink;
constexpr const char* kLocalSink = "local";
constexpr const char* kGuestSink = "guest";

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

std::string describe(const char* name, const ClickOffsets& offsets) {
    return name + (" clicks=" + std::to_string(offsets.referenceClicks)) +
           " lost=" + std::to_string(offsets.lost) +
           format(" median=%.3f p95=%.3f jitter=%.3f step=%.3f", offsets.medianMs, offsets.p95Ms,
                  offsets.jitterMs, offsets.largestStepMs) +
           (offsets.lostAt.empty() ? "" : " first-lost=" + std::to_string(offsets.lostAt.front()));
}

// Plays `clicks` clicks into the capture driver and records the bus until both outputs had
// time to play them; reports the guest's offsets from the local output, and each output's
// from the capture, where the plan expects them `plannedSec` later.
void measure(const PrivatePulseServer& server, int clicks, double plannedSec) {
    auto recorder = server.record("bus.monitor", kRate, 6, kBusChannels);
    const std::vector<float> train = clickTrain(kRate, 2, clicks, kClickPeriodSec, 0.2);
    auto player = server.play(kCaptureSink, train, kRate, 2, 200);
    const double playSec = static_cast<double>(train.size() / 2) / kRate;
    if (!player->wait(playSec + 10)) {
        say("failed the click train did not finish playing");
        return;
    }
    // Every click is through the plan (at most a second and a half behind) before it stops.
    const size_t wanted = recorder->framesSoFar() + static_cast<size_t>(2.0 * kRate);
    while (recorder->framesSoFar() < wanted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<float> recording = recorder->stop();
    const ClickOffsets local = measureClickOffsets(recording, 6, 0, 2, kRate, plannedSec);
    const ClickOffsets guest = measureClickOffsets(recording, 6, 0, 4, kRate, plannedSec);
    const ClickOffsets offsets = measureClickOffsets(recording, 6, 2, 4, kRate);
    for (const auto& [name, result] :
         {std::pair{"capture-local", &local}, std::pair{"capture-guest", &guest},
          std::pair{"offsets", &offsets}}) {
        std::string series = std::string("series ") + name;
        for (double offset : result->offsetsMs) series += format(" %.2f", offset);
        say(series);
    }
    say(describe("capture-local", local));
    say(describe("capture-guest", guest));
    say(describe("guest-local", offsets));
    // The summary: the guest's offset from the local output with its steadiness, and each
    // output's distance from the capture less the plan's heard time (both also carry the
    // engine's fixed lead behind the capture).
    say("timing clicks=" + std::to_string(offsets.referenceClicks) +
        " lost=" + std::to_string(offsets.lost) +
        format(" offset=%.3f p95=%.3f jitter=%.3f step=%.3f", offsets.medianMs, offsets.p95Ms,
               offsets.jitterMs, offsets.largestStepMs) +
        format(" local=%.3f guest=%.3f", local.medianMs - plannedSec * 1000,
               guest.medianMs - plannedSec * 1000));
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

    PrivatePulseServer::Options options;
    options.sinks = {{"bus", "Bus", kRate, 6, {}, kBusChannels}};
    options.defaultSink = "bus";
    std::unique_ptr<PrivatePulseServer> server;
    try {
        server = std::make_unique<PrivatePulseServer>(options);
        int pair = 0;
        for (const char* sink : {kCaptureSink, kLocalSink, kGuestSink}) {
            const std::string channels =
                "aux" + std::to_string(2 * pair) + ",aux" + std::to_string(2 * pair + 1);
            server->pactl({"load-module", "module-remap-sink", std::string("sink_name=") + sink,
                           "master=bus", "channels=2", "master_channel_map=" + channels,
                           "channel_map=front-left,front-right", "remix=no",
                           std::string("sink_properties=device.description=") + sink});
            ++pair;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sound server: %s\n", error.what());
        return 1;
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
        say("pulse " + server->serverAddress() + " " + kGuestSink);
        say("listening " + std::to_string(port));

        std::thread commands([&loop, &server, &m] {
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
                                format(" late=%.1f heard=%.1f", row.engineLateMs, heardMs));
                        }
                        planned.set_value(heard / 1000);
                    });
                    measure(*server, std::stoi(line.substr(8)), planned.get_future().get());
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
    server.reset();
    say("stopped");
    return 0;
}
