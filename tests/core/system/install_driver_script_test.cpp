// The capture driver's install script against a private PulseAudio daemon: the sink exists at
// once, the user's default.pa creates it at the next start, and running it again changes nothing.
// On a private PipeWire the sink's monitor carries its sound before its volume, now and at the
// next start.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/system/driver_installer.h"
#include "support/process.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"

namespace ondrel::testkit {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class InstallScript : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondrel-is-XXXXXX";
        home = ::mkdtemp(pattern);
    }
    // False when the server is not installed (and the test is skipped).
    bool startServer(bool pipewire) {
        if (pipewire ? !PrivatePulseServer::pipewireAvailable()
                     : !PrivatePulseServer::available()) {
            return false;
        }
        PrivatePulseServer::Options options;
        options.pipewire = pipewire;
        options.sinks = {{"speakers", "Speakers", 48000, 2, {}}};
        options.defaultSink = "speakers";
        server = std::make_unique<PrivatePulseServer>(options);
        return true;
    }
    void TearDown() override {
        server.reset();
        if (!home.empty()) fs::remove_all(home);
    }

    // The script's exit code (-1: killed at the time limit); what it wrote goes to script.log.
    int run(const std::vector<std::string>& args) {
        SpawnOptions launch;
        launch.executable = findProgram("bash");
        launch.arguments = {ONDREL_INSTALL_DRIVER};
        launch.arguments.insert(launch.arguments.end(), args.begin(), args.end());
        launch.environment = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                                      "PULSE_SERVER=" + server->serverAddress(),
                                                      "HOME=" + home.string()};
        const FinishedRun script = runWithin(launch, 30);
        std::ofstream(home / "script.log") << script.output << script.errorOutput;
        return script.status && script.status->exited ? script.status->code : -1;
    }
    std::string sinks() { return server->pactl({"list", "short", "sinks"}); }

    std::unique_ptr<PrivatePulseServer> server;
    fs::path home;
};

TEST_F(InstallScript, CreatesTheSinkNowAndForTheNextStartOnce) {
    if (!startServer(false)) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    const fs::path driverFile = home / "Ondrel.driver";
    std::ofstream(driverFile) << "name=Ignored\nrate=48000\nchannels=2\n";
    ASSERT_EQ(run({"--name", "Ondrel", driverFile.string()}), 0) << readFile(home / "script.log");
    EXPECT_EQ(occurrences(sinks(), "\tOndrel\t"), 1u);

    const fs::path userFile = home / ".config" / "pulse" / "default.pa";
    const std::string config = readFile(userFile);
    if (fs::exists("/etc/pulse/default.pa")) {
        EXPECT_EQ(config.rfind(".include /etc/pulse/default.pa\n", 0), 0u) << config;
    }
    EXPECT_EQ(occurrences(config,
                          "load-module module-null-sink sink_name=Ondrel rate=48000 "
                          "channels=2 sink_properties=\"device.class=abstract "
                          "device.description=Ondrel\""),
              1u)
        << config;

    ASSERT_EQ(run({"--name", "Ondrel", driverFile.string()}), 0);
    EXPECT_EQ(occurrences(sinks(), "\tOndrel\t"), 1u);
    EXPECT_EQ(readFile(userFile), config) << "a second run changes nothing";
}

TEST_F(InstallScript, OnPipeWireTheSinksMonitorCarriesItsSoundBeforeItsVolume) {
    if (!startServer(true)) SKIP_OR_FAIL_WITHOUT("PipeWire is not installed");
    ASSERT_EQ(run({"--name", "Ondrel"}), 0) << readFile(home / "script.log");
    EXPECT_EQ(occurrences(server->pactl({"list", "sinks"}), "monitor.channel-volumes = \"false\""),
              1u);
    const fs::path userFile =
        home / ".config" / "pipewire" / "pipewire-pulse.conf.d" / "ondrel-driver.conf";
    const std::string config = readFile(userFile);
    EXPECT_EQ(occurrences(config,
                          "device.class=abstract device.description=Ondrel "
                          "monitor.channel-volumes=false"),
              1u)
        << config;
    ASSERT_EQ(run({"--name", "Ondrel"}), 0);
    EXPECT_EQ(readFile(userFile), config) << "a second run changes nothing";
}

TEST_F(InstallScript, RefusesNamesThatCouldBreakItsCommands) {
    if (!startServer(false)) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    EXPECT_EQ(run({"--name", "bad name; rm -rf x"}), 1);
    EXPECT_NE(readFile(home / "script.log").find("The driver name may hold only"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(home / ".config" / "pulse" / "default.pa"));
}

// The command the app shows when it carries no installer, typed into a shell as it stands,
// creates the sink whatever the name holds and runs nothing of it. PipeWire keeps the name;
// PulseAudio reads a backslash as an escape, keeps letters, digits, dots, dashes and
// underscores and puts "_" for any other.
class ManualCommand : public InstallScript, public ::testing::WithParamInterface<bool> {};

TEST_P(ManualCommand, CreatesTheSinkWhateverTheName) {
    const bool pipewire = GetParam();
    if (!startServer(pipewire)) SKIP_OR_FAIL_WITHOUT("the sound server is not installed");
    struct Case {
        std::string name, onPulseAudio;
    };
    const std::vector<Case> cases = {
        {"Ondrel", "Ondrel"},
        {"My Sink", "My_Sink"},
        {"it's here", "it_s_here"},
        {"a;touch x", "a_touch_x"},
        {"$(id)", "__id_"},
        {R"q(say "hi")q", "say__hi_"},
        {R"q(back\slash)q", "backslash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnOptions launch;
        launch.executable = findProgram("bash");
        launch.arguments = {"-c", DriverInstaller::manualCommand(c.name)};
        launch.environment = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                                      "PULSE_SERVER=" + server->serverAddress(),
                                                      "HOME=" + home.string()};
        launch.workingDirectory = home;
        const FinishedRun typed = runWithin(launch, 30);
        ASSERT_TRUE(typed.status && typed.status->exited) << typed.errorOutput;
        EXPECT_EQ(typed.status->code, 0) << typed.errorOutput;
        const std::string sink = pipewire ? c.name : c.onPulseAudio;
        EXPECT_NE(sinks().find("\t" + sink + "\t"), std::string::npos) << sinks();
    }
    EXPECT_FALSE(fs::exists(home / "x")) << "nothing of the name ran";
}

INSTANTIATE_TEST_SUITE_P(Servers, ManualCommand, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PipeWire" : "PulseAudio"; });

}  // namespace
}  // namespace ondrel::testkit
