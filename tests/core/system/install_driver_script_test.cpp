// The capture driver's install script against a private PulseAudio daemon: the sink exists at
// once, the user's default.pa creates it at the next start, and running it again changes nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/pulse/child_process.h"
#include "support/pulse/private_pulse_server.h"

namespace ondrel::test {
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
        if (!PrivatePulseServer::available()) GTEST_SKIP() << "PulseAudio is not installed";
        PrivatePulseServer::Options options;
        options.sinks = {{"speakers", "Speakers", 48000, 2, {}}};
        options.defaultSink = "speakers";
        server = std::make_unique<PrivatePulseServer>(options);
        char pattern[] = "/tmp/ondrel-is-XXXXXX";
        home = ::mkdtemp(pattern);
    }
    void TearDown() override {
        server.reset();
        if (!home.empty()) fs::remove_all(home);
    }

    int run(const std::vector<std::string>& args) {
        ChildProcess::Spec launch;
        launch.argv = {"bash", ONDREL_INSTALL_DRIVER};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env = {"PATH=/usr/bin:/bin", "PULSE_SERVER=" + server->serverAddress(),
                    "HOME=" + home.string()};
        launch.logFile = (home / "script.log").string();
        ChildProcess script(launch);
        return script.wait(30);
    }
    std::string sinks() { return server->pactl({"list", "short", "sinks"}); }

    std::unique_ptr<PrivatePulseServer> server;
    fs::path home;
};

TEST_F(InstallScript, CreatesTheSinkNowAndForTheNextStartOnce) {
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

TEST_F(InstallScript, RefusesNamesThatCouldBreakItsCommands) {
    EXPECT_EQ(run({"--name", "bad name; rm -rf x"}), 1);
    EXPECT_NE(readFile(home / "script.log").find("The driver name may hold only"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(home / ".config" / "pulse" / "default.pa"));
}

}  // namespace
}  // namespace ondrel::test
