#pragma once
// A model on virtual time whose per-app mixer lists scripted sound-server streams of a few
// installed applications (a fixture applications/ folder): Player, Radio and Chat.

#include <fstream>

#include "../../model/model_fixture.h"
#include "core/mixer/app_identity.h"
#include "core/mixer/held_builder.h"

namespace ondrel::testkit {

class MixerWorld : public ModelWorld {
  protected:
    MixerWorld() {
        writeApp("org.example.Player", "Player");
        writeApp("org.example.Radio", "Radio");
        writeApp("org.example.Chat", "Chat");
    }
    void configure(AppModel::Environment& env) override {
        env.mixer.identity = std::make_shared<AppIdentity>(std::vector{dir / "applications"},
                                                           std::vector<std::string>{});
        env.mixer.shutdownWaitSec = 0;
        if (held) {
            env.mixer.builder = [this](std::shared_ptr<Queue> queue) {
                return std::make_unique<HeldBuilder>(loop, std::move(queue), holdSec);
            };
        }
    }
    void writeApp(const std::string& id, const std::string& name) {
        std::filesystem::create_directories(dir / "applications");
        std::ofstream(dir / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << id << "\n";
    }
    AudioObjectId play(const std::string& app, bool playing = true) {
        AudioProcessInfo info;
        info.pid = static_cast<uint32_t>(4000 + ++streams);
        info.appId = app;
        info.playing = playing;
        info.restoreKey = "application-id:" + app;
        info.serverIndex = static_cast<uint32_t>(100 + streams);
        return sim.addProcess(info);
    }
    float volume(AudioObjectId stream) { return sim.processInfo(stream).volume; }
    // One catalogue poll and one worker pass.
    void poll() {
        loop.advance(1.0);
        settle();
    }
    // The model with its rows, and the streams listed.
    AppModel& makeMixer(const std::vector<std::string>& apps) {
        for (const std::string& app : apps) play(app);
        AppModel& m = makeModel();
        poll();
        return m;
    }

    int streams = 0;
    // A sound server that holds the mixer's next build for `holdSec` of virtual time.
    bool held = false;
    double holdSec = 0;
};

}  // namespace ondrel::testkit
