// The model's per-app mixer in virtual time on SimAudio's streams: gains from levels, mutes and
// solo reach the streams, the catalogue poll, the debounced save, the permission, the layer's
// capability, restart after a stall, quit; and the lists the views show.

#include <fstream>

#include "core/mixer/app_identity.h"
#include "core/mixer/lowered_streams.h"
#include "core/mixer/settling_streams.h"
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

// A model gone at once, before its mixer's queue got to putting back what an earlier run left
// lowered: the queue runs on, but never reaches the store the model was given (which may go right
// after the model), and the record stays there for the next start.
TEST_F(MixerModel, AModelGoneAtOnceLeavesItsStoreAloneAndTheRecordForTheNextStart) {
    const AudioObjectId player = play("org.example.Player");
    ASSERT_EQ(sim.setProperty(player, {kPropProcessVolume}, 0.0f), kAudioNoError);
    const DefaultsValue lowered =
        DefaultsValue::array({{{"index", 101},
                               {"pid", 4001},
                               {"key", "application-id:org.example.Player"},
                               {"volume", 0.5}}});
    for (const bool storeGoes : {false, true}) {
        SCOPED_TRACE(storeGoes ? "the store goes with the model" : "the store stays");
        auto kept = std::make_unique<MemoryDefaults>();
        kept->set(LoweredStreams::kSettingsKey, lowered);
        { AppModel gone(environment(*kept)); }
        if (storeGoes) kept.reset();
        settle();
        if (kept) {
            EXPECT_EQ(kept->object(LoweredStreams::kSettingsKey), lowered);
        }
        EXPECT_EQ(volume(player), 0.0f) << "put back by the next start, not by a model gone";
    }
}

TEST_F(MixerModel, PlayingAndRememberedListsOrderByNameWithAirPlayFirst) {
    play("app10");
    play("app2");
    play("org.example.NotInstalled");
    play("org.example.Radio", false);
    const AudioObjectId airplay = play("airplay");
    AppModel& m = makeModel();
    poll();
    // An app with no desktop entry is an app too.
    EXPECT_EQ(ids(m.playingApps()),
              (std::vector<std::string>{"airplay", "app2", "app10", "org.example.NotInstalled"}));
    EXPECT_EQ(m.mixer().apps.at("app2").name, "App 2") << "a playing app is remembered by name";
    EXPECT_EQ(m.mixer().apps.at("org.example.NotInstalled").name, "NotInstalled");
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

// A program without a desktop entry: named and drawn as its streams say, remembered under that
// name, and lowered like any app.
TEST_F(MixerModel, AProgramWithoutADesktopEntryIsListedNamedAndLowered) {
    AudioProcessInfo info;
    info.pid = 4100;
    info.binary = "paplay";
    info.appName = "Music Player";
    info.iconName = "audio-x-generic";
    info.playing = true;
    info.serverIndex = 300;
    const AudioObjectId stream = sim.addProcess(info);
    info.iconName = "/tmp/evil.png";
    info.binary = "xplayer";
    info.appName = "";
    info.serverIndex = 301;
    sim.addProcess(info);
    AppModel& m = makeModel();
    poll();
    EXPECT_EQ(ids(m.playingApps()), (std::vector<std::string>{"exe:paplay", "exe:xplayer"}));
    EXPECT_EQ(m.appName("exe:paplay"), "Music Player");
    EXPECT_EQ(m.appName("exe:xplayer"), "xplayer");
    EXPECT_EQ(m.appIcon("exe:paplay"), "audio-x-generic");
    EXPECT_EQ(m.appIcon("exe:xplayer"), std::nullopt) << "a stream names a theme icon, not a file";
    EXPECT_EQ(m.mixer().apps.at("exe:paplay").name, "Music Player");
    m.toggleAppMute("exe:paplay");
    settle();
    EXPECT_EQ(volume(stream), 0.0f);
    sim.removeProcess(stream);
    poll();
    EXPECT_EQ(m.rememberedApps(), (std::vector<std::string>{"airplay", "exe:paplay"}));
    EXPECT_EQ(m.appName("exe:paplay"), "Music Player") << "remembered by the name it played under";
}

// A stream that starts is given its app's gain as soon as the layer reports it: no poll and no
// worker pass (both wait in virtual time) come between.
TEST_F(MixerModel, NewStreamsObeyMuteAndSoloAtOnce) {
    const AudioObjectId player = play("org.example.Player"), radio = play("org.example.Radio");
    AppModel& m = makeModel();
    poll();
    m.toggleAppMute("org.example.Player");
    poll();
    ASSERT_EQ(volume(player), 0.0f);
    const AudioObjectId second = play("org.example.Player");
    settle();
    EXPECT_EQ(volume(second), 0.0f) << "a muted app's new stream";

    m.setSoloedApp("org.example.Radio");
    poll();
    const AudioObjectId chat = play("org.example.Chat");
    const AudioObjectId program = [&] {
        AudioProcessInfo info;
        info.binary = "aplay";
        info.playing = true;
        info.serverIndex = 400;
        return sim.addProcess(info);
    }();
    settle();
    EXPECT_EQ(volume(chat), 0.0f) << "another app's new stream under a solo";
    EXPECT_EQ(volume(program), 0.0f) << "a program without an entry is soloed out too";
    EXPECT_EQ(volume(radio), 1.0f);

    // The solo ends before the catalogue has listed the new streams: they are given back.
    m.setSoloedApp(std::nullopt);
    loop.advance(0.6);
    settle();
    EXPECT_EQ(volume(chat), 1.0f);
    EXPECT_EQ(volume(program), 1.0f);
    EXPECT_EQ(volume(second), 0.0f) << "still muted";
}

// The volume a stream had before the mixer changed it is what "back to normal" puts back, and a
// volume the user gives a lowered stream elsewhere becomes the app's level.
TEST_F(MixerModel, AStreamsOwnVolumeComesBackAndAChangeElsewhereBecomesTheLevel) {
    const AudioObjectId player = play("org.example.Player");
    sim.setProcessVolume(player, 0.4f);
    AppModel& m = makeModel();
    poll();
    m.setAppLevel("org.example.Player", 0.5);
    poll();
    EXPECT_FLOAT_EQ(volume(player), 0.2f) << "heard at its own volume times the level";
    m.setAppLevel("org.example.Player", 1.0);
    poll();
    EXPECT_FLOAT_EQ(volume(player), 0.4f) << "back to its own volume at 100 %";

    m.setAppLevel("org.example.Player", 0.5);
    poll();
    loop.advance(SettlingStreams::kSettleSec + 1);
    settle();
    sim.setProcessVolume(player, 0.3f);
    settle();
    EXPECT_DOUBLE_EQ(m.mixer().level("org.example.Player"), 0.75)
        << "0.3 of its own 0.4, taken as the level";
    loop.advance(1);
    settle();
    EXPECT_FLOAT_EQ(volume(player), 0.3f) << "not fought";

    m.seams().shutDownMixer();
    settle();
    EXPECT_FLOAT_EQ(volume(player), 0.4f) << "at quit";
}

}  // namespace
}  // namespace ondrel::testkit
