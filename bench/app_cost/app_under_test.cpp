#include "app_cost/app_under_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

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

AppUnderTest::AppUnderTest(const std::string& binary, const std::string& display,
                           const std::vector<std::string>& sinks, bool visualiser) {
    char pattern[] = "/tmp/ondrel-cost.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder under /tmp");
    dir_ = pattern;
    for (const char* sub : {"home", "config", "runtime"}) {
        mkdir((dir_ + "/" + sub).c_str(), 0700);
    }
    writeSettings(dir_ + "/config/ondrel/defaults.json", sinks, visualiser);
    SpawnOptions launch;
    launch.executable = binary;
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                            "HOME=" + dir_ + "/home",
                                            "XDG_CONFIG_HOME=" + dir_ + "/config",
                                            "XDG_RUNTIME_DIR=" + dir_ + "/runtime",
                                            "DISPLAY=" + display,
                                            "QT_QPA_PLATFORM=xcb",
                                            "ONDREL_SEND_AT_START=1",
                                            "LANG=C.UTF-8"};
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
