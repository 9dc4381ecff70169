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
#include <unistd.h>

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
#include "core/airplay/airplay_clock.h"
#include "core/engine/system_output.h"
#include "core/mixer/app_identity.h"
#include "core/settings/settings.h"
#include "core/system/login_item.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/bonjour/memory_bonjour.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/test_loop.h"
#include "platform/keychain/keychain.h"
#include "stagekit/face.h"

namespace {

using namespace ondrel;

constexpr int kApps = 20;
constexpr int kGuests = AppModel::maxRows - AppModel::maxRegularRows;

const std::map<std::string, double> kBudgetMs = {
    {"AppsView_RepaintWithSolo", 4.0},
    {"Panel_TelemetryTick", 3.0},
    {"Panel_Open", 30.0},
};

class NoLoginItem final : public LoginItem {
  public:
    void registerItem() override {}
    void unregisterItem() override {}
};

// A model on virtual time sending to simulated outputs (and guests), with a fixture folder of
// installed applications whose streams play.
struct World {
    TestLoop loop;
    SimAudio sim{loop.clock()};
    ScopedAudioSystem installed{sim};
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    MemoryBonjour bonjour;
    NoLoginItem loginItem;
    std::filesystem::path dir;
    std::unique_ptr<AirPlayClock> airplayClock;
    std::unique_ptr<AppModel> model;

    World(int outputs, int guests, int apps) {
        char pattern[] = "/tmp/ondrel-apps-XXXXXX";
        dir = ::mkdtemp(pattern);
        airplayClock = std::make_unique<AirPlayClock>(dir / "airplay-clock.pid");
        const AudioObjectId driver = sim.addDevice(SimDeviceConfig::captureDriver());
        sim.setSignal(driver, [](float* out, uint32_t frames, uint32_t channels, double first) {
            for (uint32_t f = 0; f < frames; ++f) {
                const auto v = float(0.5 * std::sin(2 * M_PI * 440 * (first + f) / 48000));
                for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = v;
            }
        });
        Settings settings(defaults, keychain);
        for (int i = 0; i < outputs; ++i) {
            const std::string uid = "out" + std::to_string(i);
            const AudioObjectId device =
                sim.addDevice(SimDeviceConfig::output(uid, "Speaker " + std::to_string(i + 1)));
            if (i == 0) SystemOutput::setDefaultOutput(device);
            OutputSettings record;
            record.deviceUID = uid;
            settings.saveOutput(i, record);
        }
        settings.setOutputCount(outputs);
        settings.setHasSent(true);
        std::filesystem::create_directories(dir / "applications");
        for (int i = 0; i < apps; ++i) {
            const std::string id = appID(i);
            std::ofstream(dir / "applications" / (id + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=App " << i + 1 << "\nExec=" << id
                << "\n";
            AudioProcessInfo info;
            info.pid = uint32_t(4000 + i);
            info.appId = id;
            info.playing = true;
            info.restoreKey = "application-id:" + id;
            info.serverIndex = uint32_t(100 + i);
            sim.addProcess(info);
        }
        loop.runUntilIdle();

        AppModel::Environment env{defaults, keychain};
        env.loginItem = &loginItem;
        env.handleSignals = false;
        env.driftLogPath = (dir / "drift.csv").string();
        env.resourcesDirectory = dir / "resources";
        env.airplay.browser.bonjour = &bonjour;
        env.airplay.browser.localIdentity = [] { return AirPlayBrowser::LocalIdentity{}; };
        env.airplay.browser.computerName = [] { return std::string("Bench"); };
        env.airplay.clock = airplayClock.get();
        env.cast.browser.bonjour = &bonjour;
        env.guests.port = 0;
        env.guests.lanIPv4 = [] { return std::optional<std::string>("192.168.1.20"); };
        env.mixer.identity = std::make_shared<AppIdentity>(std::vector{dir / "applications"},
                                                           std::vector<std::string>{});
        env.mixer.shutdownWaitSec = 0;
        model = std::make_unique<AppModel>(std::move(env));
        settle();
        for (int i = 0; i < guests; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "guest-%04d", i + 1);
            model->handleGuest(GuestServer::Joined{id, "Phone " + std::to_string(i + 1), i + 1});
            settle();
        }
        model->startStop();
        for (int i = 0; i < 30; ++i) tick(0.1);
    }
    ~World() {
        model.reset();
        airplayClock.reset();
        std::filesystem::remove_all(dir);
    }
    static std::string appID(int i) { return "org.example.App" + std::to_string(i + 1); }
    void settle() {
        for (int i = 0; i < 50 && loop.runUntilIdle() > 0; ++i) {
        }
    }
    void tick(double seconds) {
        loop.advance(seconds);
        settle();
    }
    // Model changes reach the views on the next turns of the Qt loop.
    static void deliver() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

void AppsView_RepaintWithSolo(benchmark::State& state) {
    World world(1, 0, kApps);
    world.model->setSoloedApp(World::appID(0));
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
    std::unique_ptr<MenuBarPanel> open(MemoryDefaults& defaults) {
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
    std::unique_ptr<MenuBarPanel> panel = w.open(w.world.defaults);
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
        std::unique_ptr<MenuBarPanel> panel = w.open(w.world.defaults);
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

// Fails the run when a benchmark's mean CPU time goes over its budget.
class BudgetReporter : public benchmark::ConsoleReporter {
  public:
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) failed = true;
            // Repeated runs are judged by their mean, never by their spread.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
            const auto budget = kBudgetMs.find(run.run_name.function_name);
            if (budget == kBudgetMs.end()) continue;
            const double ms =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            if (ms > budget->second) {
                failed = true;
                std::fprintf(stderr, "%s took %.2f ms, over its %.1f ms budget\n",
                             run.run_name.function_name.c_str(), ms, budget->second);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ONDREL_ANIMATIONS", "off");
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
