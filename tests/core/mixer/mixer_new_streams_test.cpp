// A muted app on both real sound servers (PulseAudio with its stream memory, PipeWire with its
// session manager): the user set the app's stream to 40 % in the desktop's mixer, Ondrel mutes
// the app, and three more streams of the app start one after another. Each is silent from its
// first frame on the sink's monitor, unmuting puts every stream back at the user's 40 % (not
// muted), and after the mixer shuts down the app's next stream starts at 40 %, heard. A run
// that ended while the app was muted (a crash) is repaired at the next start the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/mixer/app_mixer_engine.h"
#include "core/mixer/lowered_streams.h"
#include "core/mixer/stream_volume_mix_builder.h"
#include "core/mixer/stream_volumes.h"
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

// Each player its own pitch, so that streams played together never cancel out.
std::vector<float> tone(double seconds, double hz) {
    std::vector<float> out(static_cast<size_t>(seconds * 48000) * 2);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        out[2 * i] = out[2 * i + 1] =
            kAmplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 48000));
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

class MixerNewStreams : public ::testing::TestWithParam<Server> {
  protected:
    void SetUp() override {
        const Server which = GetParam();
        if (which.pipewire ? !PrivatePulseServer::pipewireAvailable()
                           : !PrivatePulseServer::available()) {
            SKIP_OR_FAIL_WITHOUT(std::string(which.name) + " is not installed");
        }
        PrivatePulseServer::Options serverOptions;
        serverOptions.pipewire = which.pipewire;
        serverOptions.streamRestore = !which.pipewire;
        server = std::make_unique<PrivatePulseServer>(serverOptions);
        PulseAudioSystem::Options options;
        options.serverAddress = server->serverAddress();
        sys = std::make_unique<PulseAudioSystem>(options);
        ASSERT_TRUE(sys->isConnected());
        installed = std::make_unique<ScopedAudioSystem>(*sys);
    }
    void TearDown() override {
        players.clear();
        installed.reset();
        sys.reset();
        server.reset();
    }
    // A player of the app; returns its stream once listed.
    uint32_t play(double seconds) {
        const std::vector<uint32_t> before = streamsOfApp(*sys);
        const double hz = 330.0 + 110.0 * double(players.size());
        players.push_back(
            server->play(sink, tone(seconds, hz), 48000, 2, 100, {{"application.id", kApp}}));
        uint32_t found = 0;
        runUntil(
            [&] {
                for (uint32_t object : streamsOfApp(*sys)) {
                    if (std::find(before.begin(), before.end(), object) == before.end())
                        found = object;
                }
                return found != 0;
            },
            10);
        return found;
    }
    // The user's own volume, set in the desktop's mixer.
    void setToFortyPercent(uint32_t object) {
        const auto index = readProperty<uint32_t>(*sys, object, {kPropProcessServerIndex});
        ASSERT_TRUE(index);
        server->pactl({"set-sink-input-volume", std::to_string(*index), "40%"});
        ASSERT_TRUE(runUntil([&] { return atFortyPercent(*sys, object); }, 5));
    }

    const std::string sink = PrivatePulseServer::kBluetoothSink;
    std::unique_ptr<PrivatePulseServer> server;
    std::unique_ptr<PulseAudioSystem> sys;
    std::unique_ptr<ScopedAudioSystem> installed;
    std::vector<std::unique_ptr<PrivatePulseServer::Player>> players;
};

TEST_P(MixerNewStreams, ARunThatEndedWhileTheAppWasMutedIsRepairedAtTheNextStart) {
    const uint32_t stream = play(60);
    ASSERT_NE(stream, 0u);
    setToFortyPercent(stream);
    MemoryDefaults store;
    auto record = std::make_shared<LoweredStreams>(store);
    {
        const auto held = server->holdSessionManager();  // a busy machine
        StreamVolumes crashed(record);                   // ends without giving anything back
        ASSERT_EQ(crashed.set(stream, 0.0f), kAudioNoError);
    }
    // Started muted by the key; on PipeWire, when the session manager held still saved the
    // silenced stream's own volume and mute under the key after the key's write, at volume 0.
    const uint32_t bornSilent = play(60);
    ASSERT_NE(bornSilent, 0u);
    EXPECT_TRUE(runUntil(
        [&] {
            return readProperty<uint32_t>(*sys, bornSilent, {kPropProcessMute}) == 1u ||
                   readProperty<float>(*sys, bornSilent, {kPropProcessVolume}) == 0.0f;
        },
        5))
        << "the key did not start the app's stream silent";

    StreamVolumes next(record);
    EXPECT_EQ(next.repair(), 1);
    EXPECT_TRUE(record->load().empty());
    for (uint32_t object : {stream, bornSilent}) {
        EXPECT_TRUE(runUntil(
            [&] {
                return atFortyPercent(*sys, object) &&
                       readProperty<uint32_t>(*sys, object, {kPropProcessMute}) == 0u;
            },
            5))
            << object;
    }
    players.clear();
    ASSERT_TRUE(runUntil([&] { return streamsOfApp(*sys).empty(); }, 10));
    const uint32_t after = play(30);
    ASSERT_NE(after, 0u);
    EXPECT_TRUE(runUntil(
        [&] {
            return atFortyPercent(*sys, after) &&
                   readProperty<uint32_t>(*sys, after, {kPropProcessMute}) == 0u;
        },
        5));
}

// The app plays two streams when it is muted, and the session manager is slow to answer: the
// key is set to start streams muted while the first stream is lowered, and what the server tells
// of the key when the second one is does not show that write yet.
TEST_P(MixerNewStreams, AMutedAppsNewStreamsAreSilentAndTheUsersVolumeSurvives) {
    std::vector<uint32_t> streams = {play(60), play(60)};
    for (uint32_t object : streams) {
        ASSERT_NE(object, 0u);
        setToFortyPercent(object);
    }

    MemoryDefaults store;
    auto record = std::make_shared<LoweredStreams>(store);
    AppMixerEngine engine([record](std::shared_ptr<Queue> queue) {
        return std::make_unique<StreamVolumeMixBuilder>(std::move(queue), record);
    });
    auto silent = [&] {
        for (uint32_t object : streams) {
            if (readProperty<float>(*sys, object, {kPropProcessVolume}) != 0.0f) return false;
        }
        return true;
    };
    {
        const auto held = server->holdSessionManager();
        engine.apply({{kApp, {streams, 0.0f}}});
        ASSERT_TRUE(runUntil(silent, 5));
    }

    auto monitor = server->record(sink + ".monitor", 48000, 2);
    const auto admit = engine.admitter();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("new stream " + std::to_string(n));
        const size_t before = monitor->framesSoFar();
        const uint32_t stream = play(30);
        ASSERT_NE(stream, 0u);
        // The catalogue looks once a second: the stream plays a while before it is handed over.
        runUntil([] { return false; }, 0.8);
        admit(stream, kApp);
        streams.push_back(stream);
        // Half a second of the new stream on the monitor, every 10 ms of it silent.
        ASSERT_TRUE(runUntil([&] { return monitor->framesSoFar() > before + 48000; }, 10));
        EXPECT_LT(monitor->peakSince(before), 0.002f) << "the muted app's new stream was heard";
        engine.apply({{kApp, {streams, 0.0f}}});
    }

    engine.apply({{kApp, {streams, 1.0f}}});
    for (uint32_t object : streams) {
        EXPECT_TRUE(runUntil([&] { return atFortyPercent(*sys, object); }, 5))
            << "stream " << object << " at "
            << readProperty<float>(*sys, object, {kPropProcessVolume}).value_or(-1);
    }
    auto unmutedAll = [&] {
        for (uint32_t object : streams) {
            if (readProperty<uint32_t>(*sys, object, {kPropProcessMute}) != 0u) return false;
        }
        return true;
    };
    EXPECT_TRUE(runUntil(unmutedAll, 5)) << server->pactl({"list", "sink-inputs"});
    const size_t unmuted = monitor->framesSoFar();
    ASSERT_TRUE(runUntil([&] { return monitor->framesSoFar() > unmuted + 48000; }, 10));
    EXPECT_GT(monitor->peakSince(unmuted + 24000), kAmplitude * kFortyPercent * 0.5f)
        << "nothing heard after unmuting";

    // Muted again, then quit: the app's next stream starts at the user's volume, heard.
    engine.apply({{kApp, {streams, 0.0f}}});
    ASSERT_TRUE(runUntil(silent, 5));
    engine.shutdown();
    for (uint32_t object : streams) EXPECT_TRUE(atFortyPercent(*sys, object)) << object;
    EXPECT_TRUE(runUntil(unmutedAll, 5));
    players.clear();
    ASSERT_TRUE(runUntil([&] { return streamsOfApp(*sys).empty(); }, 10));
    const size_t after = monitor->framesSoFar();
    const uint32_t next = play(30);
    ASSERT_NE(next, 0u);
    EXPECT_TRUE(runUntil([&] { return atFortyPercent(*sys, next); }, 5))
        << readProperty<float>(*sys, next, {kPropProcessVolume}).value_or(-1);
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
