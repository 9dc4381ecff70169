#pragma once
// A system-type D-Bus of the test process's own, started on first use and stopped when the
// process ends; DBUS_SYSTEM_BUS_ADDRESS points at it. The bus outlives each test: the D-Bus
// library reads the bus address once per process, so every test of a process must find the
// same one.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/process/child_process.h"
#include "support/unix_socket.h"
#include "support/wait.h"

namespace ondrel::testkit {

struct PrivateSystemBus {
    std::filesystem::path dir;
    std::string address;
    int tests = 0;  // for users that keep a folder per test under `dir`
    std::unique_ptr<ChildProcess> process;
    bool failed = false;

    static PrivateSystemBus& shared() {
        static PrivateSystemBus instance;
        return instance;
    }

    bool up() {
        namespace fs = std::filesystem;
        if (process) return true;
        if (failed) return false;
        failed = true;
        char pattern[] = "/tmp/obus-XXXXXX";
        if (!::mkdtemp(pattern)) return false;
        dir = pattern;
        const fs::path socket = dir / "system_bus_socket";
        address = "unix:path=" + socket.string();
        std::ofstream(dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>"
            << address
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        SpawnOptions options;
        options.executable = "/usr/bin/dbus-daemon";
        options.arguments = {"--config-file=" + (dir / "bus.conf").string(), "--nofork",
                             "--nopidfile"};
        process = std::make_unique<ChildProcess>(ChildProcess::spawn(options));
        if (!waitUntil([&] { return acceptsConnections(socket); }, 5)) return false;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        failed = false;
        return true;
    }

    ~PrivateSystemBus() {
        if (process) process->terminate(2.0);
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace ondrel::testkit
