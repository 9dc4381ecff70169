#pragma once
// A private session bus and gnome-keyring for the keychain's integration tests, both started
// here and stopped by pid.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/unix_socket.h"
#include "support/wait.h"

namespace ondrel::testkit {

namespace fs = std::filesystem;

// A session bus that activates nothing (so no second keyring can start behind the test's back)
// and a gnome-keyring unlocked with a throwaway password.
class PrivateKeyring {
  public:
    // `withKeyring` false: the bus alone, on which no Secret Service answers.
    bool start(bool withKeyring = true) {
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
        if (busPid_ <= 0 || !waitFor([&] { return acceptsConnections(socket); })) return false;
        if (!withKeyring) return true;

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

}  // namespace ondrel::testkit
