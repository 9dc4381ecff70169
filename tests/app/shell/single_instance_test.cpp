// One copy per session: `ondrel` started while a copy runs and sends shows the running window
// and ends with status 0, leaving the sound as the running copy set it; a lock and a socket
// left by a copy that died do not stop the next start. --help and --version answer without a
// display.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/model/app_model.h"
#include "app/shell/app_shell.h"
#include "app/views/main_window/main_window.h"
#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"
#include "private_shell_options.h"
#include "support/process.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOndrel = ONDREL_BINARY_DIR "/bin/ondrel";

// The sanitizers' settings pass to the child; nothing else of this process's environment.
std::vector<std::string> childEnvironment(const fs::path& dir) {
    std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + (dir / "home").string(),
        "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_RUNTIME_DIR=" + dir.string()};
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

fs::path privateFolder() {
    char pattern[] = "/tmp/ondrel-one-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    fs::create_directories(dir / "home");
    return dir;
}

TEST(SingleInstance, HelpAndVersionAnswerWithoutADisplay) {
    const fs::path dir = privateFolder();
    struct Case {
        const char* argument;
        const char* answerBegins;
    };
    for (const Case& c : {Case{"--help", "Usage: ondrel"}, Case{"--version", "Ondrel "}}) {
        SCOPED_TRACE(c.argument);
        SpawnOptions options;
        options.executable = kOndrel;
        options.arguments = {c.argument};
        options.environment = childEnvironment(dir);  // no DISPLAY, WAYLAND_DISPLAY or platform
        const FinishedRun run = runWithin(options, 60);
        EXPECT_TRUE(run.succeeded()) << run.errorOutput;
        EXPECT_EQ(run.output.rfind(c.answerBegins, 0), 0u) << run.output;
    }
    fs::remove_all(dir);
}

TEST(SingleInstance, ASecondLaunchShowsTheRunningWindowAndLeavesTheSoundAlone) {
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    PrivatePulseServer server;
    const fs::path dir = privateFolder();
    const fs::path folder = dir / "ondrel";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    {
        // What a copy killed outright leaves: its lock, naming a process that is gone, and its
        // socket file.
        SpawnOptions trueOptions;
        trueOptions.executable = "/bin/true";
        ChildProcess gone = ChildProcess::spawn(trueOptions);
        const pid_t deadPid = gone.pid();
        gone.wait();
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        std::ofstream(folder / "instance.lock") << deadPid << "\nondrel\n" << host << "\n";
        std::ofstream(folder / "instance.socket") << "";
    }

    MemoryDefaults defaults;
    MemoryKeychain keychain;
    ShellOptions options = privateShellOptions(defaults, keychain);
    options.instanceFolder = folder;
    bool ran = false;
    options.started = [&](AppShell& shell) {
        ran = true;
        AppModel& model = shell.model();
        model.startStop();
        if (!model.isRunning()) {
            ADD_FAILURE() << "sending did not start: " << model.startError().value_or("?");
            shell.command("quit")->trigger();
            return;
        }
        MainWindow* window = shell.mainWindow();
        ASSERT_NE(window, nullptr);
        // However the user put the window away, a second launch brings it back.
        const struct {
            const char* how;
            std::function<void()> putAway;
        } ways[] = {
            {"closed", [&] { window->hide(); }},
            {"minimised", [&] { window->showMinimized(); }},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.how);
            way.putAway();
            SpawnOptions second;
            second.executable = kOndrel;
            second.environment = childEnvironment(dir);
            second.environmentOverrides = {{"QT_QPA_PLATFORM", "offscreen"},
                                           {"PULSE_SERVER", server.serverAddress()}};
            LoggedChild child(second);
            const bool ended = waitUntil([&] { return !child.running(); }, 60,
                                         [] { QCoreApplication::processEvents(); });
            const ExitStatus status = child.stop();
            EXPECT_TRUE(ended) << "the second copy kept running\n" << child.log();
            EXPECT_TRUE(status.success()) << child.log();
            EXPECT_TRUE(waitUntil([&] { return window->isVisible() && !window->isMinimized(); }, 10,
                                  [] { QCoreApplication::processEvents(); }))
                << "the running window was not shown";
        }
        EXPECT_TRUE(model.isRunning());
        EXPECT_EQ(server.defaultSinkName(), PrivatePulseServer::kDriverSink);
        shell.command("quit")->trigger();
    };
    static char name[] = "ondrel";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    EXPECT_EQ(runOndrel(argc, argv, std::move(options)), 0);
    EXPECT_TRUE(ran) << "a lock left by a copy that died kept this one from starting";
    EXPECT_EQ(server.defaultSinkName(), PrivatePulseServer::kBluetoothSink);
    EXPECT_FALSE(fs::exists(folder / "instance.lock"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ondrel::testkit
