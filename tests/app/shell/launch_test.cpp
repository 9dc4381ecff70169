// scripts/launch as a new user runs it: no display, no sound server, an empty home. It brings
// its own Xvfb and PulseAudio, the application writes a 1000 × 640 picture of its main window,
// and SIGTERM ends everything: the default sink is put back and nothing it started is left.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QImage>
#include <filesystem>
#include <regex>

#include "support/process.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

namespace fs = std::filesystem;

std::vector<pid_t> startedPids(const std::string& log) {
    std::vector<pid_t> pids;
    static const std::regex started(R"(launch: started .*\(pid (\d+)\))");
    for (std::sregex_iterator it(log.begin(), log.end(), started), end; it != end; ++it) {
        pids.push_back(pid_t(std::stol((*it)[1])));
    }
    return pids;
}

std::string pactlOn(const fs::path& socket, const std::vector<std::string>& args) {
    SpawnOptions options;
    options.executable = findProgram("pactl");
    options.arguments = args;
    options.environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "PULSE_SERVER=unix:" + socket.string()};
    const FinishedRun run = runWithin(options, 10);
    std::string out = run.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST(Launch, NewUserWithoutDisplayOrSoundServer) {
    for (const char* tool : {"Xvfb", "pulseaudio", "pactl"}) {
        if (findProgram(tool).empty())
            SKIP_OR_FAIL_WITHOUT(std::string(tool) + " is not installed");
    }
    char pattern[] = "/tmp/ondrel-launch-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    fs::create_directories(dir / "home");
    const fs::path shot = dir / "main-window.png";

    SpawnOptions options;
    options.executable = ONDREL_SOURCE_DIR "/scripts/launch";
    options.arguments = {ONDREL_BINARY_DIR "/bin/ondrel"};
    std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + (dir / "home").string(),
        "TMPDIR=" + dir.string(), "ONDREL_SCREENSHOT=" + shot.string(), "ONDREL_SEND_AT_START=1"};
    for (const char* name : {"LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    // The X keyboard library copies bounded strings with strndup, which strict string checks
    // read to their end: a false report inside the platform plugin, not in Ondrel.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                          ":strict_string_checks=0");
    options.environment = environment;
    LoggedChild launch(options);

    // The picture, announced by its path on a line of its own.
    ASSERT_TRUE(waitUntil(
        [&] {
            return launch.log().find(shot.string() + "\n") != std::string::npos ||
                   !launch.running();
        },
        120))
        << launch.log();
    ASSERT_NE(launch.log().find(shot.string() + "\n"), std::string::npos) << launch.log();
    const QImage image(QString::fromStdString(shot.string()));
    EXPECT_EQ(image.size(), QSize(1000, 640));

    // Sending switches the private server's default sink to the capture sink.
    fs::path socket;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("ondrel-run.", 0) == 0) {
            socket = entry.path() / "pulse" / "native";
        }
    }
    ASSERT_FALSE(socket.empty()) << launch.log();
    EXPECT_TRUE(waitUntil([&] { return pactlOn(socket, {"get-default-sink"}) == "Ondrel"; }, 30))
        << launch.log();

    const std::vector<pid_t> helpers = startedPids(launch.log());
    EXPECT_EQ(helpers.size(), 2u) << launch.log();
    const ExitStatus status = launch.stop(30);
    const std::string log = launch.log();
    EXPECT_NE(log.find("launch: default output now living_room"), std::string::npos) << log;
    for (pid_t pid : helpers) {
        EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }, 10)) << "pid " << pid << " left";
    }
    EXPECT_FALSE(fs::exists(socket.parent_path().parent_path())) << "the work folder was left";
    (void)status;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ondrel::testkit
