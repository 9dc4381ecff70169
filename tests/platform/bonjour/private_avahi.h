#pragma once
// A private Avahi for integration tests: a system-type D-Bus of its own and an avahi-daemon in
// a network and mount namespace of its own (so it fights no other daemon over host names or
// its pid file, and sends nothing onto the machine's network), plus avahi-publish processes.
// Everything is started here and stopped by pid. Needs root, unshare, ip and the Avahi tools;
// usable() says whether they are there.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "support/private_system_bus.h"
#include "support/wait.h"

namespace ondrel::testkit {

namespace fs = std::filesystem;

class PrivateAvahi {
  public:
    static bool usable() {
        for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/sbin/avahi-daemon",
                                 "/usr/bin/avahi-publish", "/usr/bin/unshare", "/bin/sh"}) {
            if (!fs::exists(tool)) return false;
        }
        return ::geteuid() == 0 && (fs::exists("/usr/sbin/ip") || fs::exists("/sbin/ip") ||
                                    fs::exists("/usr/bin/ip") || fs::exists("/bin/ip"));
    }

    ~PrivateAvahi() { stop(); }

    // Starts the daemon on the process's private system bus (started on first use).
    bool start() {
        PrivateSystemBus& shared = PrivateSystemBus::shared();
        if (!shared.up()) return false;
        dir_ = shared.dir / ("t" + std::to_string(++shared.tests));
        fs::create_directories(dir_);
        address_ = shared.address;
        std::ofstream(dir_ / "avahi.conf")
            << "[server]\nhost-name=ondreltest\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
               "enable-dbus=yes\ndisallow-other-stacks=no\nratelimit-interval-usec=1000000\n"
               "ratelimit-burst=1000\n[wide-area]\nenable-wide-area=no\n[publish]\n"
               "publish-hinfo=no\npublish-workstation=no\npublish-addresses=yes\n";
        return startDaemon();
    }

    // The daemon alone, for tests of a daemon that comes and goes.
    bool startDaemon() {
        const fs::path log = dir_ / ("avahi-" + std::to_string(++daemonRuns_) + ".log");
        SpawnOptions daemon;
        daemon.executable = "/usr/bin/unshare";
        // unshare execs the shell, which execs the daemon: the pid we hold is the daemon's.
        daemon.arguments = {
            "--net", "--mount", "/bin/sh", "-c",
            "ip link set lo up && mount -t tmpfs tmpfs /run && exec /usr/sbin/avahi-daemon -f '" +
                (dir_ / "avahi.conf").string() +
                "' --no-drop-root --no-chroot --no-rlimits --no-proc-title >'" + log.string() +
                "' 2>&1"};
        daemon.environmentOverrides = {{"DBUS_SYSTEM_BUS_ADDRESS", address_}};
        daemon_ = std::make_unique<ChildProcess>(ChildProcess::spawn(daemon));
        return waitFor(
            [&] {
                std::ifstream file(log);
                std::stringstream text;
                text << file.rdbuf();
                return text.str().find("Server startup complete") != std::string::npos;
            },
            10);
    }

    void stopDaemon() {
        if (daemon_) daemon_->terminate(2.0);
        daemon_.reset();
    }

    // Publishes a service with avahi-publish until the returned handle goes. `host` names the
    // host the service is on (published separately with publishAddress), else the daemon's.
    std::shared_ptr<ChildProcess> publish(const std::string& name, const std::string& type,
                                          int port, const std::vector<std::string>& txt,
                                          const std::string& host = "") {
        SpawnOptions options;
        options.executable = "/usr/bin/avahi-publish";
        options.arguments = {"-s"};
        if (!host.empty()) options.arguments.insert(options.arguments.end(), {"-H", host});
        options.arguments.insert(options.arguments.end(), {name, type, std::to_string(port)});
        options.arguments.insert(options.arguments.end(), txt.begin(), txt.end());
        options.environmentOverrides = {{"DBUS_SYSTEM_BUS_ADDRESS", address_}};
        auto child = std::make_shared<ChildProcess>(ChildProcess::spawn(options));
        publishers_.push_back(child);
        return child;
    }

    // An address record: `host` resolves to `address`. Nothing is ever sent to it.
    std::shared_ptr<ChildProcess> publishAddress(const std::string& host,
                                                 const std::string& address) {
        SpawnOptions options;
        options.executable = "/usr/bin/avahi-publish";
        options.arguments = {"-a", "-R", host, address};
        options.environmentOverrides = {{"DBUS_SYSTEM_BUS_ADDRESS", address_}};
        auto child = std::make_shared<ChildProcess>(ChildProcess::spawn(options));
        publishers_.push_back(child);
        return child;
    }

    static void withdraw(const std::shared_ptr<ChildProcess>& publisher) {
        if (publisher) publisher->terminate(2.0);
    }

    void stop() {
        for (auto& publisher : publishers_) publisher->terminate(2.0);
        publishers_.clear();
        stopDaemon();
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
            dir_.clear();
        }
    }

  private:
    static bool waitFor(const std::function<bool()>& done, double seconds) {
        return waitUntil(done, seconds);
    }

    fs::path dir_;
    std::string address_;
    int daemonRuns_ = 0;
    std::unique_ptr<ChildProcess> daemon_;
    std::vector<std::shared_ptr<ChildProcess>> publishers_;
};

}  // namespace ondrel::testkit
