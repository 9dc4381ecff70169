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
#include "stagekit/face.h"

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

// Fails the run when the repaint's mean goes over the budget.
class BudgetReporter : public benchmark::ConsoleReporter {
  public:
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.benchmark_name().find("FrameWithRepaint") == std::string::npos) continue;
            // CPU time: the machine's other work must not count against the frame.
            const double ms =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            if (ms > kFrameBudgetMs) {
                failed = true;
                std::fprintf(stderr, "a frame took %.2f ms, over the %.1f ms budget\n", ms,
                             kFrameBudgetMs);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString fonts = QStringLiteral(ONDREL_SOURCE_DIR "/resources/fonts");
    Face::registerFaces(fonts);
    Face::registerHebrew(fonts);
    benchmark::Initialize(&argc, argv);
    BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}
