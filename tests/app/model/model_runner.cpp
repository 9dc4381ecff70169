// A model in a process of its own, for the end-to-end tests: over the user's sound server
// ($PULSE_SERVER), the standard defaults ($XDG_CONFIG_HOME) and the headless main loop.
//
//   model_runner send   turns sending on, prints "sending", and runs until SIGINT or SIGTERM
//   model_runner start  makes the model, prints what it handed back, and ends
//
// Each line it prints is flushed at once; the test reads them through a pipe.

#include <cstdio>
#include <string>

#include "app/model/app_model.h"
#include "core/engine/audio_devices.h"
#include "core/engine/system_output.h"
#include "core/settings/settings.h"
#include "platform/audio/linux/pulse_audio_system.h"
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

    AppModel::Environment env{standardDefaults(), keychain};
    env.handleSignals = mode == "send";
    env.seams.terminate = [&loop] { loop.stopMainLoop(); };
    AppModel model(std::move(env));
    loop.drainMainQueue();

    if (mode == "start") {
        const auto restored = model.restoredOutput();
        say("restored " + (restored ? restored->name : std::string("-")) + " crash=" +
            (restored && restored->afterCrash ? "1" : "0") + " default=" + defaultOutputName());
        standardDefaults().flush();
        return 0;
    }
    if (mode == "send") {
        model.startStop();
        if (!model.isRunning()) {
            say("failed " + model.startError().value_or("?"));
            return 1;
        }
        say("sending default=" + defaultOutputName());
        loop.runMainLoop();
        standardDefaults().flush();
        say("stopped default=" + defaultOutputName());
        return 0;
    }
    say("usage: model_runner send|start");
    return 2;
}
