// End to end on a private PulseAudio daemon: another program's stream whose application.id
// names an installed (fixture) application shows as a strip in the Apps tab; keys on its fader
// set its level to 50 %, so the server's stream volume becomes the sound server's own volume
// for a gain of 0.5 and the sink's monitor hears it 6 dB lower; its tile mutes it to silence;
// the tray panel's row shows the same level.

#include <gtest/gtest.h>
#include <pulse/volume.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/model/app_model.h"
#include "app/shell/app_shell.h"
#include "app/views/apps/app_strip.h"
#include "app/views/apps/apps_view.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/main_window/main_window.h"
#include "app/views/menubar/menu_bar_panel.h"
#include "app/views/menubar/menu_bar_tray.h"
#include "app/views/menubar/panel_app_row.h"
#include "app/views/menubar/panel_apps.h"
#include "app/views/menubar/panel_parts.h"
#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"
#include "private_shell_options.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

constexpr const char* kApp = "org.example.Player";

// The raw volume of the first channel of the app's stream, from pactl.
std::optional<long> streamVolume(const PrivatePulseServer& server) {
    const std::string listing = server.pactl({"list", "sink-inputs"});
    const size_t at = listing.find("application.id = \"" + std::string(kApp) + "\"");
    if (at == std::string::npos) return std::nullopt;
    const size_t start = listing.rfind("Sink Input #", at);
    const std::string block = listing.substr(start, at - start);
    std::smatch m;
    if (!std::regex_search(block, m, std::regex(R"(Volume: [a-z-]+: (\d+) )"))) return std::nullopt;
    return std::stol(m[1]);
}

// The RMS of the monitor of `sink` over about half a second.
double monitorRms(const PrivatePulseServer& server, const std::string& sink) {
    auto recorder = server.record(sink + ".monitor", 48000, 2);
    waitUntil([&] { return recorder->framesSoFar() >= 48000 * 0.6; }, 10,
              [] { QCoreApplication::processEvents(); });
    const std::vector<float> samples = recorder->stop();
    double sum = 0;
    size_t n = 0;
    // The first tenth of a second may still hold what played before.
    for (size_t i = 48000 / 5; i < samples.size(); ++i, ++n) sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

TEST(AppsOnPulse, FaderKeysTileAndPanelReachTheStream) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    PrivatePulseServer server;
    char pattern[] = "/tmp/ondrel-apps-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir / "data" / "applications");
    std::ofstream(dir / "data" / "applications" / (std::string(kApp) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Player\nExec=player\n";
    // The fixture's applications only, for this test alone.
    struct ScopedEnv {
        std::string name;
        std::optional<std::string> old;
        ScopedEnv(const char* n, const std::string& value) : name(n) {
            if (const char* v = ::getenv(n)) old = v;
            ::setenv(n, value.c_str(), 1);
        }
        ~ScopedEnv() {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    };
    const ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
    const ScopedEnv dataDirs("XDG_DATA_DIRS", (dir / "none").string());

    // A steady tone from "Player" into the default sink, for a minute.
    std::vector<float> tone(48000 * 60 * 2);
    for (size_t f = 0; f < tone.size() / 2; ++f)
        tone[2 * f] = tone[2 * f + 1] = float(0.4 * std::sin(2 * M_PI * 440 * double(f) / 48000));
    auto player = server.play(PrivatePulseServer::kBluetoothSink, tone, 48000, 2, 200,
                              {{"application.id", kApp}});

    MemoryDefaults defaults;
    MemoryKeychain keychain;
    defaults.set("menuBarTab", "apps");
    ShellOptions options = privateShellOptions(defaults, keychain);
    options.trayAvailable = true;
    bool ran = false;
    // Whatever fails inside, the application quits afterwards.
    const auto check = [&](AppShell& shell) {
        ran = true;
        AppModel& model = shell.model();
        model.showTab(MixerTab::apps);
        MainWindow* window = shell.mainWindow();
        ASSERT_NE(window, nullptr);
        auto* apps = dynamic_cast<AppsView*>(window->appsView());
        ASSERT_NE(apps, nullptr);
        auto pump = [] { QCoreApplication::processEvents(); };
        ASSERT_TRUE(waitUntil([&] { return apps->strip(kApp) != nullptr; }, 15, pump))
            << "no strip for the stream";
        ASSERT_TRUE(waitUntil([&] { return streamVolume(server).has_value(); }, 5, pump));
        const double full = monitorRms(server, PrivatePulseServer::kBluetoothSink);
        ASSERT_GT(full, 0.1) << "the tone does not reach the sink";

        // Keys on the fader: the large step down until the level is 50 %.
        for (int i = 0; i < 20 && model.mixer().level(kApp) > 0.5 + 1e-9; ++i) {
            DeskFader* fader = apps->strip(kApp)->fader();
            fader->setFocus();
            QTest::keyClick(fader, Qt::Key_Down, Qt::ShiftModifier);
            pump();
        }
        ASSERT_DOUBLE_EQ(model.mixer().level(kApp), 0.5);
        const long expected = long(pa_sw_volume_from_linear(0.5));
        EXPECT_TRUE(waitUntil([&] { return streamVolume(server) == expected; }, 10, pump))
            << "stream volume " << streamVolume(server).value_or(-1) << ", wanted " << expected;
        const double half = monitorRms(server, PrivatePulseServer::kBluetoothSink);
        EXPECT_NEAR(20 * std::log10(half / full), -6.02, 0.5);

        // The tray panel's row says the same.
        ASSERT_NE(shell.tray(), nullptr);
        shell.tray()->openPanel();
        pump();
        MenuBarPanel* panel = shell.tray()->panel();
        ASSERT_EQ(panel->tab(), MixerTab::apps);
        ASSERT_EQ(panel->apps()->rows().size(), 1u);
        EXPECT_EQ(panel->apps()->rows()[0]->readout()->text().toStdString(), "50%");
        shell.tray()->closePanel();

        // The tile mutes it to silence.
        AppStrip* strip = apps->strip(kApp);
        QTest::mouseClick(strip->tile(), Qt::LeftButton, {}, strip->tile()->rect().center());
        EXPECT_TRUE(waitUntil([&] { return streamVolume(server) == 0; }, 10, pump));
        EXPECT_LT(monitorRms(server, PrivatePulseServer::kBluetoothSink), 1e-4);
    };
    options.started = [&](AppShell& shell) {
        check(shell);
        QCoreApplication::quit();
    };
    static char name[] = "ondrel";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    EXPECT_EQ(runOndrel(argc, argv, std::move(options)), 0);
    EXPECT_TRUE(ran);
    player.reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ondrel::testkit
