// The idle main window's cost: one repaint of the start prompt with its turning orbs, and the
// prompt left running in a well of the main window's size, whose CPU time over wall time must
// stay under 5 % of one core (offscreen, so only our drawing and the event loop count).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "app/views/start_prompt/aurora_orbs.h"
#include "app/views/start_prompt/start_prompt.h"
#include "stagekit/face.h"
#include "support/aims.h"

namespace {

using namespace ondrel;

const QSize kWell(976, 532);  // the well of a 1000 × 640 main window

void StartPrompt_OneRepaint(benchmark::State& state) {
    StartPrompt prompt(Theme{}, [] {});
    prompt.resize(kWell);
    QImage image(kWell, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        prompt.render(&image);
    }
}
BENCHMARK(StartPrompt_OneRepaint)->Unit(benchmark::kMillisecond);

void IdleWindow_StartPrompt(benchmark::State& state) {
    StartPrompt prompt(Theme{}, [] {});
    prompt.resize(kWell);
    prompt.show();
    QApplication::processEvents();
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const double share = cpu / (double(wall.elapsed()) / 1000.0);
        state.counters["cpu_share_percent"] = 100 * share;
        std::fprintf(stderr, "idle window with the start prompt: %.2f %% of one core\n",
                     100 * share);
        if (!ondrel::bench::sayAim("IdleWindow_StartPrompt", "the idle window's share of a core",
                                   100 * share, 5, "%"))
            state.SkipWithError("the idle window takes 5 % of a core or more");
    }
}
BENCHMARK(IdleWindow_StartPrompt)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString fonts = QStringLiteral(ONDREL_SOURCE_DIR "/resources/fonts");
    ondrel::Face::registerFaces(fonts);
    ondrel::Face::registerHebrew(fonts);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
