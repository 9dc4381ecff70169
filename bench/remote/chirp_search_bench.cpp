// One sweep search of a phone measurement: the newest 1.4 s of the capture stream copied out of
// a ring as the engine's reader does, and the 0.3 s sweep found in it near its peak (target:
// under 20 ms on one core).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "remotekit/acoustic/acoustic_estimator.h"
#include "remotekit/acoustic/remote_timing.h"

namespace {

using namespace ondrel;

constexpr int kSearchFrames = 67200;

void BM_ChirpSearchInNewestCapture(benchmark::State& state) {
    const Chirp sweep = RemoteTiming::sound(48000);
    // A ring of 4 s of quiet noise with the sweep 0.6 s before its newest frame.
    std::vector<float> ring(4 * 48000);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.02f);
    for (float& s : ring) s = noise(random);
    const size_t at = ring.size() - 28800;
    for (size_t i = 0; i < sweep.samples().size(); ++i) ring[at + i] += 0.7f * sweep.samples()[i];
    std::vector<float> newest;
    for (auto _ : state) {
        newest.assign(ring.end() - kSearchFrames, ring.end());
        const auto found =
            AcousticEstimator::detectNearPeak(sweep, newest, 48000, RemoteTiming::band);
        if (!found || found->strength < 14) state.SkipWithError("the sweep was not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ChirpSearchInNewestCapture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
