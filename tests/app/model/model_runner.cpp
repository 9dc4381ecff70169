// A model in a process of its own, for the end-to-end tests: over the user's sound server
// ($PULSE_SERVER), the standard defaults ($XDG_CONFIG_HOME) and the headless main loop.
//
//   model_runner send   turns sending on, prints "sending", and runs until SIGINT or SIGTERM
//   model_runner send-to UID VOLUME
//                       the same with one row, on the device UID at VOLUME (0...1), once it
//                       plays
//   model_runner start  makes the model, prints what it handed back, and ends
//   model_runner solo QUIET HEARD
//                       once both applications play, solos HEARD, prints "lowered" when
//                       QUIET's streams are silent, and runs until killed
//
// Each line it prints is flushed at once; the test reads them through a pipe.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "app/model/app_model.h"
#include "core/engine/audio_devices.h"
#include "core/engine/system_output.h"
#include "core/settings/settings.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/defaults/standard_defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"

using namespace ondrel;

namespace {

std::string defaultOutputName() {
    auto id = SystemOutput::defaultOutput();
    for (const AudioDevice& device : AudioDevices::all()) {
        if (id && device.id == *id) return device.uid;
    }
    return "-";
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Serves the main queue until `done`, for at most `seconds`.
bool serveUntil(ThreadDispatcher& loop, const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        loop.drainMainQueue();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    ThreadDispatcher& loop = threadDispatcher();
    PulseAudioSystem pulse;
    if (!pulse.isConnected()) {
        say("no-server");
        return 2;
    }
    ScopedAudioSystem installed(pulse);
    MemoryKeychain keychain;

    const bool sendTo = mode == "send-to" && argc > 3;
    if (sendTo) {
        Settings settings(standardDefaults(), keychain);
        OutputSettings row;
        row.deviceUID = argv[2];
        row.volume = std::stod(argv[3]);
        settings.saveOutput(0, row);
        settings.setOutputCount(1);
    }

    AppModel::Environment env{standardDefaults(), keychain};
    env.handleSignals = mode == "send" || sendTo;
    env.seams.terminate = [&loop] { loop.stopMainLoop(); };
    AppModel model(std::move(env));
    loop.drainMainQueue();

    if (mode == "start") {
        const auto restored = model.restoredOutput();
        say("restored " + (restored ? restored->name : std::string("-")) + " crash=" +
            (restored && restored->afterCrash ? "1" : "0") + " default=" + defaultOutputName());
        // A quit: the mixer puts back what it changed (and what a crash left lowered).
        model.seams().shutDownMixer();
        standardDefaults().flush();
        return 0;
    }
    if (mode == "solo" && argc > 3) {
        const std::string quiet = argv[2], heard = argv[3];
        if (!serveUntil(
                loop, [&] { return model.isPlaying(quiet) && model.isPlaying(heard); }, 10)) {
            say("not-playing");
            return 1;
        }
        model.setSoloedApp(heard);
        const bool lowered = serveUntil(
            loop,
            [&] {
                for (uint32_t object : model.appSource(quiet)->processObjects()) {
                    if (readProperty<float>(pulse, object, {kPropProcessVolume}) != 0.0f) {
                        return false;
                    }
                }
                return true;
            },
            10);
        say(lowered ? "lowered" : "not-lowered");
        loop.runMainLoop();
        return 0;
    }
    if (mode == "send" || sendTo) {
        model.startStop();
        if (!model.isRunning()) {
            say("failed " + model.startError().value_or("?"));
            return 1;
        }
        if (sendTo && !serveUntil(
                          loop, [&] { return model.rows()[0].connected; }, 10)) {
            say("not-playing");
            return 1;
        }
        say("sending default=" + defaultOutputName());
        loop.runMainLoop();
        standardDefaults().flush();
        say("stopped default=" + defaultOutputName());
        return 0;
    }
    say("usage: model_runner send|send-to UID VOLUME|start|solo QUIET HEARD");
    return 2;
}
