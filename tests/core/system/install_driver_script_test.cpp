// The capture driver's install script against a private PulseAudio daemon: the sink exists at
// once, the user's default.pa creates it at the next start, and running it again changes nothing.
// On a private PipeWire the sink's monitor carries its sound before its volume, now and at the
// next start. The manual command makes a sink the app takes as its driver whatever the name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "core/engine/audio_devices.h"
#include "core/system/driver_installer.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "support/process.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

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

    // The manual command as a user types it into a shell: the number of the module it loaded,
    // or nullopt when it failed.
    std::optional<std::string> typeManualCommand(const std::string& driverName) {
        SpawnOptions launch;
        launch.executable = findProgram("bash");
        launch.arguments = {"-c", DriverInstaller::manualCommand(driverName)};
        launch.environment = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                                      "PULSE_SERVER=" + server->serverAddress(),
                                                      "HOME=" + home.string()};
        launch.workingDirectory = home;
        const FinishedRun typed = runWithin(launch, 30);
        EXPECT_TRUE(typed.status && typed.status->exited && typed.status->code == 0)
            << typed.errorOutput;
        if (!typed.status || !typed.status->exited || typed.status->code != 0) return std::nullopt;
        std::string module = typed.output;
        while (!module.empty() && std::isspace(static_cast<unsigned char>(module.back()))) {
            module.pop_back();
        }
        return module;
    }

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
        ASSERT_TRUE(typeManualCommand(c.name));
        const std::string sink = pipewire ? c.name : c.onPulseAudio;
        EXPECT_NE(sinks().find("\t" + sink + "\t"), std::string::npos) << sinks();
    }
    EXPECT_FALSE(fs::exists(home / "x")) << "nothing of the name ran";
}

// The app, looking its driver up by the configured name, finds the sink the command made under
// whatever name the server gave it, shows it under the configured name and can capture it.
TEST_P(ManualCommand, MakesTheSinkTheAppTakesAsItsDriver) {
    const bool pipewire = GetParam();
    if (!startServer(pipewire)) SKIP_OR_FAIL_WITHOUT("the sound server is not installed");
    auto connected = [&](const std::string& driverName) {
        PulseAudioSystem::Options options;
        options.serverAddress = server->serverAddress();
        options.driverName = driverName;
        return std::make_unique<PulseAudioSystem>(options);
    };
    auto inputStreams = [](AudioSystem& sys, AudioObjectId device) {
        return readProperty<ObjectList>(sys, device, {kPropStreams, kScopeInput})
            .value_or(ObjectList{})
            .size();
    };
    auto sinkNames = [&] {
        std::set<std::string> names;
        std::istringstream lines(sinks());
        for (std::string line; std::getline(lines, line);) {
            const size_t from = line.find('\t') + 1, to = line.find('\t', from);
            names.insert(line.substr(from, to - from));
        }
        return names;
    };
    const std::vector<std::string> names = {
        "My Sink", "Café ✓", R"q(back\slash)q", R"q(say "hi")q", R"q(both "'" quotes)q",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::set<std::string> before = sinkNames();
        const std::optional<std::string> module = typeManualCommand(name);
        ASSERT_TRUE(module);
        std::vector<std::string> made;
        std::ranges::set_difference(sinkNames(), before, std::back_inserter(made));
        ASSERT_EQ(made.size(), 1u) << sinks();
        auto sys = connected(name);
        ScopedAudioSystem installed(*sys);
        AudioDevices::setCaptureDriverName(name);
        const std::optional<AudioDevice> driver = AudioDevices::captureDevice();
        ASSERT_TRUE(driver) << sinks();
        EXPECT_EQ(driver->uid, made[0]);
        EXPECT_EQ(driver->name, name);
        EXPECT_EQ(inputStreams(*sys, driver->id), 1u) << "its sound can be captured";
        for (const AudioDevice& output : AudioDevices::outputs()) {
            EXPECT_NE(output.uid, driver->uid) << "never offered as an output";
        }
        server->pactl({"unload-module", *module});
    }

    // PipeWire keeps both names: the exact one is the driver while it exists.
    if (pipewire) {
        const std::string mine = "My Sink";
        ASSERT_TRUE(typeManualCommand("My_Sink"));
        auto sys = connected(mine);
        ScopedAudioSystem installed(*sys);
        AudioDevices::setCaptureDriverName(mine);
        auto driverUID = [] {
            const std::optional<AudioDevice> driver = AudioDevices::captureDevice();
            return driver ? driver->uid : std::string("-");
        };
        EXPECT_EQ(driverUID(), "My_Sink");
        const std::optional<std::string> exact = typeManualCommand(mine);
        ASSERT_TRUE(exact);
        EXPECT_TRUE(waitUntil([&] { return driverUID() == mine; }, 5)) << driverUID();
        for (const AudioDevice& device : AudioDevices::all()) {
            EXPECT_EQ(inputStreams(*sys, device.id), device.uid == mine ? 1u : 0u) << device.uid;
        }
        server->pactl({"unload-module", *exact});
        EXPECT_TRUE(waitUntil([&] { return driverUID() == "My_Sink"; }, 5)) << driverUID();
    }
    AudioDevices::setCaptureDriverName("");
}

INSTANTIATE_TEST_SUITE_P(Servers, ManualCommand, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PipeWire" : "PulseAudio"; });

}  // namespace
}  // namespace ondrel::testkit
