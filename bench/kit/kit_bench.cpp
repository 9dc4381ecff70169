// The kit's drawing costs: one repaint of a meter, a knob and a fader, and twenty meters kept
// running on the frame clock at 60 Hz, whose CPU time over wall time must stay under 5 % of one
// core (offscreen, so only the kit's own drawing and the event loop count).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_knob.h"
#include "app/views/kit/desk_meter.h"
#include "stagekit/face.h"
#include "support/aims.h"
#include "uikit/motion.h"

namespace {

using namespace ondrel;

// Set when a measurement misses its aim: the run then ends with a failing status.
bool missedAim = false;

// A level that moves like music: a slow swell with a faster flutter.
double musicLike(double t) {
    return 0.55 + 0.3 * std::sin(t * 2.1) + 0.1 * std::sin(t * 17.0);
}

void Meter_OneRepaint(benchmark::State& state) {
    QImage image(6, 200, QImage::Format_ARGB32_Premultiplied);
    PeakHold hold;
    double t = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DeskMeter::paint(painter, QRectF(0, 0, 6, 200), musicLike, hold, t, {120, 204, 180}, 6);
        t += 1.0 / 60;
    }
}
BENCHMARK(Meter_OneRepaint);

void Knob_OneRepaint(benchmark::State& state) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    double value = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintDeskKnob(painter, QRectF(4, 4, 52, 52),
                      {value, 500, {120, 204, 180}, false, false, 1});
        value = std::fmod(value + 7, 500);
    }
}
BENCHMARK(Knob_OneRepaint);

void KnobDim_OneRepaint(benchmark::State& state) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    double value = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintDeskKnob(painter, QRectF(4, 4, 52, 52), {value, 500, {120, 204, 180}, true, false, 1});
        value = std::fmod(value + 7, 500);
    }
}
BENCHMARK(KnobDim_OneRepaint);

void Fader_OneRepaint(benchmark::State& state) {
    DeskFader::Options options;
    options.meters = {musicLike, musicLike};
    DeskFader fader(options);
    fader.resize(80, 224);
    fader.setValue(0.6);
    fader.setLit(true);
    fader.setRunning(true);
    QImage image(80, 224, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        fader.render(&image);
    }
}
BENCHMARK(Fader_OneRepaint);

// Twenty meters (ten faders of two) visible and running for the benchmark's wall time.
void TwentyMeters_At60Hz(benchmark::State& state) {
    QWidget window;
    auto* grid = new QGridLayout(&window);
    std::vector<DeskFader*> faders;
    for (int i = 0; i < 10; ++i) {
        DeskFader::Options options;
        options.meters = {musicLike, musicLike};
        auto* fader = new DeskFader(options, &window);
        fader->setFixedHeight(224);
        fader->setValue(0.5);
        grid->addWidget(fader, 0, i);
        faders.push_back(fader);
    }
    window.show();
    QApplication::processEvents();
    for (DeskFader* fader : faders) fader->setRunning(true);
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const double share = cpu / (double(wall.elapsed()) / 1000.0);
        state.counters["cpu_share_percent"] = 100 * share;
        std::fprintf(stderr, "twenty meters: %.2f %% of one core\n", 100 * share);
        if (!ondrel::bench::sayAim("TwentyMeters_At60Hz", "the meters' share of a core",
                                   100 * share, 5, "%")) {
            missedAim = true;
            state.SkipWithError("twenty running meters take 5 % of a core or more");
        }
    }
    for (DeskFader* fader : faders) fader->setRunning(false);
}
BENCHMARK(TwentyMeters_At60Hz)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    return missedAim ? 1 : 0;
}
