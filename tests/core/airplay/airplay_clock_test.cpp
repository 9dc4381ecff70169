// The shared timing daemon against the stand-in tool: started once and shared, its command
// line, a daemon that dies at start, recovery after it died, leftovers from an earlier run
// found by the pid file and confirmed before any signal, and stopping one that ignores SIGTERM.
#include "core/airplay/airplay_clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>

#include "airplay_test_support.h"
#include "core/airplay/airplay_debug.h"

namespace ondrel {
namespace {

using namespace testkit;

constexpr const char* kDeviceID = "0123456789ABCDEF";

class AirPlayClockTest : public ::testing::Test {
  protected:
    void TearDown() override {
        clock.reset();
        setAirPlayDebugForTesting(std::nullopt);
    }

    std::filesystem::path pidFile() const { return folder.root() / "clock.pid"; }
    std::optional<pid_t> filedPid() const { return DaemonPidFile(pidFile()).read(); }

    // A process as an earlier run would have left it.
    std::unique_ptr<ChildProcess> spawnStandin(std::vector<std::string> arguments) {
        SpawnOptions options;
        options.executable = standinPath().string();
        options.arguments = std::move(arguments);
        return std::make_unique<ChildProcess>(ChildProcess::spawn(options));
    }
    static bool gotTerm(const std::vector<std::vector<std::string>>& runs, size_t index) {
        if (index >= runs.size()) return false;
        return std::find(runs[index].begin(), runs[index].end(), "signal TERM") !=
               runs[index].end();
    }
    std::vector<std::string> logOf(pid_t pid, const std::string& mode) const {
        std::ifstream file(folder.logs() / (mode + "-" + std::to_string(pid) + ".log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    bool waitForLine(pid_t pid, const std::string& mode, const std::string& line) {
        return waitUntil(loop, [&] {
            const auto lines = logOf(pid, mode);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    TestLoop loop;
    StandinFolder folder{"normal"};
    std::unique_ptr<AirPlayClock> clock = std::make_unique<AirPlayClock>(pidFile());
};

TEST_F(AirPlayClockTest, StartedOnceSharedAndStopped) {
    ASSERT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
    EXPECT_TRUE(clock->isRunning());
    const auto daemon = filedPid();
    ASSERT_TRUE(daemon.has_value()) << "the daemon is remembered for a later run";

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(clock->ensureRunning(standinPath(), std::string("192.0.2.2"), "FFFFFFFFFFFFFFFF"));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 0.1)
        << "a running daemon is kept as it is";
    ASSERT_EQ(folder.logsOf("daemon").size(), 1u);
    EXPECT_EQ(linesWith(logOf(*daemon, "daemon"), "arg "),
              (std::vector<std::string>{"--ptp-daemon", "--dacp", kDeviceID, "--debug", "1"}));

    clock->stop();
    EXPECT_FALSE(clock->isRunning());
    EXPECT_TRUE(waitForLine(*daemon, "daemon", "signal TERM"));
    EXPECT_FALSE(filedPid().has_value());
    clock->stop();  // nothing held: nothing happens
}

TEST_F(AirPlayClockTest, InterfaceAddsItsTwoArguments) {
    ASSERT_TRUE(clock->ensureRunning(standinPath(), std::string("192.0.2.2"), kDeviceID));
    const auto args = linesWith(logOf(*filedPid(), "daemon"), "arg ");
    EXPECT_EQ(args, (std::vector<std::string>{"--ptp-daemon", "--dacp", kDeviceID, "--debug", "1",
                                              "--if", "192.0.2.2"}));
}

TEST_F(AirPlayClockTest, ADaemonThatDiesAtStartIsAFailedStart) {
    folder.setScenario("daemon_dies");
    EXPECT_FALSE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
    EXPECT_FALSE(clock->isRunning());
    EXPECT_FALSE(filedPid().has_value());
    EXPECT_FALSE(clock->ensureRunning("/nonexistent/skerrin", std::nullopt, kDeviceID));
}

TEST_F(AirPlayClockTest, ADaemonThatDiedIsStartedAgain) {
    ASSERT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
    const pid_t first = *filedPid();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(waitUntil(loop, [&] { return !clock->isRunning(); }));
    ASSERT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
    EXPECT_NE(*filedPid(), first);
    EXPECT_EQ(folder.logsOf("daemon").size(), 2u);
}

TEST_F(AirPlayClockTest, ALeftoverDaemonIsEndedFirst) {
    auto leftover = spawnStandin({"--ptp-daemon", "--dacp", kDeviceID, "--debug", "1"});
    ASSERT_TRUE(waitForLine(leftover->pid(), "daemon", "arg 1"));
    ASSERT_TRUE(DaemonPidFile(pidFile()).write(leftover->pid()));
    ASSERT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
    EXPECT_TRUE(waitForLine(leftover->pid(), "daemon", "signal TERM"));
    EXPECT_TRUE(leftover->waitFor(2.0).has_value());
    EXPECT_NE(*filedPid(), leftover->pid()) << "the new daemon is remembered";
}

TEST_F(AirPlayClockTest, OnlyAConfirmedDaemonIsSignalled) {
    struct Row {
        const char* what;
        std::function<std::unique_ptr<ChildProcess>()> spawn;
        std::string mode;
        std::string lastLine;  // its log is complete once this is there
    };
    const std::vector<Row> rows = {
        {"the same tool in another mode",
         [&] {
             return spawnStandin({"--protocol", "airplay2"});
         },
         "sender", "arg airplay2"},
        {"a daemon of another copy of the tool",
         [&] {
             const auto copy = folder.root() / "copy" / "skerrin";
             std::filesystem::create_directories(copy.parent_path());
             std::filesystem::copy_file(standinPath(), copy,
                                        std::filesystem::copy_options::overwrite_existing);
             SpawnOptions options;
             options.executable = copy.string();
             options.arguments = {"--ptp-daemon", "--dacp", kDeviceID, "--debug", "1"};
             return std::make_unique<ChildProcess>(ChildProcess::spawn(options));
         },
         "daemon", "arg 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto other = row.spawn();
        ASSERT_TRUE(waitForLine(other->pid(), row.mode, row.lastLine));
        ASSERT_TRUE(DaemonPidFile(pidFile()).write(other->pid()));
        ASSERT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
        EXPECT_TRUE(other->isRunning());
        const auto lines = logOf(other->pid(), row.mode);
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "signal TERM"), lines.end());
        clock->stop();
        other->terminate(1.0);
    }

    // Our own process id, or text that is no id, is never acted on.
    std::ofstream(pidFile()) << ::getpid() << "\n";
    ASSERT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
    clock->stop();
    std::ofstream(pidFile()) << "not a number\n";
    EXPECT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
}

// The stop sequence sends SIGTERM and nothing stronger: a daemon that ignores it is left
// running, remembered, and ended as a leftover (SIGTERM again) by the next start.
TEST_F(AirPlayClockTest, StoppingADaemonThatIgnoresSigtermSendsNoStrongerSignal) {
    folder.setScenario("ignore_sigterm");
    ASSERT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
    const pid_t daemon = *filedPid();
    const auto begin = std::chrono::steady_clock::now();
    clock->stop();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_GE(took, 0.45);
    EXPECT_LT(took, 1.0);
    EXPECT_FALSE(clock->isRunning());
    EXPECT_TRUE(waitForLine(daemon, "daemon", "signal TERM"));
    EXPECT_EQ(::kill(daemon, 0), 0) << "not killed";
    EXPECT_EQ(filedPid(), daemon) << "remembered for the next start";

    folder.setScenario("normal");
    ASSERT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
    const auto lines = logOf(daemon, "daemon");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "signal TERM"), 2) << "ended as a leftover";
    EXPECT_NE(filedPid(), daemon);
    clock->stop();
    ::kill(daemon, SIGKILL);  // the test's own clean-up; its reaper thread then ends
}

TEST_F(AirPlayClockTest, DebugShowsTheDaemonsOutput) {
    std::mutex mutex;
    std::string echoed;
    setAirPlayDebugForTesting(true, [&](std::string_view text) {
        std::lock_guard lock(mutex);
        echoed += text;
    });
    ASSERT_TRUE(clock->ensureRunning(standinPath(), std::nullopt, kDeviceID));
    EXPECT_TRUE(waitUntil(loop, [&] {
        std::lock_guard lock(mutex);
        return echoed.find("[STATUS] ptp daemon serving\n") != std::string::npos;
    }));
    clock->stop();
}

}  // namespace
}  // namespace ondrel
