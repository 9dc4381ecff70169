#include "three_outputs_on_pulse.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <string>

#include "app/model/app_model.h"
#include "app/shell/app_shell.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/main_window/console.h"
#include "app/views/main_window/main_window.h"
#include "app/views/rows/output_strip.h"
#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"
#include "private_shell_options.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {

void pump() {
    QCoreApplication::processEvents();
}

void picture(QWidget& widget, const char* folder, const char* name) {
    const QString path = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/") + folder;
    QDir().mkpath(path);
    widget.grab().save(path + "/" + name + ".png");
}

int slotOf(const AppModel& model, const char* sink) {
    const std::vector<RowState>& rows = model.rows();
    for (size_t s = 0; s < rows.size(); ++s) {
        if (rows[s].deviceUID == sink) return int(s);
    }
    return -1;
}

OutputStrip* stripOf(Console& console, int slot) {
    for (OutputStrip* strip : console.strips()) {
        if (strip->slot() == slot) return strip;
    }
    return nullptr;
}

bool addFromMenu(Console& console, const char* name) {
    QTest::mouseClick(console.addSlot(), Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return false;
    for (QAction* action : menu->actions()) {
        // An entry reads "name<tab>kind".
        if (action->text().section(u'\t', 0, 0) == QLatin1String(name)) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    menu->close();
    return false;
}

void ThreeOutputsOnPulse::SetUp() {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    PrivatePulseServer::Options options;
    options.sinks = {PrivatePulseServer::standardSinks().front(),  // the capture sink
                     {kDesk, "Desk", kRate, 2, {{"device.class", "sound"}}}};
    options.defaultSink = kDesk;
    server = std::make_unique<PrivatePulseServer>(options);
    std::vector<PrivatePulseServer::PairedSink> pairs;
    for (const PulseOutput& output : kOutputs) pairs.push_back({output.sink, output.name});
    server->loadPairedSinks("room", kRate, pairs);
}

void ThreeOutputsOnPulse::runOndrelWith(const std::function<void(AppShell&)>& check) {
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    ShellOptions options = privateShellOptions(defaults, keychain);
    bool ran = false;
    // Whatever fails inside, the application quits afterwards.
    options.started = [&](AppShell& shell) {
        ran = true;
        check(shell);
        shell.command("quit")->trigger();
    };
    static char name[] = "ondrel";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    EXPECT_EQ(runOndrel(argc, argv, std::move(options)), 0);
    EXPECT_TRUE(ran);
}

void ThreeOutputsOnPulse::addOutputsAndSend(AppShell& shell, std::vector<int>& slots) {
    AppModel& model = shell.model();
    MainWindow* window = shell.mainWindow();
    ASSERT_NE(window, nullptr);
    model.showTab(MixerTab::outputs);
    Console& console = *window->console();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const PulseOutput& output : kOutputs) {
                if (!model.device(output.sink)) return false;
            }
            return true;
        },
        10, pump))
        << "the outputs are not listed";

    for (const PulseOutput& output : kOutputs) {
        SCOPED_TRACE(output.name);
        ASSERT_TRUE(addFromMenu(console, output.name)) << "not in the add menu";
        ASSERT_TRUE(waitUntil([&] { return slotOf(model, output.sink) >= 0; }, 5, pump));
    }
    slots.clear();
    for (const PulseOutput& output : kOutputs) slots.push_back(slotOf(model, output.sink));
    for (int slot : slots) ASSERT_NE(stripOf(console, slot), nullptr) << "no strip";

    QTest::mouseClick(window->runToggle(), Qt::LeftButton);
    ASSERT_TRUE(model.isRunning()) << model.startError().value_or("?");
    ASSERT_EQ(server->defaultSinkName(), PrivatePulseServer::kDriverSink);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int slot : slots) {
                if (!model.rows()[size_t(slot)].connected) return false;
            }
            return true;
        },
        15, pump))
        << "the outputs do not connect";
}

}  // namespace ondrel::testkit
