// The keychain against a real gnome-keyring on a private session bus, both started here and
// stopped by pid.
#include "platform/keychain/linux/secret_service_keychain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/wait.h"

extern char** environ;

namespace ondrel {
namespace {

namespace fs = std::filesystem;

// A session bus that activates nothing (so no second keyring can start behind the test's back)
// and a gnome-keyring unlocked with a throwaway password.
class PrivateKeyring {
  public:
    bool start() {
        char pattern[] = "/tmp/okr-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        dir_ = pattern;
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "xdg");
        fs::permissions(dir_ / "xdg", fs::perms::owner_all);
        const fs::path socket = dir_ / "bus";
        address_ = "unix:path=" + socket.string();
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << address_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";

        const std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "HOME=" + (dir_ / "home").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "xdg").string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(), "DBUS_SESSION_BUS_ADDRESS=" + address_};
        busPid_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                         "--nofork", "--nopidfile"},
                        env, -1);
        if (busPid_ <= 0 || !waitFor([&] { return fs::exists(socket); })) return false;

        int password[2];
        if (pipe2(password, O_CLOEXEC) != 0) return false;  // the child must see end of input
        keyringPid_ = spawn(
            {"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
             "--control-directory=" + (dir_ / "xdg" / "keyring").string()},
            env, password[0]);
        close(password[0]);
        const char secret[] = "throwaway-test-password";
        const bool written = write(password[1], secret, sizeof secret - 1) > 0;
        close(password[1]);
        return keyringPid_ > 0 && written;
    }

    void stop() {
        for (pid_t* pid : {&keyringPid_, &busPid_}) {
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                waitpid(*pid, nullptr, 0);
                *pid = -1;
            }
        }
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    const std::string& address() const { return address_; }

    static bool waitFor(const std::function<bool()>& ready) {
        return testkit::waitUntil(ready, 10);
    }

  private:
    static pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       int stdinFd) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdinFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    fs::path dir_;
    std::string address_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
};

class SecretServiceKeychainTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        keyring_ = new PrivateKeyring;
        ASSERT_TRUE(keyring_->start()) << "could not start a private session bus and keyring";
        setenv("DBUS_SESSION_BUS_ADDRESS", keyring_->address().c_str(), 1);
        unsetenv("SECRET_BACKEND");
        SecretServiceKeychain probe;
        std::string lastError;
        const bool ready = PrivateKeyring::waitFor([&] {
            try {
                probe.get("ondrel-test", "ready");
                return true;
            } catch (const KeychainError& error) {
                lastError = error.what();
                return false;
            }
        });
        ASSERT_TRUE(ready) << "the keyring never answered on " << keyring_->address() << ": "
                           << lastError;
    }
    static void TearDownTestSuite() {
        if (keyring_) keyring_->stop();
        delete keyring_;
        keyring_ = nullptr;
    }

    static PrivateKeyring* keyring_;
    SecretServiceKeychain keychain;
};

PrivateKeyring* SecretServiceKeychainTest::keyring_ = nullptr;

TEST_F(SecretServiceKeychainTest, StoresReadsReplacesAndRemoves) {
    const std::string service = "Ondrel AirPlay credential";
    const std::string secret = "pk:00ff\xC3\xA9:\xE2\x82\xAC-long-term";  // any UTF-8 text
    keychain.set(service, "receiver-1", secret);
    EXPECT_EQ(keychain.get(service, "receiver-1"), secret);
    EXPECT_FALSE(keychain.get(service, "receiver-2"));
    EXPECT_FALSE(keychain.get("Ondrel AirPlay password", "receiver-1"));

    keychain.set(service, "receiver-1", "replaced");
    EXPECT_EQ(keychain.get(service, "receiver-1"), "replaced");

    EXPECT_TRUE(keychain.remove(service, "receiver-1"));
    EXPECT_FALSE(keychain.get(service, "receiver-1"));
    EXPECT_FALSE(keychain.remove(service, "receiver-1"));
}

}  // namespace
}  // namespace ondrel
