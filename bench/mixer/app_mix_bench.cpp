// The per-app mix callback at 512 frames, stereo and mono taps, with the gain ramping all the
// time (the worst case). Target: under 2 ns per frame.

#include <benchmark/benchmark.h>

#include <vector>

#include "ring_engine/app_mixer.h"

namespace ondrel {
namespace {

void BM_re_app_mix_ioproc(benchmark::State& state) {
    const uint32_t channels = static_cast<uint32_t>(state.range(0));
    constexpr uint32_t kFrames = 512;
    std::vector<float> tapped(kFrames * channels), out(kFrames * 2);
    for (size_t i = 0; i < tapped.size(); ++i) tapped[i] = float(i % 97) * 0.01f - 0.4f;
    std::vector<float> own(kFrames * 2, 0.0f);
    AudioBuffer in[2] = {{2, uint32_t(own.size() * 4), own.data()},
                         {channels, uint32_t(tapped.size() * 4), tapped.data()}};
    AudioBuffer outBuffer{2, uint32_t(out.size() * 4), out.data()};
    AudioBufferList inList{2, in}, outList{1, &outBuffer};
    re_app_mix* mix = re_app_mix_create(1.0f);
    re_app_mix_set_route(mix, 1, 0, 0, 0, 1);
    bool high = false;
    for (auto _ : state) {
        re_app_mix_set_gain(mix, high ? 1.0f : 0.0f);
        high = !high;
        re_app_mix_ioproc(1, nullptr, &inList, nullptr, &outList, nullptr, mix);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    re_app_mix_destroy(mix);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(state.iterations()) * kFrames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_re_app_mix_ioproc)->Arg(2)->Arg(1)->ArgName("channels");

}  // namespace
}  // namespace ondrel

BENCHMARK_MAIN();
