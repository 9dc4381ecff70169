// The model's per-app mixer in virtual time on SimAudio's streams: gains from levels, mutes and
// solo reach the streams, the catalogue poll, the debounced save, the permission, the layer's
// capability, restart after a stall, quit; and the lists the views show.

#include <fstream>

#include "core/mixer/app_identity.h"
#include "held_builder.h"
#include "model_fixture.h"
#include "platform/log/log.h"
#include "platform/permission/audio_capture_permission.h"

namespace ondrel::testkit {
namespace {

class MixerModel : public ModelWorld {
  protected:
    MixerModel() {
        writeApp("org.example.Player", "Player");
        writeApp("org.example.Radio", "Radio");
        writeApp("org.example.Chat", "Chat");
        writeApp("app2", "App 2");
        writeApp("app10", "App 10");
        writeApp("shairport-sync", "Shairport Sync");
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
    // One poll and one worker pass.
    void poll() {
        loop.advance(1.0);
        settle();
    }
    std::vector<std::string> ids(const std::vector<AppSource>& sources) {
        std::vector<std::string> out;
        for (const AppSource& s : sources) out.push_back(s.id());
        return out;
    }

    int streams = 0;
    bool held = false;
    double holdSec = 0;
};

TEST_F(MixerModel, LevelsMutesAndGroupsReachTheStreamsAndTheSaveComesOnceAfterABurst) {
    const AudioObjectId player = play("org.example.Player"), radio = play("org.example.Radio");
    AppModel& m = makeModel();
    poll();
    ASSERT_EQ(m.appSources().size(), 2u);
    EXPECT_EQ(m.lastGains(), AppGainMap{}) << "apps at full level are left out";

    m.setAppLevel("org.example.Player", 0.9);
    loop.advance(0.1);
    m.setAppLevel("org.example.Player", 0.7);
    loop.advance(0.1);
    m.setAppLevel("org.example.Player", 0.5);
    ASSERT_TRUE(m.lastGains().has_value());
    EXPECT_EQ(m.lastGains()->at("org.example.Player").gain, 0.5f) << "gains follow at once";
    EXPECT_NE(store().appMixer().level("org.example.Player"), 0.5) << "not written yet";
    loop.advance(0.35);
    EXPECT_NE(store().appMixer().level("org.example.Player"), 0.5);
    loop.advance(0.1);
    EXPECT_EQ(store().appMixer().level("org.example.Player"), 0.5)
        << "written 0.4 s after the last";
    settle();
    loop.advance(0.6);
    EXPECT_EQ(volume(player), 0.5f);
    EXPECT_EQ(volume(radio), 1.0f);

    const std::optional<AppGainMap> before = m.lastGains();
    m.setAppLevel("org.example.Player", 0.5);
    EXPECT_EQ(m.lastGains(), before) << "the same level changes nothing";

    m.toggleAppMute("org.example.Radio");
    loop.advance(0.6);
    EXPECT_EQ(volume(radio), 0.0f);
    const std::string group = m.createGroup("Loud", 0.5, {"org.example.Radio"});
    EXPECT_TRUE(m.mixer().group(group).has_value());
    m.toggleAppMute("org.example.Radio");
    loop.advance(0.6);
    EXPECT_EQ(volume(radio), 0.5f) << "the group's level";
    m.setGroupLevel(group, 1.0);
    loop.advance(0.6);
    EXPECT_EQ(volume(radio), 1.0f) << "back at full: out of the map, the stream put back";
}

TEST_F(MixerModel, ASoloSilencesTheOthersUntilItsAppStopsPlaying) {
    const AudioObjectId player = play("org.example.Player"), radio = play("org.example.Radio"),
                        chat = play("org.example.Chat");
    AppModel& m = makeModel();
    m.setAppLevel("org.example.Player", 0.8);
    poll();
    m.setSoloedApp("org.example.Radio");
    loop.advance(0.6);
    EXPECT_EQ(volume(player), 0.0f);
    EXPECT_EQ(volume(chat), 0.0f);
    EXPECT_EQ(volume(radio), 1.0f);
    EXPECT_FALSE(m.lastGains()->count("org.example.Radio")) << "the soloed app at full is left out";

    sim.setProcessPlaying(radio, false);
    poll();
    EXPECT_FALSE(m.soloedApp().has_value());
    loop.advance(0.6);
    EXPECT_EQ(volume(player), 0.8f);
    EXPECT_EQ(volume(chat), 1.0f);
}

TEST_F(MixerModel, ForgettingTheSoloedAppEndsTheSoloEvenWhenTheSettingsNeverHeldIt) {
    play("org.example.Player");
    const AudioObjectId radio = play("org.example.Radio");
    AppModel& m = makeModel();
    poll();
    m.setSoloedApp("org.example.Unknown");
    EXPECT_EQ(m.lastGains()->size(), 2u);
    m.forgetApp("org.example.Unknown");
    EXPECT_FALSE(m.soloedApp().has_value());
    EXPECT_EQ(m.lastGains(), AppGainMap{});
    loop.advance(0.6);
    EXPECT_EQ(volume(radio), 1.0f);
}

TEST_F(MixerModel, WithoutThePermissionNothingIsLoweredUntilARereadFindsItGranted) {
    ScriptedCapturePermission permission;
    permission.current = AudioCapturePermission::Status::denied;
    ScopedCapturePermission installedPermission(permission);
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, std::string_view category, std::string_view message) {
        if (category == "mixer") lines.emplace_back(message);
    });
    const AudioObjectId player = play("org.example.Player");
    storeRows({});
    {
        Settings s = store();
        MixerSettings mixer;
        mixer.setLevel("org.example.Player", 0.25);
        s.setAppMixer(mixer);
    }
    AppModel& m = makeModel();
    poll();
    EXPECT_EQ(m.mixerPermission(), AudioCapturePermission::Status::denied);
    EXPECT_EQ(m.lastGains(), AppGainMap{});
    EXPECT_EQ(volume(player), 1.0f);

    permission.current = AudioCapturePermission::Status::granted;
    for (int i = 0; i < 5; ++i) poll();
    setLogSink({});
    EXPECT_EQ(m.mixerPermission(), AudioCapturePermission::Status::granted);
    EXPECT_EQ(volume(player), 0.25f);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "capture permission granted"), lines.end());

    permission.current = AudioCapturePermission::Status::denied;
    for (int i = 0; i < 5; ++i) poll();
    ASSERT_EQ(m.mixerPermission(), AudioCapturePermission::Status::denied);
    EXPECT_EQ(volume(player), 1.0f) << "a withdrawn permission puts the stream back";
    permission.grantOnRequest = true;
    m.requestMixerPermission();
    EXPECT_EQ(permission.requests, 1);
    EXPECT_EQ(m.mixerPermission(), AudioCapturePermission::Status::denied)
        << "the answer arrives later, on the main queue";
    settle();
    EXPECT_EQ(m.mixerPermission(), AudioCapturePermission::Status::granted);
}

TEST_F(MixerModel, WithoutTheLayersSupportNoEngineRunsAndOnlyTheFirstEmptyMapIsHandedOn) {
    sim.setMixesApps(false);
    const AudioObjectId player = play("org.example.Player");
    AppModel& m = makeModel();
    poll();
    m.setAppLevel("org.example.Player", 0.3);
    poll();
    EXPECT_EQ(m.lastGains(), AppGainMap{});
    EXPECT_EQ(volume(player), 1.0f);
    EXPECT_FALSE(m.restartMixer());
    EXPECT_TRUE(m.appSources().empty()) << "no poll runs";
}

TEST_F(MixerModel, ARestartAfterAStallPushesTheCurrentMapAgain) {
    held = true;
    const AudioObjectId player = play("org.example.Player");
    AppModel& m = makeModel();
    poll();
    holdSec = 6.5;  // over the limit whatever the watchdog's phase
    m.setAppLevel("org.example.Player", 0.5);
    for (int i = 0; i < 3; ++i) poll();
    ASSERT_TRUE(m.mixerStopped());
    EXPECT_EQ(volume(player), 1.0f) << "a stalled engine removes its mixes";
    EXPECT_TRUE(m.restartMixer());
    EXPECT_FALSE(m.mixerStopped());
    loop.advance(0.6);
    EXPECT_EQ(volume(player), 0.5f) << "the same map, pushed again";
}

TEST_F(MixerModel, QuitWritesThePendingSaveAndPutsEveryStreamBack) {
    const AudioObjectId player = play("org.example.Player");
    AppModel& m = makeModel();
    poll();
    m.setAppLevel("org.example.Player", 0.4);
    loop.advance(0.6);
    ASSERT_EQ(volume(player), 0.4f);
    m.setAppLevel("org.example.Player", 0.2);
    ASSERT_TRUE(m.seams().shutDownMixer) << "the shell's quit reaches the model's own";
    m.seams().shutDownMixer();
    EXPECT_EQ(store().appMixer().level("org.example.Player"), 0.2);
    settle();
    EXPECT_EQ(volume(player), 1.0f);
    poll();
    EXPECT_EQ(volume(player), 1.0f) << "no poll or gain after quit";
}

TEST_F(MixerModel, PlayingAndRememberedListsOrderByNameWithAirPlayFirst) {
    play("app10");
    play("app2");
    play("org.example.NotInstalled");
    play("org.example.Radio", false);
    const AudioObjectId airplay = play("airplay");
    AppModel& m = makeModel();
    poll();
    EXPECT_EQ(ids(m.playingApps()), (std::vector<std::string>{"airplay", "app2", "app10"}));
    EXPECT_EQ(m.mixer().apps.at("app2").name, "App 2") << "a playing app is remembered by name";
    EXPECT_FALSE(m.mixer().apps.count("org.example.NotInstalled"));
    EXPECT_EQ(m.rememberedApps(), std::vector<std::string>{}) << "airplay plays";

    m.rememberApp("org.example.Radio");
    m.rememberApp("org.example.Chat");
    EXPECT_EQ(m.rememberedApps(),
              (std::vector<std::string>{"org.example.Chat", "org.example.Radio"}));
    sim.removeProcess(airplay);
    poll();
    EXPECT_EQ(m.rememberedApps(),
              (std::vector<std::string>{"airplay", "org.example.Chat", "org.example.Radio"}));
}

}  // namespace
}  // namespace ondrel::testkit
