// One drag step of a speaker on the room window's stage: the pointer's move event, the point it
// maps to, the model's move (the room grown, the delay plan and the stage mixes pushed to the
// engine, the row persisted to the settings file, the phones told) and the window following it
// (the speaker list, sidebar, card and status line brought up to date) up to the request to
// repaint. Steps are timed one by one; the 99th percentile of the main thread's CPU time must stay
// under 1 ms (its wall time is reported beside it: on a busy machine it also holds the time the
// thread waited for a core) so that a drag keeps up with a pointer that reports far more often than
// the screen refreshes. The repaint that follows (once per frame, however many moves came in it) is
// timed too: the whole window's (wall, the main thread's CPU and the process's CPU, which holds the
// painting helpers' threads), the stage's share of it, and how many widgets and how many square
// points of the window it painted; its 99th percentile of the main thread's CPU must stay under
// 8 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "app/views/room/room_window.h"
#include "stagekit/scene/stage_scene.h"
#include "support/aims.h"
#include "support/bench_model.h"
#include "support/view_bench.h"

namespace {

using namespace ondrel;
using Clock = std::chrono::steady_clock;

constexpr double kStepBudgetMs = 1.0;
// The repaint that follows a step, the whole window's, on the main thread's CPU.
constexpr double kRepaintBudgetMs = 8.0;

// A model on virtual time sending to simulated outputs, its settings in a file, the room on
// with every output placed round the seat.
struct World : bench::BenchModel {
    explicit World(int outputs) : BenchModel(setup(outputs)) {
        model->setRoomEnabled(true);
        for (int i = 0; i < 30; ++i) tick(0.1);
    }
    static bench::BenchModelSetup setup(int outputs) {
        bench::BenchModelSetup setup;
        setup.outputs = outputs;
        setup.tone = false;
        setup.settingsFile = true;
        return setup;
    }
};

void send(QWidget* to, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, to->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// CPU time of the calling thread, in seconds.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU time of the whole process (the painting helpers' threads too), in seconds.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Watches the paint events of one repaint: each widget's paint lasts until the next widget's
// begins (the repaint manager paints them one after another), the last one until the repaint
// ends. The stage's share is kept apart.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QObject* stage) : stage_(stage) {}
    void begin() {
        last_ = nullptr;
        stageMs_ = othersMs_ = 0;
        widgets_ = 0;
        area_ = 0;
    }
    void end() { close(Clock::now()); }
    double stageMs() const { return stageMs_; }
    double othersMs() const { return othersMs_; }
    int widgets() const { return widgets_; }
    double area() const { return area_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const Clock::time_point now = Clock::now();
        close(now);
        last_ = watched;
        since_ = now;
        ++widgets_;
        for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
            area_ += double(r.width()) * r.height();
        return false;
    }

  private:
    void close(Clock::time_point now) {
        if (!last_) return;
        const double ms = std::chrono::duration<double>(now - since_).count() * 1e3;
        (last_ == stage_ ? stageMs_ : othersMs_) += ms;
        last_ = nullptr;
    }
    QObject* stage_;
    QObject* last_ = nullptr;
    Clock::time_point since_;
    double stageMs_ = 0, othersMs_ = 0, area_ = 0;
    int widgets_ = 0;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

void Room_DragStep(benchmark::State& state) {
    const int outputs = int(state.range(0));
    World world(outputs);
    AppModel& model = *world.model;
    if (int(model.rows().size()) != outputs || !model.isRunning() || !model.room().enabled) {
        state.SkipWithError("the model does not send to every output with the room on");
        return;
    }
    RoomWindow window(model);
    window.resize(RoomWindow::defaultSize);
    window.show();
    QCoreApplication::processEvents();
    StageScene* scene = window.scene();
    std::optional<QPointF> from;
    for (const StageHandle& h : scene->handles())
        if (h.kind == StageHandle::Kind::speaker && h.id == 0) from = h.at;
    if (!from || !model.rows()[0].place.at) {
        state.SkipWithError("the first speaker is not on the stage");
        return;
    }
    // Past the drag's threshold, so that every timed step moves the speaker.
    send(scene, QEvent::MouseButtonPress, *from, Qt::LeftButton);
    send(scene, QEvent::MouseMove, *from + QPointF(12, 0), Qt::LeftButton);
    QCoreApplication::processEvents();
    world.settle();

    // The pointer circles 40 points about where it started, a new room point at every step.
    std::vector<double> stepsMs, cpuMs, paintMs, paintCpuMs, paintAllCpuMs, stageMs, othersMs;
    double widgets = 0, area = 0;
    PaintWatch watch(scene);
    qApp->installEventFilter(&watch);
    const Point3 before = *model.rows()[0].place.at;
    const int framesBefore = scene->framesPainted();
    const int floorsBefore = scene->floorsPainted();
    int step = 0;
    for (auto _ : state) {
        const double angle = 2 * std::numbers::pi * (step++ % 48) / 48;
        const QPointF to = *from + QPointF(12 + 40 * std::cos(angle) - 40, 40 * std::sin(angle));
        const Clock::time_point t0 = Clock::now();
        const double cpu0 = threadSeconds();
        send(scene, QEvent::MouseMove, to, Qt::LeftButton);
        world.settle();
        const Clock::time_point t1 = Clock::now();
        cpuMs.push_back((threadSeconds() - cpu0) * 1e3);
        // The frame: everything the step marked for repainting.
        const double paintCpu0 = threadSeconds(), paintAll0 = processSeconds();
        watch.begin();
        QCoreApplication::processEvents();
        watch.end();
        paintMs.push_back(std::chrono::duration<double>(Clock::now() - t1).count() * 1e3);
        paintCpuMs.push_back((threadSeconds() - paintCpu0) * 1e3);
        paintAllCpuMs.push_back((processSeconds() - paintAll0) * 1e3);
        stageMs.push_back(watch.stageMs());
        othersMs.push_back(watch.othersMs());
        widgets += watch.widgets();
        area += watch.area();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        stepsMs.push_back(seconds * 1e3);
    }
    qApp->removeEventFilter(&watch);
    const int frames = scene->framesPainted() - framesBefore;
    const Point3 after = *model.rows()[0].place.at;
    send(scene, QEvent::MouseButtonRelease, *from, Qt::NoButton);
    QCoreApplication::processEvents();
    if (std::hypot(after.x - before.x, after.y - before.y) < 1e-6 || frames < step / 2) {
        state.SkipWithError("the steps did not move the speaker or repaint the stage");
        return;
    }
    state.counters["p50_ms"] = percentile(stepsMs, 0.5);
    state.counters["p99_ms"] = percentile(stepsMs, 0.99);
    state.counters["max_ms"] = percentile(stepsMs, 1.0);
    // The main thread's own work, apart from the time it waited for the machine.
    state.counters["cpu_p99_ms"] = percentile(cpuMs, 0.99);
    state.counters["paint_p50_ms"] = percentile(paintMs, 0.5);
    state.counters["paint_p99_ms"] = percentile(paintMs, 0.99);
    state.counters["paint_cpu_p50_ms"] = percentile(paintCpuMs, 0.5);
    state.counters["paint_cpu_p99_ms"] = percentile(paintCpuMs, 0.99);
    // With the threads the raster engine hands large fills to.
    state.counters["paint_allcpu_p50_ms"] = percentile(paintAllCpuMs, 0.5);
    state.counters["stage_paint_p50_ms"] = percentile(stageMs, 0.5);
    state.counters["other_paint_p50_ms"] = percentile(othersMs, 0.5);
    state.counters["widgets_per_step"] = widgets / step;
    state.counters["painted_kpt2_per_step"] = area / step / 1000;
    state.counters["frames_per_step"] = double(frames) / step;
    // How often the floor under the speakers had to be painted anew rather than laid again.
    state.counters["floors_per_step"] = double(scene->floorsPainted() - floorsBefore) / step;
}
BENCHMARK(Room_DragStep)
    ->Arg(3)
    ->Arg(AppModel::maxRegularRows)
    ->UseManualTime()
    ->Iterations(ondrel::bench::smokeRun() ? 200 : 2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The budget is on a drag step's 99th percentile of CPU time, which the runs count.
    return ondrel::bench::runViewBenchmarks(argc, argv, [](const ondrel::bench::Run& run) {
        char text[128];
        const auto p99 = run.counters.find("cpu_p99_ms");
        if (p99 != run.counters.end() &&
            !ondrel::bench::sayAim(run.benchmark_name(), "a drag step's CPU p99", p99->second.value,
                                   kStepBudgetMs, "ms")) {
            std::snprintf(text, sizeof text,
                          "a drag step's 99th percentile took %.3f ms of CPU, over %.1f ms",
                          p99->second.value, kStepBudgetMs);
            return std::string(text);
        }
        const auto paint = run.counters.find("paint_cpu_p99_ms");
        if (paint != run.counters.end() &&
            !ondrel::bench::sayAim(run.benchmark_name(), "its repaint's CPU p99",
                                   paint->second.value, kRepaintBudgetMs, "ms")) {
            std::snprintf(text, sizeof text,
                          "a drag step's repaint took %.3f ms of CPU at its 99th percentile, over "
                          "%.1f ms",
                          paint->second.value, kRepaintBudgetMs);
            return std::string(text);
        }
        return std::string();
    });
}
