// One frame of the equaliser sheet's graph at 60 Hz while sending: the spectrum step (the
// window filled with recent samples and analysed into 64 bands), which must allocate nothing,
// and that step with the whole graph drawn (grid, spectrum, 221-point curve, six handles),
// which must stay under 4 ms of CPU time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "app/views/equaliser/eq_curve_view.h"
#include "core/settings/eq_preset.h"
#include "support/view_bench.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace ondrel;

constexpr double kFrameBudgetMs = 4.0;

// Music-like samples: two tones and a little noise, written in place.
void fillSamples(std::span<float> window, double delaySeconds) {
    static double phase = 0;
    static uint32_t noise = 12345;
    for (float& s : window) {
        noise = noise * 1664525u + 1013904223u;
        s = float(0.4 * std::sin(phase) + 0.2 * std::sin(phase * 7.3) +
                  0.05 * (double(noise >> 8) / double(1 << 24) - 0.5));
        phase += 2 * M_PI * 110 / 48000;
    }
    benchmark::DoNotOptimize(delaySeconds);
}

void EqSheet_SpectrumFrame(benchmark::State& state) {
    EQAnalyser analyser;
    const EQAnalyser::Samples samples = fillSamples;
    double now = 0;
    analyser.frame(now, true, samples, 0.1);  // the analyser is made on the first frame
    const long before = allocations.load();
    for (auto _ : state) {
        now += 1.0 / 60;
        analyser.frame(now, true, samples, 0.1);
        benchmark::DoNotOptimize(analyser.levels().data());
    }
    const long made = allocations.load() - before;
    state.counters["allocations"] = double(made);
    if (made != 0) state.SkipWithError("a spectrum frame allocated");
}
BENCHMARK(EqSheet_SpectrumFrame);

void EqSheet_FrameWithRepaint(benchmark::State& state) {
    EQAnalyser analyser;
    EQCurveView::Callbacks callbacks;
    callbacks.samples = fillSamples;
    EQCurveView view(Theme{}, Theme{}.accent(), analyser, callbacks);
    view.resize(520, EQCurveView::height);
    EQCurveView::Inputs inputs;
    inputs.eq = EQPreset::all()[6].settings;  // late night: every kind of band lifted or cut
    inputs.running = true;
    view.setInputs(inputs);
    QImage image(520, EQCurveView::height, QImage::Format_ARGB32_Premultiplied);
    double now = 0;
    for (auto _ : state) {
        now += 1.0 / 60;
        view.spectrumFrame(now);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.paintGraph(painter, QSizeF(image.size()));
    }
}
BENCHMARK(EqSheet_FrameWithRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Only the frames with their repaint have a budget; the spectrum step alone has none.
    const auto budget = ondrel::bench::cpuBudget(kFrameBudgetMs);
    return ondrel::bench::runViewBenchmarks(argc, argv, [&](const ondrel::bench::Run& run) {
        if (run.benchmark_name().find("FrameWithRepaint") == std::string::npos)
            return std::string();
        return budget(run);
    });
}
