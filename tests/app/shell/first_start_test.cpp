// A new user's first start, end to end, on a private PulseAudio and on a private PipeWire with
// an X display of its own: the `ondrel` program with no settings installs the capture driver
// and turns on as the start prompt does, and a tone played into the default output is heard on
// the user's own output (the default before Ondrel) with no other step. Started again while it
// sends, `ondrel` ends with status 0 and the first copy keeps sending.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>

#include "support/process.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstalledProgram = ONDREL_BINARY_DIR "/bin/ondrel";
constexpr float kToneHeard = 0.05f;  // a 0.5 tone at the user's full volume is far above this

std::vector<float> startTone(double seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * 48000) * 2);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        out[2 * i] = out[2 * i + 1] =
            0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / 48000));
    }
    return out;
}

struct FirstStartServer {
    const char* name;
    bool pipewire;
};

class FirstStartEndToEnd : public ::testing::TestWithParam<FirstStartServer> {};

TEST_P(FirstStartEndToEnd, TurningOnPlaysOnTheUsersOwnOutputAndASecondLaunchLeavesItPlaying) {
    const FirstStartServer which = GetParam();
    if (findProgram("Xvfb").empty()) SKIP_OR_FAIL_WITHOUT("Xvfb is not installed");
    if (which.pipewire ? !PrivatePulseServer::pipewireAvailable()
                       : !PrivatePulseServer::available()) {
        SKIP_OR_FAIL_WITHOUT(std::string(which.name) + " is not installed");
    }
    // The user's outputs, no capture driver yet; the Bluetooth speaker is the default.
    PrivatePulseServer::Options serverOptions;
    serverOptions.pipewire = which.pipewire;
    serverOptions.sinks.erase(serverOptions.sinks.begin());  // the driver
    PrivatePulseServer server(serverOptions);
    const std::string own = PrivatePulseServer::kBluetoothSink;
    ASSERT_EQ(server.defaultSinkName(), own);

    char pattern[] = "/tmp/ondrel-first-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    SpawnOptions xvfb;
    xvfb.executable = findProgram("Xvfb");
    xvfb.arguments = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
    LoggedChild display(xvfb);
    // Xvfb writes its display number once it accepts clients.
    std::string displayNumber;
    static const std::regex displayLine(R"((\d+)\n)");
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string log = display.log();
            std::smatch number;
            if (!std::regex_search(log, number, displayLine)) return false;
            displayNumber = number[1].str();
            return true;
        },
        20))
        << display.log();
    const std::string displayName = ":" + displayNumber;

    const fs::path shots = fs::path(ONDREL_BINARY_DIR) / "screenshots" / "first-start";
    fs::create_directories(shots);
    std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + (dir / "home").string(),
        "XDG_CONFIG_HOME=" + (dir / "home" / ".config").string(),
        "XDG_RUNTIME_DIR=" + (dir / "runtime").string(), "DISPLAY=" + displayName,
        "PULSE_SERVER=" + server.serverAddress(), "ONDREL_SEND_AT_START=1",
        // The main window as the new user first sees it, for a person to look at.
        "ONDREL_SCREENSHOT=" + (shots / (std::string(which.name) + ".png")).string()};
    for (const char* name : {"LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    // The X keyboard library copies bounded strings with strndup, which strict string checks
    // read to their end: a false report inside the platform plugin, not in Ondrel.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                          ":strict_string_checks=0");
    SpawnOptions launch;
    launch.executable = kInstalledProgram;
    launch.environment = environment;
    LoggedChild first(launch);

    // The driver installed and sending on: the capture sink is the default output.
    ASSERT_TRUE(
        waitUntil([&] { return server.defaultSinkName() == PrivatePulseServer::kDriverSink; }, 90))
        << "default output " << server.defaultSinkName() << "\n"
        << first.log();

    // A tone played into the default output is heard on the user's own output.
    auto monitor = server.record(own + ".monitor", 48000, 2);
    auto player = server.play(PrivatePulseServer::kDriverSink, startTone(60), 48000, 2, 100);
    EXPECT_TRUE(waitUntil([&] { return monitor->peakSince(0) > kToneHeard; }, 15))
        << "the user's own output stays silent\n"
        << first.log();

    // A second launch ends with 0, and the first copy goes on sending.
    SpawnOptions again = launch;
    LoggedChild second(again);
    EXPECT_TRUE(waitUntil([&] { return !second.running(); }, 60)) << second.log();
    const ExitStatus status = second.stop();
    EXPECT_TRUE(status.success()) << second.log();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(server.defaultSinkName(), PrivatePulseServer::kDriverSink);
    const size_t after = monitor->framesSoFar();
    EXPECT_TRUE(waitUntil(
        [&] {
            return monitor->framesSoFar() > after + 24000 && monitor->peakSince(after) > kToneHeard;
        },
        15))
        << "the first copy stopped playing after the second launch\n"
        << first.log();

    // Quitting puts the user's own output back.
    first.stop(30);
    EXPECT_TRUE(waitUntil([&] { return server.defaultSinkName() == own; }, 10))
        << server.defaultSinkName();
    display.stop();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Servers, FirstStartEndToEnd,
                         ::testing::Values(FirstStartServer{"PulseAudio", false},
                                           FirstStartServer{"PipeWire", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondrel::testkit
