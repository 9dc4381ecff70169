// The main window's console repainted whole while sending: the master strip, one output strip
// per output (chip, name, knob, readouts, status, keys, fader and meter) and the add slot, all
// in view, with one output, with eight (the most local outputs a console holds) and with eight
// and twelve phones joined as guests (twenty strips, the most a console shows). Each repaint
// must stay under 8 ms of CPU time. Then the whole window at 60 frames a second while sending,
// with the sheets in the well: what each frame repaints (the well, the meters and whatever else
// moves) as the window system asks for it, composited into the window's offscreen backing store.
// Sixty of those must stay under a tenth of one core, 1.67 ms a frame. The window runs with one
// and eight outputs on the sheets, and with three on each of the seven styles (the style's index
// among them is the second argument).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/model/app_model.h"
#include "app/views/main_window/console.h"
#include "app/views/main_window/main_window.h"
#include "app/views/rows/rename_request.h"
#include "app/views/visualisers/visualiser_well.h"
#include "support/bench_model.h"
#include "support/view_bench.h"
#include "uikit/motion.h"

namespace {

using namespace ondrel;

constexpr double kRepaintBudgetMs = 8.0;
constexpr double kWindowFrameBudgetMs = 1000.0 / 60 * 0.1;
// The most local outputs a console holds, and the phones that can join on top of them.
constexpr int kOutputs = AppModel::maxRegularRows;
constexpr int kGuests = AppModel::maxRows - AppModel::maxRegularRows;

// One frame of the whole console, kept out of line so that a profiler can tell it apart.
[[gnu::noinline]] void repaintWhole(Console& console, QImage& image) {
    image.fill(Qt::black);
    console.render(&image);
}

void Console_RepaintWhileSending(benchmark::State& state) {
    const int outputs = int(state.range(0));
    const int guests = int(state.range(1));
    bench::BenchModelSetup setup;
    setup.outputs = outputs;
    setup.guests = guests;
    bench::BenchModel world(setup);
    const int rows = outputs + guests;
    if (int(world.model->rows().size()) != rows || !world.model->isRunning()) {
        std::fprintf(stderr, "rows %zu, sending %d, %s\n", world.model->rows().size(),
                     int(world.model->isRunning()),
                     world.model->startError().value_or("no start error").c_str());
        state.SkipWithError("the model does not send to every output");
        return;
    }
    RenameRequest renaming;
    Console console(*world.model, renaming);
    // Wide enough that every strip is in view and paints.
    const QSize size((rows + 3) * Console::stripWidth + 120, 560);
    console.resize(size);
    console.show();
    QCoreApplication::processEvents();
    if (console.strips().size() != size_t(rows)) {
        state.SkipWithError("not every row has a strip");
        return;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Frames come from the frame clock, one a 60th of a second, as on screen.
    FrameClock::shared().setManual(true, FrameClock::shared().now());
    // The console has been on screen a while: what it showed first has eased into place, and
    // the first frame drew what later frames reuse.
    repaintWhole(console, image);
    FrameClock::shared().advance(1.0);
    repaintWhole(console, image);
    for (auto _ : state) {
        // Meters move between frames as they do while sending; the sound itself is not timed.
        state.PauseTiming();
        world.loop.advance(1.0 / 60);
        FrameClock::shared().advance(1.0 / 60);
        state.ResumeTiming();
        repaintWhole(console, image);
    }
    FrameClock::shared().setManual(false);
    state.counters["strips"] = double(console.strips().size());
}
BENCHMARK(Console_RepaintWhileSending)
    ->ArgNames({"outputs", "guests"})
    ->Args({1, 0})
    ->Args({kOutputs, 0})
    ->Args({kOutputs, kGuests})
    ->Unit(benchmark::kMillisecond);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    long paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The whole window a frame while sending, with the style of the second argument in the well.
void MainWindow_FrameWhileSending(benchmark::State& state) {
    bench::BenchModelSetup setup;
    setup.outputs = int(state.range(0));
    const VisualiserStyle style = allVisualiserStyles()[size_t(state.range(1))];
    // The sheets draw only what changed, so they get a level that moves as music does; the other
    // styles draw every frame while sending.
    setup.swelling = style == VisualiserStyle::sheets;
    bench::BenchModel world(setup);
    if (!world.model->isRunning()) {
        state.SkipWithError("the model does not send");
        return;
    }
    world.model->setVisualiserStyle(style);
    FrameClock::shared().setManual(true, FrameClock::shared().now());
    MainWindow window(*world.model, Theme{});
    window.resize(MainWindow::defaultSize);
    window.show();
    QCoreApplication::processEvents();
    VisualiserWell* well = window.visualiser();
    if (well == nullptr || !well->isVisible() || well->style() != style ||
        well->current() == nullptr || !well->current()->isVisible()) {
        state.SkipWithError("the well does not show the style");
        FrameClock::shared().setManual(false);
        return;
    }
    PaintCounter view(well->current());
    // On screen a while: what showed first has eased into place.
    for (int i = 0; i < 60; ++i) {
        world.loop.advance(1.0 / 60);
        FrameClock::shared().advance(1.0 / 60);
        QCoreApplication::processEvents();
    }
    const long before = view.paints;
    for (auto _ : state) {
        state.PauseTiming();
        world.loop.advance(1.0 / 60);  // the sound moves on; the engine's work is not the window's
        state.ResumeTiming();
        FrameClock::shared().advance(1.0 / 60);
        QCoreApplication::processEvents();  // the repaint the frame asked for
    }
    FrameClock::shared().setManual(false);
    if (view.paints - before < long(state.iterations()))
        state.SkipWithError("the visualiser did not repaint every frame");
    state.counters["well_px"] = double(well->width() * well->height());
    state.SetLabel(rawValue(style));
}
void windowFrames(benchmark::internal::Benchmark* b) {
    b->ArgNames({"outputs", "style"});
    const auto& styles = allVisualiserStyles();
    const auto sheets = std::find(styles.begin(), styles.end(), VisualiserStyle::sheets);
    b->Args({1, sheets - styles.begin()});
    b->Args({kOutputs, sheets - styles.begin()});
    for (size_t i = 0; i < styles.size(); ++i) b->Args({3, long(i)});
}
// The process's CPU time: the raster engine hands large fills to its thread pool.
BENCHMARK(MainWindow_FrameWhileSending)
    ->Apply(windowFrames)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const ondrel::bench::Verdict console = ondrel::bench::cpuBudget(kRepaintBudgetMs);
    const ondrel::bench::Verdict window = ondrel::bench::cpuBudget(kWindowFrameBudgetMs);
    return ondrel::bench::runViewBenchmarks(argc, argv, [&](const ondrel::bench::Run& run) {
        return run.benchmark_name().starts_with("MainWindow") ? window(run) : console(run);
    });
}
