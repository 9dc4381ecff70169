// The FFT layer against KissFFT at the sizes the system transforms: 2,048 for the spectrum
// analyser's blocks, and 131,072 to 524,288 for arrival detection over recordings of
// 1.4 s (the remote host's search) up to about 10 s (the microphone calibration's
// windows). Each size runs a forward and an inverse transform, the pattern of the
// arrival detector, and separately the cost of making a plan, since the detector plans
// once per recording.

#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include <cmath>
#include <complex>
#include <vector>

#include "platform/fft/fft.h"

namespace {

std::vector<float> sweepLike(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = float(std::sin(1e-5 * double(i) * double(i)) + 0.25 * std::cos(0.7 * double(i)));
    return v;
}

void OndrelFft_ForwardInverse(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto in = sweepLike(n);
    ondrel::Fft fft(n);
    std::vector<std::complex<float>> spectrum(fft.bins());
    std::vector<float> back(n);
    for (auto _ : state) {
        fft.forward(in, spectrum);
        fft.inverse(spectrum, back);
        benchmark::DoNotOptimize(back.data());
    }
}

void KissFft_ForwardInverse(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto in = sweepLike(n);
    kiss_fftr_cfg forward = kiss_fftr_alloc(int(n), 0, nullptr, nullptr);
    kiss_fftr_cfg inverse = kiss_fftr_alloc(int(n), 1, nullptr, nullptr);
    std::vector<kiss_fft_cpx> spectrum(n / 2 + 1);
    std::vector<float> back(n);
    for (auto _ : state) {
        kiss_fftr(forward, in.data(), spectrum.data());
        kiss_fftri(inverse, spectrum.data(), back.data());
        benchmark::DoNotOptimize(back.data());
    }
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
}

void OndrelFft_Plan(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        ondrel::Fft fft(n);
        benchmark::DoNotOptimize(fft.signal().data());
    }
}

void KissFft_Plan(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        kiss_fftr_cfg forward = kiss_fftr_alloc(int(n), 0, nullptr, nullptr);
        kiss_fftr_cfg inverse = kiss_fftr_alloc(int(n), 1, nullptr, nullptr);
        benchmark::DoNotOptimize(forward);
        kiss_fftr_free(forward);
        kiss_fftr_free(inverse);
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    for (long n : {2048L, 131072L, 262144L, 524288L}) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(OndrelFft_ForwardInverse)->Apply(sizes);
BENCHMARK(KissFft_ForwardInverse)->Apply(sizes);
BENCHMARK(OndrelFft_Plan)->Apply(sizes);
BENCHMARK(KissFft_Plan)->Apply(sizes);

BENCHMARK_MAIN();
