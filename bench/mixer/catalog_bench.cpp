// A catalogue refresh with nothing changed: 60 playback streams of 20 apps on a private
// PulseAudio server, read through the sound-server layer's cache. Target: under 100 µs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/mixer/app_catalog.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "support/pulse/private_pulse_server.h"
#include "support/wait.h"

namespace ondrel {
namespace {

void BM_AppCatalogRefreshUnchanged(benchmark::State& state) {
    if (!testkit::PrivatePulseServer::available()) {
        state.SkipWithError("no pulseaudio here");
        return;
    }
    testkit::PrivatePulseServer::Options serverOptions;
    serverOptions.warmSinks = false;
    testkit::PrivatePulseServer server(serverOptions);
    PulseAudioSystem::Options options;
    options.serverAddress = server.serverAddress();
    PulseAudioSystem sys(options);
    ScopedAudioSystem installed(sys);
    // The players connect ten at a time, each ten once their streams are listed: sixty at once
    // overflow the server's queue of connections waiting to be accepted on a busy machine, and
    // those beyond it are refused ("Connection refused") and never play. Mono at 8 kHz keeps
    // the silence that outlasts the measurement to 1 MB a player.
    constexpr uint32_t kPlayerRate = 8000;
    constexpr int kStreams = 60, kAtOnce = 10;
    const std::vector<float> silence(kPlayerRate * 30, 0.0f);
    std::vector<std::unique_ptr<testkit::PrivatePulseServer::Player>> players;
    std::vector<std::string> apps;
    const auto start = [&](size_t i) {
        return server.play(testkit::PrivatePulseServer::kUsbSink, silence, kPlayerRate, 1, 50,
                           {{"application.id", apps[i]}});
    };
    size_t streams = 0;
    while (players.size() < kStreams) {
        for (int i = 0; i < kAtOnce; ++i) {
            apps.push_back("app" + std::to_string(players.size() % 20));
            players.push_back(start(players.size()));
        }
        // A player that ended before its 30 s of silence never got its stream (a connection the
        // busy server refused): it is started again, once, rather than counted as missing.
        bool restarted = false;
        const auto listed = [&] {
            streams = readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropProcessList})
                          .value_or(ObjectList{})
                          .size();
            if (streams >= players.size()) return true;
            for (size_t i = 0; i < players.size() && !restarted; ++i) {
                if (!players[i]->ended()) continue;
                std::fprintf(stderr, "player %zu ended before its stream was listed; again\n", i);
                players[i] = start(i);
                restarted = true;
            }
            return false;
        };
        if (!testkit::waitUntil(listed, 20)) {
            const std::string why = std::to_string(streams) + " of the " +
                                    std::to_string(players.size()) + " streams started appeared";
            state.SkipWithError(why.c_str());
            return;
        }
    }
    AppCatalog catalog(0, std::nullopt);
    catalog.refresh();
    for (auto _ : state) benchmark::DoNotOptimize(catalog.refresh());
    state.counters["apps"] = static_cast<double>(catalog.sources().size());
}
BENCHMARK(BM_AppCatalogRefreshUnchanged)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace
}  // namespace ondrel

BENCHMARK_MAIN();
