#pragma once
// A virtual-time world for the application model: a TestLoop, a simulated audio system with the
// capture driver and a few outputs, an in-memory defaults store, keychain and Bonjour, an AirPlay
// timing daemon of its own, and a model made on demand over them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "app/model/row_hues.h"
#include "core/airplay/airplay_clock.h"
#include "core/engine/multi_output_engine.h"
#include "core/engine/system_output.h"
#include "core/netout/real_time_clock.h"
#include "core/settings/eq_preset.h"
#include "core/settings/settings.h"
#include "core/system/login_item.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/bonjour/memory_bonjour.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/test_loop.h"
#include "platform/keychain/keychain.h"

namespace ondrel::testkit {

class FakeLoginItem final : public LoginItem {
  public:
    void registerItem() override {
        ++registrations;
        if (refuse) throw LoginItemError("Not allowed");
    }
    void unregisterItem() override { ++unregistrations; }
    bool refuse = false;
    int registrations = 0;
    int unregistrations = 0;
};

// An in-memory store that counts the writes to each key, so a test can tell a change that was
// persisted from one that was not.
class CountingDefaults final : public Defaults {
  public:
    std::vector<std::string> keys() const override { return inner_.keys(); }
    int writes(const std::string& key) const {
        const auto found = writes_.find(key);
        return found == writes_.end() ? 0 : found->second;
    }

  protected:
    std::optional<DefaultsValue> stored(const std::string& key) const override {
        return inner_.persistentObject(key);
    }
    void setStored(const std::string& key, DefaultsValue value) override {
        ++writes_[key];
        inner_.set(key, std::move(value));
    }
    void removeStored(const std::string& key) override {
        ++writes_[key];
        inner_.remove(key);
    }

  private:
    MemoryDefaults inner_;
    std::map<std::string, int> writes_;
};

class ModelWorld : public ::testing::Test {
  protected:
    ModelWorld() : sim(loop.clock()), installed(sim) {
        char pattern[] = "/tmp/ondrel-model-XXXXXX";
        dir = ::mkdtemp(pattern);
        airplayClock = std::make_unique<AirPlayClock>(dir / "airplay-clock.pid");
        speakers = addOutput("speakers", "Speakers");
        usb = addOutput("usb", "USB DAC", 44100);
        driver = sim.addDevice(SimDeviceConfig::captureDriver());
        sim.setSignal(driver, [](float* out, uint32_t frames, uint32_t channels, double first) {
            for (uint32_t f = 0; f < frames; ++f) {
                const auto v =
                    static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * (first + f) / 48000));
                for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = v;
            }
        });
        SystemOutput::setDefaultOutput(speakers);
        loop.runUntilIdle();
    }
    ~ModelWorld() override {
        model.reset();
        airplayClock.reset();
        std::filesystem::remove_all(dir);
    }

    AudioObjectId addOutput(const std::string& uid, const std::string& name, double rateHz = 48000,
                            uint32_t transport = kTransportUSB) {
        SimDeviceConfig config = SimDeviceConfig::output(uid, name, rateHz);
        config.transport = transport;
        return sim.addDevice(config);
    }

    // The store as an earlier run would have left it.
    Settings store() { return Settings(defaults, keychain); }
    void storeRows(const std::vector<OutputSettings>& records) {
        Settings s = store();
        for (size_t i = 0; i < records.size(); ++i) s.saveOutput(static_cast<int>(i), records[i]);
        s.setOutputCount(static_cast<int>(records.size()));
    }
    static OutputSettings local(const std::string& uid) {
        OutputSettings s;
        s.deviceUID = uid;
        return s;
    }

    AppModel& makeModel() {
        model = std::make_unique<AppModel>(environment(defaults));
        loop.runUntilIdle();
        return *model;
    }

    // The world's environment for a model over `store`.
    AppModel::Environment environment(Defaults& store) {
        AppModel::Environment env{store, realKeychain ? *realKeychain : keychain};
        env.loginItem = &loginItem;
        env.handleSignals = false;
        env.driftLogPath = (dir / "drift.csv").string();
        env.resourcesDirectory = dir / "resources";
        env.seams.terminate = [this] { ++terminations; };
        env.seams.pushToRemotes = [this] { ++remotePushes; };
        env.seams.copyToPasteboard = [this](const std::string& text) { pasteboard = text; };
        env.airplay.browser.bonjour = &bonjour;
        env.airplay.browser.localIdentity = [] { return AirPlayBrowser::LocalIdentity{}; };
        env.airplay.browser.computerName = [] { return std::string("Test Mac"); };
        env.airplay.clock = airplayClock.get();
        env.cast.browser.bonjour = &bonjour;
        // The announced services are stand-ins that nothing listens for.
        env.airplay.browser.reachable = [](const std::string&, int, double) { return true; };
        env.cast.browser.reachable = env.airplay.browser.reachable;
        env.cast.sender.pumpClock = &pumpClock;
        // Any free port: tests run side by side.
        env.guests.port = 0;
        env.guests.lanIPv4 = [] { return std::optional<std::string>("192.168.1.20"); };
        configure(env);
        return env;
    }

    // What a fixture adds to the model's environment.
    virtual void configure(AppModel::Environment&) {}

    // Lets every queued item run, including the engine's device opens.
    void settle() {
        for (int i = 0; i < 50 && loop.runUntilIdle() > 0; ++i) {
        }
    }

    std::optional<AudioObjectId> defaultOutput() { return SystemOutput::defaultOutput(); }

    TestLoop loop;
    testkit::RealTimeClock pumpClock;  // Cast pumps pace real time, apart from the loop
    SimAudio sim;
    ScopedAudioSystem installed;
    CountingDefaults defaults;
    MemoryKeychain keychain;
    // A test that needs a real secret store's answers sets it before makeModel().
    Keychain* realKeychain = nullptr;
    MemoryBonjour bonjour;
    std::unique_ptr<AirPlayClock> airplayClock;
    FakeLoginItem loginItem;
    std::filesystem::path dir;
    AudioObjectId speakers = 0, usb = 0, driver = 0;
    int terminations = 0;
    int remotePushes = 0;
    std::string pasteboard;
    std::unique_ptr<AppModel> model;  // last: goes first
};

}  // namespace ondrel::testkit
