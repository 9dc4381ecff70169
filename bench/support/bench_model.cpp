#include "support/bench_model.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/engine/system_output.h"
#include "core/guests/guest_server.h"
#include "core/settings/settings.h"
#include "platform/defaults/file_defaults.h"

namespace ondrel::bench {

BenchModel::BenchModel(const BenchModelSetup& setup) {
    char pattern[] = "/tmp/ondrel-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    if (setup.settingsFile) {
        defaults = std::make_unique<FileDefaults>(dir / "settings.json");
    } else {
        defaults = std::make_unique<MemoryDefaults>();
    }
    airplayClock = std::make_unique<AirPlayClock>(dir / "airplay-clock.pid");
    const AudioObjectId driver = sim.addDevice(SimDeviceConfig::captureDriver());
    if (setup.tone) {
        const bool swelling = setup.swelling;
        sim.setSignal(
            driver, [swelling](float* out, uint32_t frames, uint32_t channels, double first) {
                for (uint32_t f = 0; f < frames; ++f) {
                    const double t = (first + f) / 48000;
                    const double level = swelling ? 0.3 + 0.2 * (2 * t - std::floor(2 * t)) : 0.5;
                    const auto v = float(level * std::sin(2 * M_PI * 440 * t));
                    for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = v;
                }
            });
    }
    {
        Settings settings(*defaults, keychain);
        for (int i = 0; i < setup.outputs; ++i) {
            const std::string uid = "out" + std::to_string(i);
            const AudioObjectId device =
                sim.addDevice(SimDeviceConfig::output(uid, "Speaker " + std::to_string(i + 1)));
            if (i == 0) SystemOutput::setDefaultOutput(device);
            OutputSettings record;
            record.deviceUID = uid;
            settings.saveOutput(i, record);
        }
        settings.setOutputCount(setup.outputs);
    }
    if (setup.prepare) setup.prepare(*this);
    loop.runUntilIdle();

    AppModel::Environment env{*defaults, keychain};
    env.loginItem = &loginItem_;
    env.handleSignals = false;
    env.driftLogPath = (dir / "drift.csv").string();
    env.resourcesDirectory = dir / "resources";
    env.airplay.browser.bonjour = &bonjour;
    env.airplay.browser.localIdentity = [] { return AirPlayBrowser::LocalIdentity{}; };
    env.airplay.browser.computerName = [] { return std::string("Bench"); };
    env.airplay.clock = airplayClock.get();
    env.cast.browser.bonjour = &bonjour;
    env.guests.port = 0;
    env.guests.lanIPv4 = [] { return std::optional<std::string>("192.168.1.20"); };
    if (setup.environment) setup.environment(*this, env);
    model = std::make_unique<AppModel>(std::move(env));
    settle();
    model->startStop();
    // Phones join as the guest page server reports them; each gets its own row and sender.
    for (int i = 0; i < setup.guests; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "guest-%04x", i + 1);
        model->handleGuest(GuestServer::Joined{id, "Phone " + std::to_string(i + 1), i + 1});
        settle();
    }
    for (int i = 0; i < 30; ++i) tick(0.1);
}

BenchModel::~BenchModel() {
    model.reset();
    airplayClock.reset();
    defaults.reset();
    std::filesystem::remove_all(dir);
}

void BenchModel::settle() {
    for (int i = 0; i < 50 && loop.runUntilIdle() > 0; ++i) {
    }
}

void BenchModel::tick(double seconds) {
    loop.advance(seconds);
    settle();
}

}  // namespace ondrel::bench
