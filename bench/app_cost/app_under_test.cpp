#include "app_cost/app_under_test.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/settings/output_settings.h"
#include "platform/defaults/file_defaults.h"
#include "remotekit/room/json_values.h"
#include "support/process.h"

namespace ondrel::bench {

namespace {

void writeSettings(const std::filesystem::path& file, const std::vector<std::string>& sinks,
                   bool visualiser) {
    FileDefaults defaults(file);
    defaults.set("outputCount", static_cast<int64_t>(sinks.size()));
    defaults.set("hasSent", true);
    defaults.set("visualiserHidden", !visualiser);
    for (size_t slot = 0; slot < sinks.size(); ++slot) {
        OutputSettings output;
        output.deviceUID = sinks[slot];
        defaults.setBytes("output" + std::to_string(slot), encodeJsonBytes(output.toJson()));
    }
    if (!defaults.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

namespace {

bool acceptsConnections(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

AppUnderTest::AppUnderTest(const std::string& binary, const std::string& display,
                           const std::vector<std::string>& sinks, bool visualiser) {
    char pattern[] = "/tmp/ondrel-cost.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder under /tmp");
    dir_ = pattern;
    for (const char* sub : {"home", "config", "runtime"}) {
        mkdir((dir_ + "/" + sub).c_str(), 0700);
    }
    writeSettings(dir_ + "/config/ondrel/defaults.json", sinks, visualiser);
    // A desktop session has a session bus (the media players' watcher follows it); this one
    // starts no services of its own.
    {
        std::ofstream config(dir_ + "/bus.conf");
        config
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << dir_ << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            << "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            << "<allow own=\"*\"/></policy></busconfig>\n";
    }
    SpawnOptions bus;
    bus.executable = testkit::findProgram("dbus-daemon");
    bus.arguments = {"--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"};
    bus_ = std::make_unique<testkit::LoggedChild>(bus);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!acceptsConnections(dir_ + "/bus")) {
        if (std::chrono::steady_clock::now() > end || !bus_->running()) {
            throw std::runtime_error("the session bus did not start:\n" + bus_->log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SpawnOptions launch;
    launch.executable = binary;
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                            "HOME=" + dir_ + "/home",
                                            "XDG_CONFIG_HOME=" + dir_ + "/config",
                                            "XDG_RUNTIME_DIR=" + dir_ + "/runtime",
                                            "DISPLAY=" + display,
                                            "QT_QPA_PLATFORM=xcb",
                                            "ONDREL_SEND_AT_START=1",
                                            "LANG=C.UTF-8",
                                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/bus"};
    if (const char* server = std::getenv("PULSE_SERVER")) {
        environment.push_back(std::string("PULSE_SERVER=") + server);
    }
    // The application's own switches given to the benchmark (ONDREL_ANIMATIONS=off, ...).
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("ONDREL_", 0) == 0 && variable.rfind("ONDREL_SEND_AT_START=", 0) != 0) {
            environment.push_back(variable);
        }
    }
    launch.environment = environment;
    app_ = std::make_unique<testkit::LoggedChild>(launch);
}

AppUnderTest::~AppUnderTest() {
    app_.reset();  // SIGTERM: the default output is put back
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

pid_t AppUnderTest::pid() const {
    return app_->pid();
}

bool AppUnderTest::running() {
    return app_->running();
}

std::string AppUnderTest::log() const {
    return app_->log();
}

}  // namespace ondrel::bench
