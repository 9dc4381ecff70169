// A muted app on both real sound servers (PulseAudio with its stream memory, PipeWire with its
// session manager): the user set the app's stream to 40 % in the desktop's mixer, Ondrel mutes
// the app, and three more streams of the app start one after another. Each is silent from its
// first frame on the sink's monitor, unmuting puts every stream back at the user's 40 % (not
// muted), and after the mixer shuts down the app's next stream starts at 40 %, heard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/mixer/app_mixer_engine.h"
#include "core/mixer/lowered_streams.h"
#include "core/mixer/stream_volume_mix_builder.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

constexpr const char* kApp = "org.example.Tone";
constexpr float kFortyPercent = 0.064f;  // 40 % on the servers' cubic scale, linear
constexpr float kAmplitude = 0.5f;

bool runUntil(const std::function<bool()>& done, double timeoutSec) {
    return waitUntil(done, timeoutSec, [] { threadDispatcher().drainMainQueue(); });
}

std::vector<float> tone(double seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * 48000) * 2);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        out[2 * i] = out[2 * i + 1] =
            kAmplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / 48000));
    }
    return out;
}

// Every stream of the app the server lists now.
std::vector<uint32_t> streamsOfApp(AudioSystem& sys) {
    std::vector<uint32_t> found;
    for (uint32_t object : readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropProcessList})
                               .value_or(ObjectList{})) {
        if (readProperty<std::string>(sys, object, {kPropProcessAppID}) == kApp)
            found.push_back(object);
    }
    return found;
}

bool atFortyPercent(AudioSystem& sys, uint32_t object) {
    const auto volume = readProperty<float>(sys, object, {kPropProcessVolume});
    return volume && std::fabs(*volume - kFortyPercent) < 0.002f;
}

struct Server {
    const char* name;
    bool pipewire;
};

class MixerNewStreams : public ::testing::TestWithParam<Server> {};

TEST_P(MixerNewStreams, AMutedAppsNewStreamsAreSilentAndTheUsersVolumeSurvives) {
    const Server which = GetParam();
    if (which.pipewire ? !PrivatePulseServer::pipewireAvailable()
                       : !PrivatePulseServer::available()) {
        SKIP_OR_FAIL_WITHOUT(std::string(which.name) + " is not installed");
    }
    PrivatePulseServer::Options serverOptions;
    serverOptions.pipewire = which.pipewire;
    serverOptions.streamRestore = !which.pipewire;
    PrivatePulseServer server(serverOptions);
    const std::string sink = PrivatePulseServer::kBluetoothSink;
    PulseAudioSystem::Options options;
    options.serverAddress = server.serverAddress();
    PulseAudioSystem sys(options);
    ASSERT_TRUE(sys.isConnected());
    ScopedAudioSystem installed(sys);

    const std::vector<std::pair<std::string, std::string>> app = {{"application.id", kApp}};
    std::vector<std::unique_ptr<PrivatePulseServer::Player>> players;
    players.push_back(server.play(sink, tone(60), 48000, 2, 100, app));
    std::vector<uint32_t> streams;
    ASSERT_TRUE(runUntil([&] { return (streams = streamsOfApp(sys)).size() == 1; }, 10));
    const std::string index =
        std::to_string(readProperty<uint32_t>(sys, streams[0], {kPropProcessServerIndex}).value());
    // The user's own volume, set in the desktop's mixer.
    server.pactl({"set-sink-input-volume", index, "40%"});
    ASSERT_TRUE(runUntil([&] { return atFortyPercent(sys, streams[0]); }, 5));

    MemoryDefaults store;
    auto record = std::make_shared<LoweredStreams>(store);
    AppMixerEngine engine([record](std::shared_ptr<Queue> queue) {
        return std::make_unique<StreamVolumeMixBuilder>(std::move(queue), record);
    });
    engine.apply({{kApp, {streams, 0.0f}}});
    ASSERT_TRUE(runUntil(
        [&] { return readProperty<float>(sys, streams[0], {kPropProcessVolume}) == 0.0f; }, 5));

    auto monitor = server.record(sink + ".monitor", 48000, 2);
    const auto admit = engine.admitter();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("new stream " + std::to_string(n));
        const size_t before = monitor->framesSoFar();
        players.push_back(server.play(sink, tone(30), 48000, 2, 100, app));
        std::vector<uint32_t> now;
        ASSERT_TRUE(runUntil([&] { return (now = streamsOfApp(sys)).size() == streams.size() + 1; },
                             10));
        for (uint32_t object : now) {
            if (std::find(streams.begin(), streams.end(), object) == streams.end()) {
                admit(object, kApp);  // as the catalogue's poll hands a stream it has just seen
                streams.push_back(object);
            }
        }
        // Half a second of the new stream on the monitor, every 10 ms of it silent.
        ASSERT_TRUE(runUntil([&] { return monitor->framesSoFar() > before + 24000; }, 10));
        EXPECT_LT(monitor->peakSince(before), 0.002f) << "the muted app's new stream was heard";
        engine.apply({{kApp, {streams, 0.0f}}});
    }

    engine.apply({{kApp, {streams, 1.0f}}});
    for (uint32_t object : streams) {
        EXPECT_TRUE(runUntil([&] { return atFortyPercent(sys, object); }, 5))
            << "stream " << object << " at "
            << readProperty<float>(sys, object, {kPropProcessVolume}).value_or(-1);
    }
    const size_t unmuted = monitor->framesSoFar();
    ASSERT_TRUE(runUntil([&] { return monitor->framesSoFar() > unmuted + 24000; }, 10));
    EXPECT_GT(monitor->peakSince(unmuted + 12000), kAmplitude * kFortyPercent * 0.5f)
        << "nothing heard after unmuting";
    EXPECT_EQ(server.pactl({"list", "sink-inputs"}).find("Mute: yes"), std::string::npos)
        << server.pactl({"list", "sink-inputs"});

    // Muted again, then quit: the app's next stream starts at the user's volume, heard.
    engine.apply({{kApp, {streams, 0.0f}}});
    ASSERT_TRUE(runUntil(
        [&] { return readProperty<float>(sys, streams[0], {kPropProcessVolume}) == 0.0f; }, 5));
    engine.shutdown();
    for (uint32_t object : streams) EXPECT_TRUE(atFortyPercent(sys, object)) << object;
    players.clear();
    ASSERT_TRUE(runUntil([&] { return streamsOfApp(sys).empty(); }, 10));
    const size_t after = monitor->framesSoFar();
    players.push_back(server.play(sink, tone(30), 48000, 2, 100, app));
    std::vector<uint32_t> next;
    ASSERT_TRUE(runUntil([&] { return (next = streamsOfApp(sys)).size() == 1; }, 10));
    EXPECT_TRUE(runUntil([&] { return atFortyPercent(sys, next[0]); }, 5))
        << readProperty<float>(sys, next[0], {kPropProcessVolume}).value_or(-1);
    ASSERT_TRUE(runUntil([&] { return monitor->framesSoFar() > after + 48000; }, 10));
    EXPECT_GT(monitor->peakSince(after), kAmplitude * kFortyPercent * 0.5f)
        << "the next stream after quitting is not heard";
    EXPECT_TRUE(record->load().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, MixerNewStreams,
                         ::testing::Values(Server{"PulseAudio", false}, Server{"PipeWire", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondrel::testkit
