// The Apps tab and the tray panel drawn offscreen over a real model on virtual time:
// - the Apps view with twenty app strips, one of them soloed (the other nineteen held, dimmed and
//   greyed), repainted whole at the main window's default width and with every strip in view:
//   under 4 ms;
// - the panel's Outputs tab with twenty output rows while sending, once per telemetry tick (the
//   panel's refresh after the tick and its repaint): under 3 ms. A console holds eight local
//   outputs; the other twelve rows are phones joined as guests, the most rows the model holds;
// - the panel opened over those twenty rows (built, laid out and painted once): under 30 ms.
// Each budget is checked against the mean CPU time; a run over its budget fails.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/model/app_model.h"
#include "app/views/apps/app_strip.h"
#include "app/views/apps/apps_view.h"
#include "app/views/menubar/menu_bar_panel.h"
#include "core/mixer/app_identity.h"
#include "core/settings/settings.h"
#include "support/bench_model.h"
#include "support/view_bench.h"

namespace {

using namespace ondrel;

constexpr int kApps = 20;
constexpr int kGuests = AppModel::maxRows - AppModel::maxRegularRows;

const std::map<std::string, double> kBudgetMs = {
    {"AppsView_RepaintWithSolo", 4.0},
    {"Panel_TelemetryTick", 3.0},
    {"Panel_Open", 30.0},
};

std::string appID(int i) {
    return "org.example.App" + std::to_string(i + 1);
}

// A model on virtual time sending to simulated outputs (and guests), with a fixture folder of
// installed applications whose streams play.
struct World : bench::BenchModel {
    World(int outputs, int guests, int apps)
        : BenchModel({.outputs = outputs,
                      .guests = guests,
                      .prepare = [apps](BenchModel& m) { addApps(m, apps); },
                      .environment =
                          [](BenchModel& m, AppModel::Environment& env) {
                              env.mixer.identity = std::make_shared<AppIdentity>(
                                  std::vector{m.dir / "applications"}, std::vector<std::string>{});
                              env.mixer.shutdownWaitSec = 0;
                          }}) {}

    static void addApps(BenchModel& m, int apps) {
        Settings(*m.defaults, m.keychain).setHasSent(true);
        std::filesystem::create_directories(m.dir / "applications");
        for (int i = 0; i < apps; ++i) {
            const std::string id = appID(i);
            std::ofstream(m.dir / "applications" / (id + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=App " << i + 1 << "\nExec=" << id
                << "\n";
            AudioProcessInfo info;
            info.pid = uint32_t(4000 + i);
            info.appId = id;
            info.playing = true;
            info.restoreKey = "application-id:" + id;
            info.serverIndex = uint32_t(100 + i);
            m.sim.addProcess(info);
        }
    }
    // Model changes reach the views on the next turns of the Qt loop.
    static void deliver() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

void AppsView_RepaintWithSolo(benchmark::State& state) {
    World world(1, 0, kApps);
    world.model->setSoloedApp(appID(0));
    world.settle();
    const Theme theme = Theme::forAppearance(Appearance::dark, true);
    AppsView view(*world.model, theme);
    const QSize size(int(state.range(0)), 520);
    view.resize(size);
    view.show();
    World::deliver();
    if (view.strips().size() != size_t(kApps) || !world.model->soloedApp()) {
        std::fprintf(stderr, "strips %zu\n", view.strips().size());
        state.SkipWithError("not every app has a strip, or none is soloed");
        return;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        view.render(&image);
    }
    state.counters["strips"] = double(view.strips().size());
}
// The main window's default width (about eight strips in view, the rest scrolled away), and
// wide enough that every strip is in view at its narrowest beside the master strip.
BENCHMARK(AppsView_RepaintWithSolo)
    ->Arg(1000)
    ->Arg(kApps * 100 + 460)
    ->Unit(benchmark::kMillisecond);

// The panel over twenty rows while sending, on its Outputs tab.
struct PanelWorld {
    World world{AppModel::maxRegularRows, kGuests, 3};
    const Theme theme = Theme::forAppearance(Appearance::dark, true);

    bool ready(benchmark::State& state) const {
        if (int(world.model->rows().size()) == AppModel::maxRows && world.model->isRunning())
            return true;
        std::fprintf(stderr, "rows %zu, sending %d\n", world.model->rows().size(),
                     int(world.model->isRunning()));
        state.SkipWithError("the model does not send to twenty rows");
        return false;
    }
    std::unique_ptr<MenuBarPanel> open(Defaults& defaults) {
        auto panel =
            std::make_unique<MenuBarPanel>(*world.model, defaults, theme, MenuBarPanel::Actions{});
        panel->show();
        World::deliver();
        return panel;
    }
};

void Panel_TelemetryTick(benchmark::State& state) {
    PanelWorld w;
    if (!w.ready(state)) return;
    std::unique_ptr<MenuBarPanel> panel = w.open(*w.world.defaults);
    if (panel->tab() != MixerTab::outputs || panel->rows().size() != size_t(AppModel::maxRows)) {
        state.SkipWithError("the panel does not show twenty output rows");
        return;
    }
    QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The model's own tick (the engine's telemetry) is not the panel's work.
        state.PauseTiming();
        w.world.tick(AppModel::telemetryIntervalSec);
        state.ResumeTiming();
        World::deliver();
        image.fill(Qt::black);
        panel->render(&image);
    }
    state.counters["rows"] = double(panel->rows().size());
}
BENCHMARK(Panel_TelemetryTick)->Unit(benchmark::kMillisecond);

void Panel_Open(benchmark::State& state) {
    PanelWorld w;
    if (!w.ready(state)) return;
    size_t rows = 0;
    for (auto _ : state) {
        std::unique_ptr<MenuBarPanel> panel = w.open(*w.world.defaults);
        QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        panel->render(&image);
        rows = panel->rows().size();
        state.PauseTiming();
        panel.reset();
        World::deliver();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(Panel_Open)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return ondrel::bench::runViewBenchmarks(
        argc, argv,
        [](const ondrel::bench::Run& run) {
            const auto budget = kBudgetMs.find(run.run_name.function_name);
            if (budget == kBudgetMs.end()) return std::string();
            return ondrel::bench::cpuBudget(budget->second)(run);
        },
        true);
}
