// The model's per-app mixer on a real sound server, PulseAudio and PipeWire's: a player that
// names only its application is an app under that name; a muted app's new stream and another
// app's new stream under a solo are silenced within 20 ms of their start, as heard on the
// sink's monitor; a stream the user set to 40 % comes back to 40 % at 100 % and at quit, and the
// app's next stream starts at 40 %, also after its stream ended while muted.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "app/model/app_model.h"
#include "core/mixer/app_identity.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/defaults/defaults.h"
#include "platform/defaults/file_defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

constexpr uint32_t kRate = 48000;
constexpr const char* kSink = "out";
constexpr float kLoud = 0.05f;  // well above silence, far below the tone's 0.5

std::vector<float> tone(double seconds, float amplitude) {
    std::vector<float> out(static_cast<size_t>(seconds * kRate) * 2);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        out[2 * i] = out[2 * i + 1] =
            amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / kRate));
    }
    return out;
}

// How long the recording carries sound: the frames with a sample above kLoud, in ms.
double heardMs(const std::vector<float>& interleaved) {
    size_t loud = 0;
    for (size_t frame = 0; frame + 1 < interleaved.size(); frame += 2) {
        if (std::fabs(interleaved[frame]) > kLoud || std::fabs(interleaved[frame + 1]) > kLoud) {
            ++loud;
        }
    }
    return 1000.0 * static_cast<double>(loud) / kRate;
}

class MixerModelOnServer : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        const bool pipeWire = GetParam();
        if (pipeWire ? !PrivatePulseServer::pipewireAvailable()
                     : !PrivatePulseServer::available()) {
            SKIP_OR_FAIL_WITHOUT(pipeWire ? "PipeWire is not installed"
                                          : "PulseAudio is not installed");
        }
        PrivatePulseServer::Options options;
        options.sinks = {{kSink, "Out", kRate, 2}};
        options.defaultSink = kSink;
        options.pipewire = pipeWire;
        options.streamRestore = !pipeWire;  // PipeWire's session manager remembers by itself
        server = std::make_unique<PrivatePulseServer>(options);
        PulseAudioSystem::Options connect;
        connect.serverAddress = server->serverAddress();
        pulse = std::make_unique<PulseAudioSystem>(connect);
        ASSERT_TRUE(pulse->isConnected());
        installed = std::make_unique<ScopedAudioSystem>(*pulse);
        // The settings file on disk, as on a desktop: the lowered-streams record is written
        // there while new streams are silenced.
        char folder[] = "/tmp/ondrel-mm-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        settingsDir = folder;
        defaults = std::make_unique<FileDefaults>(settingsDir / "settings.json");
        AppModel::Environment env{*defaults, keychain};
        env.handleSignals = false;
        env.mixer.identity = std::make_shared<AppIdentity>(std::vector<std::filesystem::path>{},
                                                           std::vector<std::string>{});
        model = std::make_unique<AppModel>(std::move(env));
    }
    void TearDown() override {
        model.reset();
        installed.reset();
        pulse.reset();
        players.clear();
        server.reset();
        defaults.reset();
        if (!settingsDir.empty()) std::filesystem::remove_all(settingsDir);
    }

    bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
        return waitUntil(done, seconds, [] { threadDispatcher().drainMainQueue(); });
    }
    void play(const std::vector<float>& samples,
              const std::vector<std::pair<std::string, std::string>>& properties) {
        players.push_back(server->play(kSink, samples, kRate, 2, 50, properties));
    }
    // The app's stream objects once it plays with `count` of them.
    std::vector<uint32_t> streamsOf(const std::string& id, size_t count) {
        std::vector<uint32_t> objects;
        pumpUntil([&] {
            const std::optional<AppSource> source = model->appSource(id);
            objects = source ? source->processObjects() : std::vector<uint32_t>{};
            return objects.size() == count;
        });
        return objects;
    }
    float volumeOf(uint32_t object) {
        return readProperty<float>(*pulse, object, {kPropProcessVolume}).value_or(-1);
    }
    // Records the sink for `seconds` while `during` runs at the start.
    std::vector<float> recorded(double seconds, const std::function<void()>& during) {
        auto recorder = server->record(std::string(kSink) + ".monitor", kRate, 2);
        EXPECT_TRUE(pumpUntil([&] { return recorder->framesSoFar() > kRate / 10; }));
        const size_t from = recorder->framesSoFar() * 2;
        during();
        const size_t goal = recorder->framesSoFar() + static_cast<size_t>(seconds * kRate);
        EXPECT_TRUE(pumpUntil([&] { return recorder->framesSoFar() >= goal; }, seconds + 10));
        std::vector<float> all = recorder->stop();
        return std::vector<float>(all.begin() + std::ptrdiff_t(std::min(from, all.size())),
                                  all.end());
    }
    // The stream of `app` that plays now, found without the model (0: none yet).
    uint32_t playingStreamOf(const std::string& app) {
        for (uint32_t object :
             readProperty<ObjectList>(*pulse, kAudioObjectSystem, {kPropProcessList})
                 .value_or(ObjectList{})) {
            if (readProperty<std::string>(*pulse, object, {kPropProcessAppID}) == app &&
                readProperty<uint32_t>(*pulse, object, {kPropProcessIsRunningOutput}) == 1u) {
                return object;
            }
        }
        return 0;
    }
    // Sets the stream to 40 % as the user would in the desktop's mixer; its volume then.
    float setToFortyPercent(uint32_t object) {
        const uint32_t index =
            readProperty<uint32_t>(*pulse, object, {kPropProcessServerIndex}).value_or(0);
        server->pactl({"set-sink-input-volume", std::to_string(index), "40%"});
        EXPECT_TRUE(pumpUntil([&] { return isFortyPercent(object); })) << serverVolume(object);
        return volumeOf(object);
    }
    bool isFortyPercent(uint32_t object) {
        return serverVolume(object).find(" 40% ") != std::string::npos;
    }
    // The server's own report of a stream's volume ("... / 40% / ...").
    std::string serverVolume(uint32_t object) {
        const auto index = readProperty<uint32_t>(*pulse, object, {kPropProcessServerIndex});
        if (!index) return {};
        const std::string all = server->pactl({"list", "sink-inputs"});
        const size_t block = all.find("Sink Input #" + std::to_string(*index) + "\n");
        if (block == std::string::npos) return {};
        const size_t line = all.find("\tVolume:", block);
        return line == std::string::npos ? std::string()
                                         : all.substr(line, all.find('\n', line) - line);
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::unique_ptr<PulseAudioSystem> pulse;
    std::unique_ptr<ScopedAudioSystem> installed;
    std::filesystem::path settingsDir;
    std::unique_ptr<FileDefaults> defaults;
    MemoryKeychain keychain;
    std::unique_ptr<AppModel> model;
    std::vector<std::unique_ptr<PrivatePulseServer::Player>> players;
};

TEST_P(MixerModelOnServer, ANamedPlayerIsAnAppAndNewStreamsObeyMuteAndSoloAtOnce) {
    const std::vector<float> silence(kRate * 60 * 2, 0.0f);
    const std::vector<std::pair<std::string, std::string>> musicPlayer = {
        {"application.name", "Music Player"}};
    play(silence, musicPlayer);
    const std::string id = "exe:pacat";
    ASSERT_EQ(streamsOf(id, 1).size(), 1u);
    ASSERT_TRUE(pumpUntil([&] {
        const auto apps = model->playingApps();
        return apps.size() == 1 && apps[0].id() == id;
    }));
    EXPECT_EQ(model->appName(id), "Music Player");

    // Muted, then a second stream of the same app starts with a tone.
    model->toggleAppMute(id);
    const uint32_t first = streamsOf(id, 1)[0];
    ASSERT_TRUE(pumpUntil([&] { return volumeOf(first) == 0.0f; }));
    const std::vector<float> loud = tone(20, 0.5f);
    const double mutedMs = heardMs(recorded(1.5, [&] { play(loud, musicPlayer); }));
    ASSERT_EQ(streamsOf(id, 2).size(), 2u) << "the second stream plays";
    EXPECT_LE(mutedMs, 20.0) << "heard from the muted app's new stream";
    // The tone is there to be heard: unmuted, it is.
    model->toggleAppMute(id);
    const uint32_t second = streamsOf(id, 2)[1];
    EXPECT_TRUE(pumpUntil([&] { return volumeOf(second) == 1.0f; })) << serverVolume(second);
    EXPECT_GT(heardMs(recorded(1.0, [] {})), 500.0) << serverVolume(second);
    std::printf("muted app's new stream heard for %.1f ms\n", mutedMs);

    // Soloed (its tone stopped), then another app's stream starts with a tone.
    players[1].reset();
    ASSERT_EQ(streamsOf(id, 1).size(), 1u);
    model->setSoloedApp(id);
    const double soloMs = heardMs(recorded(1.5, [&] {
        play(loud, {{"application.id", "org.example.Chat"}});
    }));
    const std::vector<uint32_t> chat = streamsOf("org.example.Chat", 1);
    ASSERT_EQ(chat.size(), 1u) << "the chat plays";
    EXPECT_LE(soloMs, 20.0) << "heard from the soloed-out app's new stream";
    model->setSoloedApp(std::nullopt);
    EXPECT_TRUE(pumpUntil([&] { return volumeOf(chat[0]) == 1.0f; })) << serverVolume(chat[0]);
    EXPECT_GT(heardMs(recorded(1.0, [] {})), 500.0) << "the chat's tone plays";
    std::printf("soloed-out app's new stream heard for %.1f ms\n", soloMs);
}

TEST_P(MixerModelOnServer, TheUsersOwnStreamVolumeComesBackAtFullLevelAndAtQuit) {
    const std::vector<float> silence(kRate * 60 * 2, 0.0f);
    const std::vector<std::pair<std::string, std::string>> radioPlayer = {
        {"application.id", "org.example.Radio"}};
    play(silence, radioPlayer);
    const std::vector<uint32_t> streams = streamsOf("org.example.Radio", 1);
    ASSERT_EQ(streams.size(), 1u);
    const uint32_t radio = streams[0];
    const float own = setToFortyPercent(radio);

    model->setAppLevel("org.example.Radio", 0.5);
    EXPECT_TRUE(pumpUntil([&] { return std::fabs(volumeOf(radio) - own * 0.5f) < 1e-3f; }))
        << volumeOf(radio);
    model->setAppLevel("org.example.Radio", 1.0);
    EXPECT_TRUE(pumpUntil([&] { return isFortyPercent(radio); }))
        << "at 100 %: " << serverVolume(radio);

    model->setAppLevel("org.example.Radio", 0.25);
    EXPECT_TRUE(pumpUntil([&] { return std::fabs(volumeOf(radio) - own * 0.25f) < 1e-3f; }));
    model->seams().shutDownMixer();
    EXPECT_TRUE(pumpUntil([&] { return isFortyPercent(radio); }))
        << "at quit: " << serverVolume(radio);
    model.reset();

    // The server remembers the user's 40 % for the app, not a lowering: its next stream starts
    // there.
    players.clear();
    ASSERT_TRUE(pumpUntil([&] { return playingStreamOf("org.example.Radio") == 0; }));
    play(silence, radioPlayer);
    uint32_t next = 0;
    ASSERT_TRUE(pumpUntil([&] { return (next = playingStreamOf("org.example.Radio")) != 0; }));
    EXPECT_TRUE(pumpUntil([&] { return isFortyPercent(next); }, 5))
        << "the next stream: " << serverVolume(next);
}

// A muted app's stream that ends while muted leaves the server remembering silence under its
// key: after quit, the app's next stream starts at the volume the user had given the app (40 %),
// neither silent nor at full.
TEST_P(MixerModelOnServer, AStreamThatEndedLoweredLeavesTheUsersVolumeAfterQuit) {
    const std::vector<float> silence(kRate * 60 * 2, 0.0f);
    const std::vector<std::pair<std::string, std::string>> chat = {
        {"application.id", "org.example.Chat"}, {"application.name", "Chat"}};
    play(silence, chat);
    const std::vector<uint32_t> first = streamsOf("org.example.Chat", 1);
    ASSERT_EQ(first.size(), 1u);
    setToFortyPercent(first[0]);
    model->toggleAppMute("org.example.Chat");
    ASSERT_TRUE(pumpUntil([&] { return volumeOf(first[0]) == 0.0f; }));
    // Long enough for a session manager to save the muted volume.
    keepPumping(1.5, [] { threadDispatcher().drainMainQueue(); });
    players.clear();
    ASSERT_TRUE(pumpUntil([&] { return !model->appSource("org.example.Chat"); }));
    model->seams().shutDownMixer();
    model.reset();

    play(silence, chat);
    uint32_t next = 0;
    ASSERT_TRUE(pumpUntil([&] { return (next = playingStreamOf("org.example.Chat")) != 0; }));
    EXPECT_TRUE(pumpUntil([&] { return isFortyPercent(next); }, 5)) << serverVolume(next);
}

INSTANTIATE_TEST_SUITE_P(Servers, MixerModelOnServer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PipeWire" : "PulseAudio"; });

}  // namespace
}  // namespace ondrel::testkit
