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
    const std::vector<float> silence(48000 * 2 * 8, 0.0f);  // outlasts the measurement
    std::vector<std::unique_ptr<testkit::PrivatePulseServer::Player>> players;
    for (int i = 0; i < 60; ++i) {
        players.push_back(server.play(testkit::PrivatePulseServer::kUsbSink, silence, 48000, 2, 50,
                                      {{"application.id", "app" + std::to_string(i % 20)}}));
    }
    const bool listed = testkit::waitUntil(
        [&] {
            return readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropProcessList})
                       .value_or(ObjectList{})
                       .size() >= 60;
        },
        10);
    if (!listed) {
        state.SkipWithError("the streams did not appear");
        return;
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
