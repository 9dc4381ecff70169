// The main window's console repainted whole while sending: the master strip, one output strip
// per output (chip, name, knob, readouts, status, keys, fader and meter) and the add slot, all
// in view, with one output, with eight (the most local outputs a console holds) and with eight
// and twelve phones joined as guests (twenty strips, the most a console shows). Each repaint
// must stay under 8 ms of CPU time.

#include <benchmark/benchmark.h>
#include <unistd.h>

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
#include "core/airplay/airplay_clock.h"
#include "core/engine/system_output.h"
#include "core/guests/guest_server.h"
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

constexpr double kRepaintBudgetMs = 8.0;
// The most local outputs a console holds, and the phones that can join on top of them.
constexpr int kOutputs = AppModel::maxRegularRows;
constexpr int kGuests = AppModel::maxRows - AppModel::maxRegularRows;

class NoLoginItem final : public LoginItem {
  public:
    void registerItem() override {}
    void unregisterItem() override {}
};

// A model on virtual time sending to simulated outputs and to phones joined as guests.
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

    World(int outputs, int guests) {
        char pattern[] = "/tmp/ondrel-console-XXXXXX";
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
        model = std::make_unique<AppModel>(std::move(env));
        settle();
        model->startStop();
        // Phones join as the guest page server reports them; each gets its own row and sender.
        for (int i = 0; i < guests; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "guest-%04x", i + 1);
            model->handleGuest(GuestServer::Joined{id, "Phone " + std::to_string(i + 1), i + 1});
            settle();
        }
        for (int i = 0; i < 30; ++i) {
            loop.advance(0.1);
            settle();
        }
    }
    ~World() {
        model.reset();
        airplayClock.reset();
        std::filesystem::remove_all(dir);
    }
    void settle() {
        for (int i = 0; i < 50 && loop.runUntilIdle() > 0; ++i) {
        }
    }
};

// One frame of the whole console, kept out of line so that a profiler can tell it apart.
[[gnu::noinline]] void repaintWhole(Console& console, QImage& image) {
    image.fill(Qt::black);
    console.render(&image);
}

void Console_RepaintWhileSending(benchmark::State& state) {
    const int outputs = int(state.range(0));
    const int guests = int(state.range(1));
    World world(outputs, guests);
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

// Fails the run when a repaint's mean CPU time goes over the budget.
class BudgetReporter : public benchmark::ConsoleReporter {
  public:
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) failed = true;
            // Repeated runs are judged by their mean, not by their spread.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
            const double ms =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            if (ms > kRepaintBudgetMs) {
                failed = true;
                std::fprintf(stderr, "a repaint took %.2f ms, over the %.1f ms budget\n", ms,
                             kRepaintBudgetMs);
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
