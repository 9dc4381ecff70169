// The catalogue and the engine on a private PulseAudio server with players that name their
// application and role: the streams are listed and folded by app, a gain of 0.5 is heard 6 dB
// down on the sink's monitor and comes back when another client sets the young stream to full,
// 0 is silence, and shutting down puts the stream back to full.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/mixer/app_catalog.h"
#include "core/mixer/app_mixer_engine.h"
#include "core/mixer/stream_volume_mix_builder.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

bool runUntil(const std::function<bool()>& done, double timeoutSec) {
    return waitUntil(done, timeoutSec, [] { threadDispatcher().drainMainQueue(); });
}

std::vector<float> sine(double seconds, float amplitude) {
    std::vector<float> out(static_cast<size_t>(seconds * 48000) * 2);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        out[2 * i] = out[2 * i + 1] =
            amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / 48000));
    }
    return out;
}

// The tone's level as the amplitude of a sine of the same power. Not its peak: the sink runs at
// 44.1 kHz, and a dropout of the test's own player on a busy machine comes out of the
// resamplers with the ringing of a band-limited step, up to 9 % (0.8 dB) above the tone's
// peak (seen once: +0.77 dB), where the power moves by far less.
float level(const std::vector<float>& samples) {
    double power = 0;
    for (float v : samples) power += static_cast<double>(v) * v;
    return samples.empty() ? 0.0f
                           : static_cast<float>(std::sqrt(2 * power / double(samples.size())));
}

constexpr auto npos = std::string::npos;

// The server's own report of a stream's volume ("Volume: front-left: … / -6.02 dB, …").
std::string serverVolumeLine(const PrivatePulseServer& server, uint32_t index) {
    const std::string all = server.pactl({"list", "sink-inputs"});
    const size_t block = all.find("Sink Input #" + std::to_string(index) + "\n");
    if (block == npos) return {};
    const size_t line = all.find("\tVolume:", block);
    return line == npos ? std::string() : all.substr(line, all.find('\n', line) - line);
}

TEST(MixerOnPulseAudio, CatalogueFoldsStreamsAndGainsReachTheSinkMonitor) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("no pulseaudio here");
    PrivatePulseServer::Options serverOptions;
    serverOptions.defaultSink = PrivatePulseServer::kUsbSink;
    serverOptions.streamRestore = true;
    PrivatePulseServer server(serverOptions);
    PulseAudioSystem::Options options;
    options.serverAddress = server.serverAddress();
    PulseAudioSystem sys(options);
    ASSERT_TRUE(sys.isConnected());
    ScopedAudioSystem installed(sys);

    const std::string sink = PrivatePulseServer::kUsbSink;
    const auto tone = sine(30, 0.5f);
    auto player = server.play(sink, tone, 48000, 2, 50,
                              {{"application.id", "org.example.Player"},
                               {"application.name", "Example Player"},
                               {"media.role", "music"}});
    auto second =
        server.play(sink, sine(30, 0.0f), 48000, 2, 50, {{"application.id", "org.example.Player"}});
    auto chime = server.play(sink, sine(30, 0.0f), 48000, 2, 50, {{"media.role", "event"}});

    AppCatalog catalog(0, std::string("ondrel"));
    ASSERT_TRUE(runUntil(
        [&] {
            catalog.refresh();
            const auto& s = catalog.sources();
            return s.size() == 2 && s[1].bundleID == "org.example.Player" &&
                   s[1].processCount() == 2;
        },
        10))
        << catalog.sources().size();
    EXPECT_EQ(catalog.sources()[0].bundleID, "alerts");
    const AppSource app = catalog.sources()[1];
    EXPECT_TRUE(app.playing());

    AppMixerEngine engine([](std::shared_ptr<Queue> queue) {
        return std::make_unique<StreamVolumeMixBuilder>(std::move(queue));
    });
    // What the sink mixed before a change can still come out of its monitor at first (seen:
    // -5.2 dB heard for -6.02): the last half second of a second counts.
    auto heardLevel = [&] {
        auto recorder = server.record(sink + ".monitor", 48000, 2);
        runUntil([&] { return recorder->framesSoFar() > 48000; }, 5);
        const std::vector<float> heard = recorder->stop();
        return level(
            std::vector<float>(heard.begin() + std::ptrdiff_t(heard.size() / 2), heard.end()));
    };
    auto streamVolume = [&](uint32_t object) {
        return readProperty<float>(sys, object, {kPropProcessVolume}).value_or(-1);
    };
    engine.apply({{"org.example.Player", {app.processObjects(), 0.5f}}});
    ASSERT_TRUE(runUntil([&] { return streamVolume(app.processObjects()[0]) < 0.51f; }, 5));
    const double db = 20 * std::log10(heardLevel() / 0.5);
    EXPECT_NEAR(db, -6.02, 0.5);
    // Another client puts the young stream back to full (as PipeWire's session manager may,
    // restoring a remembered volume): the mixer writes its gain again.
    const uint32_t index =
        readProperty<uint32_t>(sys, app.processObjects()[0], {kPropProcessServerIndex}).value();
    server.pactl({"set-sink-input-volume", std::to_string(index), "100%"});
    EXPECT_TRUE(
        runUntil([&] { return serverVolumeLine(server, index).find("-6.02 dB") != npos; }, 5))
        << serverVolumeLine(server, index);

    engine.apply({{"org.example.Player", {app.processObjects(), 0.0f}}});
    ASSERT_TRUE(runUntil([&] { return streamVolume(app.processObjects()[0]) == 0.0f; }, 5));
    EXPECT_LT(heardLevel(), 1e-3f);

    // Another app of the same media role starts at full: the lowering was not remembered.
    auto other = server.play(sink, sine(30, 0.0f), 48000, 2, 50,
                             {{"application.id", "org.example.Other"}, {"media.role", "music"}});
    ASSERT_TRUE(runUntil(
        [&] {
            catalog.refresh();
            return catalog.sources().size() == 3;
        },
        10));
    const AppSource otherApp = catalog.sources()[1];
    ASSERT_EQ(otherApp.bundleID, "org.example.Other");
    EXPECT_EQ(streamVolume(otherApp.processObjects()[0]), 1.0f);

    engine.shutdown();
    for (uint32_t object : app.processObjects()) EXPECT_EQ(streamVolume(object), 1.0f);
    EXPECT_NEAR(20 * std::log10(heardLevel() / 0.5), 0.0, 0.5);
    // And the app's own next stream starts at full.
    player.reset();
    const std::vector<uint32_t> old = app.processObjects();
    auto again = server.play(sink, sine(30, 0.0f), 48000, 2, 50,
                             {{"application.id", "org.example.Player"}, {"media.role", "music"}});
    uint32_t next = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            catalog.refresh();
            for (const AppSource& s : catalog.sources()) {
                if (s.bundleID != "org.example.Player") continue;
                for (uint32_t o : s.processObjects()) {
                    if (std::find(old.begin(), old.end(), o) == old.end()) {
                        next = o;
                    }
                }
            }
            return next != 0;
        },
        10))
        << [&] {
               std::string all;
               for (const AppSource& s : catalog.sources())
                   for (uint32_t o : s.processObjects()) {
                       all += s.bundleID + ":" + std::to_string(o) + " ";
                   }
               return all;
           }();
    EXPECT_EQ(streamVolume(next), 1.0f);
}

}  // namespace
}  // namespace ondrel::testkit
