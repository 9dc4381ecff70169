// Settling a microphone measurement: the sweep found in two 4 s recordings at 48 kHz and the
// stamps applied, on one core (target: under 50 ms).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/calibration/stamped_measurement.h"
#include "remotekit/acoustic/remote_timing.h"

namespace {

using namespace ondrel;

std::vector<float> recording(const Chirp& sweep, size_t at, uint32_t seed) {
    std::vector<float> samples(4 * 48000);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 0.02f);
    for (float& s : samples) s = noise(random);
    for (size_t i = 0; i < sweep.samples().size(); ++i) samples[at + i] += sweep.samples()[i];
    return samples;
}

void BM_SettleTwoFourSecondRecordings(benchmark::State& state) {
    const Chirp sweep = RemoteTiming::sound(48000);
    const std::vector<float> reference = recording(sweep, 2400, 1);
    const std::vector<float> output = recording(sweep, 8160, 2);
    const DelayCalibration::StampedRecording ref{reference, 1'000'000'000, 1'000'000'000};
    const DelayCalibration::StampedRecording out{output, 3'000'000'000, 3'000'000'000};
    for (auto _ : state) {
        benchmark::DoNotOptimize(DelayCalibration::stampedRelativeLatency(sweep, ref, out, 48000));
    }
}
BENCHMARK(BM_SettleTwoFourSecondRecordings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
