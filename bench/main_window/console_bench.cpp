// The main window's console repainted whole while sending: the master strip, one output strip
// per output (chip, name, knob, readouts, status, keys, fader and meter) and the add slot, all
// in view, with one output, with eight (the most local outputs a console holds) and with eight
// and twelve phones joined as guests (twenty strips, the most a console shows). Each repaint
// must stay under 8 ms of CPU time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/model/app_model.h"
#include "app/views/kit/motion.h"
#include "app/views/main_window/console.h"
#include "app/views/rows/rename_request.h"
#include "support/bench_model.h"
#include "support/view_bench.h"

namespace {

using namespace ondrel;

constexpr double kRepaintBudgetMs = 8.0;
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

}  // namespace

int main(int argc, char** argv) {
    return ondrel::bench::runViewBenchmarks(argc, argv, ondrel::bench::cpuBudget(kRepaintBudgetMs));
}
