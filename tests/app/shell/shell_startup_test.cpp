// The whole start-up in this process, on a private sound server: quitting by any road while
// sending puts the default sink back, once, whether or not the main window ever appeared; and
// without a sound server Ondrel says what it needs and ends with status 1.

#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QTimer>

#include "app/model/app_model.h"
#include "app/shell/app_shell.h"
#include "app/views/main_window/main_window.h"
#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"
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

ShellOptions privateOptions(Defaults& defaults, Keychain& keychain) {
    ShellOptions options;
    options.defaults = &defaults;
    options.keychain = &keychain;
    options.resources = std::filesystem::path(ONDREL_BINARY_DIR) / "share" / "ondrel";
    options.loginLaunch = false;
    options.trayAvailable = false;
    options.handleSignals = false;
    return options;
}

TEST(ShellStartup, QuitWhileSendingPutsTheDefaultSinkBackOnce) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    PrivatePulseServer server;
    struct Case {
        const char* name;
        bool loginLaunchWithTray;  // the main window never appears
        bool bySignal;
    };
    for (const Case& c : {Case{"the quit command", false, false}, Case{"SIGTERM", false, true},
                          Case{"before the main window appeared", true, false}}) {
        SCOPED_TRACE(c.name);
        server.pactl({"set-default-sink", PrivatePulseServer::kBluetoothSink});
        MemoryDefaults defaults;
        MemoryKeychain keychain;
        ShellOptions options = privateOptions(defaults, keychain);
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

TEST(ShellStartup, WithoutASoundServerSaysWhatItNeedsAndEndsWithOne) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/ondrel-test/native");
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    testing::internal::CaptureStderr();
    const int status = runIn(privateOptions(defaults, keychain));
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
