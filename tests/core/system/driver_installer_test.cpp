#include "core/system/driver_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/dispatch/test_loop.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

class DriverInstallerTest : public ::testing::Test {
  protected:
    DriverInstallerTest() {
        char pattern[] = "/tmp/ondrel-di-XXXXXX";
        dir = ::mkdtemp(pattern);
        resources = dir / "resources";
        fs::create_directories(resources);
        write(resources / "Ondrel.driver", "name=Ondrel\nrate=48000\nchannels=2\n");
        DriverInstaller::setSearchFolders({resources});
    }
    ~DriverInstallerTest() override {
        DriverInstaller::setSearchFolders({});
        fs::remove_all(dir);
    }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path) << text;
    }
    void script(const std::string& body) { write(resources / "install_driver", body); }

    DriverInstaller::Result run(const std::string& name = "Ondrel") {
        std::optional<DriverInstaller::Result> result;
        DriverInstaller::install(name, [&](const DriverInstaller::Result& r) { result = r; });
        EXPECT_FALSE(result) << "the completion never runs inside the call";
        for (int i = 0; i < 1000 && !result; ++i) loop.runUntilIdle();
        EXPECT_TRUE(result);
        return result.value_or(DriverInstaller::Result{});
    }

    TestLoop loop;
    fs::path dir, resources;
    ScopedEnv noDriver{"ONDREL_DRIVER", std::nullopt};
    ScopedEnv noScript{"ONDREL_INSTALL_SCRIPT", std::nullopt};
};

TEST_F(DriverInstallerTest, RunsTheScriptWithNameAndDriverAsArguments) {
    script("printf '%s|' \"$@\"; echo; echo done\n");
    DriverInstaller::Result result = run("My Sink");
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(*result.output,
              "--name|My Sink|" + (resources / "Ondrel.driver").string() + "|\ndone\n");
}

TEST_F(DriverInstallerTest, EndingsAreFailuresOrCancellations) {
    using Kind = DriverInstaller::Failure::Kind;
    struct Case {
        std::string body;
        Kind kind;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"echo working; echo 'pactl is missing' >&2; exit 3\n", Kind::failed, "pactl is missing"},
        {"exit 1\n", Kind::failed, "The installer did not finish."},
        {"exit 130\n", Kind::cancelled, "Installation was cancelled."},
        {"kill -INT $$\n", Kind::cancelled, "Installation was cancelled."},
        {"kill -KILL $$\n", Kind::failed, "The installer did not finish."},
        {"this is not bash (\n", Kind::failed, ""},
    };
    for (const Case& c : cases) {
        script(c.body);
        DriverInstaller::Result result = run();
        ASSERT_TRUE(result.failure) << c.body;
        EXPECT_EQ(result.failure->kind, c.kind) << c.body;
        if (!c.description.empty()) {
            EXPECT_EQ(result.failure->errorDescription(), c.description);
        }
        EXPECT_FALSE(result.failure->errorDescription().empty()) << c.body;
    }
}

TEST_F(DriverInstallerTest, MissingPiecesAreNotBundled) {
    // Only the driver: not available, and installing says so asynchronously.
    EXPECT_FALSE(DriverInstaller::isAvailable());
    DriverInstaller::Result result = run();
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind, DriverInstaller::Failure::Kind::notBundled);
    EXPECT_EQ(result.failure->errorDescription(),
              "This build of Ondrel does not carry the driver.");
}

TEST_F(DriverInstallerTest, OverridesCountOnlyForRegularFiles) {
    script("exit 0\n");
    const fs::path otherDriver = dir / "other.driver";
    write(otherDriver, "name=Other\n");
    {
        ScopedEnv driver("ONDREL_DRIVER", otherDriver.string());
        EXPECT_EQ(DriverInstaller::driverURL(), otherDriver);
    }
    {
        ScopedEnv driver("ONDREL_DRIVER", dir.string());  // a folder is no driver file
        EXPECT_EQ(DriverInstaller::driverURL(), resources / "Ondrel.driver");
        ScopedEnv script("ONDREL_INSTALL_SCRIPT", (dir / "missing").string());
        EXPECT_EQ(DriverInstaller::scriptURL(), resources / "install_driver");
    }
    EXPECT_TRUE(DriverInstaller::isAvailable());
}

TEST_F(DriverInstallerTest, SearchFoldersAreTakenInOrderFileByFile) {
    // An installed tree: the installer and its description in libexec, nothing in the
    // resources; then a description in both, where the first folder's wins.
    const fs::path libexec = dir / "libexec" / "ondrel";
    fs::create_directories(libexec);
    fs::remove(resources / "Ondrel.driver");
    write(libexec / "install_driver", "exit 0\n");
    write(libexec / "Ondrel.driver", "name=Ondrel\n");
    DriverInstaller::setSearchFolders({libexec, resources});
    EXPECT_EQ(DriverInstaller::scriptURL(), libexec / "install_driver");
    EXPECT_EQ(DriverInstaller::driverURL(), libexec / "Ondrel.driver");
    write(resources / "Ondrel.driver", "name=Ondrel\n");
    EXPECT_EQ(DriverInstaller::driverURL(), libexec / "Ondrel.driver");
    // Only the resources folder holds a description: the script from one, it from the other.
    fs::remove(libexec / "Ondrel.driver");
    EXPECT_EQ(DriverInstaller::driverURL(), resources / "Ondrel.driver");
    EXPECT_TRUE(DriverInstaller::isAvailable());
    DriverInstaller::setSearchFolders({});
    EXPECT_FALSE(DriverInstaller::isAvailable());
}

TEST(DriverInstallerManualCommand, NamesArePlainOrQuotedForPactlAndTheShell) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ondrel", R"q( sink_name=Ondrel rate)q"},
        {"my.sink-2_b", R"q( sink_name=my.sink-2_b rate)q"},
        {"My Sink", R"q( 'sink_name="My Sink"' rate)q"},
        {"a;rm -rf ~", R"q( 'sink_name="a;rm -rf ~"' rate)q"},
        {"it's", R"q( 'sink_name="it'\''s"' rate)q"},
        {"$(id)", R"q( 'sink_name="$(id)"' rate)q"},
        {R"q(back\slash)q", R"q( 'sink_name="back\slash"' rate)q"},
        {R"q(say "hi")q", R"q( 'sink_name='\''say "hi"'\''' rate)q"},
        {R"q(it's "hi")q", R"q( 'sink_name="it'\''s \"hi\""' rate)q"},
    };
    for (const auto& [name, expected] : cases) {
        const std::string command = DriverInstaller::manualCommand(name);
        EXPECT_EQ(command.rfind("pactl load-module module-null-sink ", 0), 0u) << command;
        EXPECT_NE(command.find(expected), std::string::npos) << command;
        EXPECT_NE(command.find("rate=48000 channels=2"), std::string::npos) << command;
    }
}

TEST(DriverInstallerInterpret, StartFailureIsAFailure) {
    DriverInstaller::Result result =
        DriverInstaller::interpret(false, false, 0, 0, {}, {}, "cannot start: No such file");
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind, DriverInstaller::Failure::Kind::failed);
    EXPECT_EQ(result.failure->errorDescription(), "cannot start: No such file");
}

}  // namespace
}  // namespace ondrel
