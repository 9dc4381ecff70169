// The whole start-up in this process, on a private sound server: quitting by any road while
// sending puts the default sink back, once, whether or not the main window ever appeared; and
// without a sound server Ondrel says what it needs and ends with status 1.

#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "app/model/app_model.h"
#include "app/shell/app_shell.h"
#include "app/views/apps/mixer_tab_switch.h"
#include "app/views/main_window/main_window.h"
#include "app/views/menubar/menu_bar_panel.h"
#include "app/views/menubar/menu_bar_tray.h"
#include "app/views/start_prompt/start_prompt.h"
#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"
#include "private_shell_options.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"

namespace ondrel::testkit {
namespace {

int runIn(ShellOptions options) {
    static char name[] = "ondrel";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    return runOndrel(argc, argv, std::move(options));
}

TEST(ShellStartup, QuitWhileSendingPutsTheDefaultSinkBackOnce) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    PrivatePulseServer server;
    struct Case {
        const char* name;
        bool loginLaunchWithTray;  // the main window never appears
        bool bySignal;
        bool byPanel = false;  // "Quit Ondrel" in the tray panel's More menu (Ctrl+Q there)
    };
    for (const Case& c : {Case{"the quit command", false, false}, Case{"SIGTERM", false, true},
                          Case{"before the main window appeared", true, false},
                          Case{"the tray panel", true, false, true}}) {
        SCOPED_TRACE(c.name);
        server.pactl({"set-default-sink", PrivatePulseServer::kBluetoothSink});
        MemoryDefaults defaults;
        MemoryKeychain keychain;
        ShellOptions options = privateShellOptions(defaults, keychain);
        options.handleSignals = c.bySignal;
        if (c.loginLaunchWithTray) {
            options.loginLaunch = true;
            options.trayAvailable = true;
        }
        std::string sinkWhileSending;
        bool windowShown = false;
        int mixerShutDowns = 0;
        AppShell* seen = nullptr;
        options.started = [&](AppShell& shell) {
            seen = &shell;
            windowShown = shell.mainWindow() && shell.mainWindow()->isVisible();
            shell.model().seams().shutDownMixer = [&] { ++mixerShutDowns; };
            shell.model().startStop();
            if (!shell.model().isRunning()) {
                ADD_FAILURE() << "sending did not start: "
                              << shell.model().startError().value_or("?");
                QCoreApplication::quit();
                return;
            }
            sinkWhileSending = server.defaultSinkName();
            if (c.bySignal) {
                ::raise(SIGTERM);
            } else if (c.byPanel) {
                ASSERT_NE(shell.tray(), nullptr);
                shell.tray()->openPanel();
                ASSERT_TRUE(shell.tray()->panelOpen());
                QTest::keyClick(shell.tray()->panel(), Qt::Key_Q, Qt::ControlModifier);
            } else {
                shell.command("quit")->trigger();
            }
        };
        EXPECT_EQ(runIn(std::move(options)), 0);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(windowShown, !c.loginLaunchWithTray);
        EXPECT_EQ(sinkWhileSending, PrivatePulseServer::kDriverSink);
        EXPECT_EQ(server.defaultSinkName(), PrivatePulseServer::kBluetoothSink);
        EXPECT_EQ(mixerShutDowns, 1) << "the shutdown ran " << mixerShutDowns << " times";
    }
}

TEST(ShellStartup, WindowCommandsTabsSearchAndClosingWithTheTrayOn) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    PrivatePulseServer server;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    ShellOptions options = privateShellOptions(defaults, keychain);
    options.trayAvailable = true;  // with the menu bar extra on, closing keeps the process
    bool ran = false;
    options.started = [&](AppShell& shell) {
        ran = true;
        AppModel& model = shell.model();
        MainWindow* window = shell.mainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->size(), QSize(1000, 640));
        EXPECT_EQ(window->windowTitle(), "Ondrel");
        // The menu button ends the header.
        const QRect button(window->menuButton()->mapTo(window, QPoint(0, 0)),
                           window->menuButton()->size());
        EXPECT_GT(button.center().x(), window->width() - 60);
        EXPECT_LT(button.bottom(), MainWindow::headerHeight);

        QStringList titles;
        for (QAction* action : shell.commandsMenu()->actions()) {
            if (action->isSeparator()) continue;
            titles << action->text() + " " + action->shortcut().toString();
        }
        EXPECT_EQ(titles, (QStringList{"Outputs Ctrl+1", "Apps Ctrl+2", "Show Visualiser ",
                                       "Search… Ctrl+K", "Check for Updates… ",
                                       "Close Window Ctrl+W", "Quit Ondrel Ctrl+Q"}));
        EXPECT_FALSE(shell.command("updates")->isEnabled());

        // The visualiser is hidden and shown from the window, and the tick follows the model.
        QAction* visualiser = shell.command("visualiser");
        ASSERT_NE(visualiser, nullptr);
        const bool hidden = model.visualiserHidden();
        EXPECT_EQ(visualiser->isChecked(), !hidden);
        visualiser->trigger();
        EXPECT_EQ(model.visualiserHidden(), !hidden);
        EXPECT_EQ(visualiser->isChecked(), hidden);
        model.toggleVisualiser();
        EXPECT_EQ(visualiser->isChecked(), !hidden);

        // The shown tab is ticked (a computer that never sent starts on the apps tab).
        EXPECT_EQ(shell.command("apps")->isChecked(), model.mainTab() == MixerTab::apps);
        EXPECT_EQ(shell.command("outputs")->isChecked(), model.mainTab() == MixerTab::outputs);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
        EXPECT_EQ(model.mainTab(), MixerTab::outputs);
        EXPECT_TRUE(shell.command("outputs")->isChecked());
        EXPECT_FALSE(shell.command("apps")->isChecked());
        QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
        EXPECT_EQ(model.mainTab(), MixerTab::apps);
        // The header's switch follows, and the Apps view takes the console's place; the
        // switch's own click goes back.
        auto* tabs = dynamic_cast<MixerTabSwitch*>(window->tabSwitch());
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->selection(), MixerTab::apps);
        ASSERT_NE(window->appsView(), nullptr);
        EXPECT_TRUE(window->appsView()->isVisible());
        QTest::mouseClick(tabs->segment(MixerTab::outputs), Qt::LeftButton);
        EXPECT_EQ(model.mainTab(), MixerTab::outputs);
        EXPECT_FALSE(window->appsView()->isVisible());
        QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
        EXPECT_EQ(model.mainTab(), MixerTab::apps);
        EXPECT_TRUE(shell.command("apps")->isChecked());
        EXPECT_FALSE(shell.command("outputs")->isChecked());
        shell.command("apps")->trigger();  // choosing the ticked item keeps it
        EXPECT_EQ(model.mainTab(), MixerTab::apps);
        EXPECT_TRUE(shell.command("apps")->isChecked());
        // Space is the run toggle.
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_TRUE(model.isRunning());
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_FALSE(model.isRunning());

        // The header's Room button opens the one room window, and raises it when open.
        ASSERT_TRUE(window->roomButton()->isVisible());
        QTest::mouseClick(window->roomButton(), Qt::LeftButton);
        QWidget* room = shell.scene("room");
        ASSERT_NE(room, nullptr);
        EXPECT_TRUE(room->isVisible());
        EXPECT_EQ(room->size(), QSize(1060, 640));
        EXPECT_EQ(room->minimumSize(), QSize(900, 600));
        EXPECT_EQ(room->windowTitle(), "Room");
        QTest::mouseClick(window->roomButton(), Qt::LeftButton);
        EXPECT_EQ(shell.scene("room"), room);
        room->close();
        EXPECT_FALSE(room->isVisible());

        window->close();
        QTest::qWait(50);  // the last-window rule runs on the next turn
        EXPECT_FALSE(window->isVisible());
        int searches = 0;
        window->setOpenSearch([&searches] { ++searches; });
        shell.command("search")->trigger();
        EXPECT_TRUE(window->isVisible());
        // The window takes the request, clears it and opens the search.
        EXPECT_EQ(searches, 1);
        EXPECT_FALSE(model.mainWindowRequest());
        shell.command("quit")->trigger();
    };
    EXPECT_EQ(runIn(std::move(options)), 0);
    EXPECT_TRUE(ran);
}

// The picture a person sees first, written to <build>/screenshots/shell/ to look at: the dark
// well fills the window under the header, the prompt's knob sits left of the centre with the
// title to its right.
TEST(ShellStartup, MainWindowPicture) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    PrivatePulseServer server;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    ShellOptions options = privateShellOptions(defaults, keychain);
    options.started = [](AppShell& shell) {
        MainWindow* window = shell.mainWindow();
        const QImage picture = window->grab().toImage();
        const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/shell");
        QDir().mkpath(folder);
        picture.save(folder + "/main-window.png");
        EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(1000, 640));

        const StartPrompt* prompt = window->startPrompt();
        ASSERT_TRUE(prompt->isVisible());
        EXPECT_EQ(prompt->text(), "Turn on Ondrel");  // the capture sink is there
        const QPoint knob = prompt->mapTo(window, prompt->knobRect().center().toPoint());
        EXPECT_LT(knob.x(), 500);
        const auto at = [&](QPoint p) {
            return picture.pixelColor(p * picture.devicePixelRatio());
        };
        const QRect well(window->well()->mapTo(window, QPoint(0, 0)), window->well()->size());
        EXPECT_LT(at({well.left() + 28, well.center().y()}).lightness(), 60)
            << "the well is not dark";
        const QColor fill = at(knob + QPoint(0, 28));  // inside the knob, under the glyph
        EXPECT_GT(fill.green(), fill.red()) << "the knob's accent fill is missing";
        // The title's white ink right of the knob.
        int bright = 0;
        for (int x = knob.x() + 50; x < knob.x() + 200; ++x) {
            for (int y = knob.y() - 8; y <= knob.y() + 8; ++y)
                bright += at({x, y}).lightness() > 200;
        }
        EXPECT_GT(bright, 20) << "no title beside the knob";
        QCoreApplication::quit();
    };
    EXPECT_EQ(runIn(std::move(options)), 0);
}

TEST(ShellStartup, ClosingTheLastWindowQuitsWithoutATray) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    PrivatePulseServer server;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    ShellOptions options = privateShellOptions(defaults, keychain);
    options.started = [](AppShell& shell) { shell.mainWindow()->close(); };
    EXPECT_EQ(runIn(std::move(options)), 0);  // returns: closing the window quit
}

TEST(ShellStartup, WithoutASoundServerSaysWhatItNeedsAndEndsWithOne) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/ondrel-test/native");
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    testing::internal::CaptureStderr();
    const int status = runIn(privateShellOptions(defaults, keychain));
    const std::string said = testing::internal::GetCapturedStderr();
    if (saved.isNull()) {
        qunsetenv("PULSE_SERVER");
    } else {
        qputenv("PULSE_SERVER", saved);
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("needs PulseAudio or PipeWire"), std::string::npos) << said;
}

}  // namespace
}  // namespace ondrel::testkit
