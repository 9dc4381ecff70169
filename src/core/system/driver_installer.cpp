#include "core/system/driver_installer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/system/localized_text.h"
#include "platform/audio/sink_names.h"
#include "platform/dispatch/dispatch.h"
#include "platform/process/child_process.h"
#include "platform/process/signals.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

std::mutex foldersMutex;
std::vector<fs::path> searchFolders;

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// An override only counts when it names a real file: a stray variable never makes the
// installer run something that is not there.
std::optional<fs::path> locate(const char* variable, const char* resource) {
    if (const char* value = std::getenv(variable); value && *value) {
        if (isRegularFile(value)) return fs::path(value);
    }
    std::lock_guard lock(foldersMutex);
    for (const fs::path& folder : searchFolders) {
        fs::path candidate = folder / resource;
        if (isRegularFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string lastLine(const std::string& text) {
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    size_t start = text.find_last_of('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(start, end - start + 1);
    size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

}  // namespace

std::string DriverInstaller::Failure::errorDescription() const {
    switch (kind) {
        case Kind::failed:
            return message;
        case Kind::notBundled:
            return tr("This build of Ondrel does not carry the driver.");
        case Kind::cancelled:
            return tr("Installation was cancelled.");
    }
    return message;
}

void DriverInstaller::setSearchFolders(std::vector<fs::path> folders) {
    std::lock_guard lock(foldersMutex);
    searchFolders = std::move(folders);
}

std::string DriverInstaller::manualCommand(const std::string& driverName) {
    // Built piece by piece: assigning or adding literals here trips GCC 12's -Wrestrict (a
    // false report).
    std::string command = "pactl load-module module-null-sink ";
    if (isPlainSinkName(driverName)) {
        command += "sink_name=";
        command += driverName;
        command += " rate=48000 channels=2";
        return command;
    }
    std::string forServer = "sink_name=";
    forServer += sinkNameArgument(driverName);
    command.push_back('\'');
    for (char c : forServer) {
        if (c == '\'') {
            command.append("'\\''");
        } else {
            command.push_back(c);
        }
    }
    command.push_back('\'');
    command += " rate=48000 channels=2";
    return command;
}

std::optional<fs::path> DriverInstaller::driverURL() {
    return locate("ONDREL_DRIVER", "Ondrel.driver");
}

std::optional<fs::path> DriverInstaller::scriptURL() {
    return locate("ONDREL_INSTALL_SCRIPT", "install_driver");
}

DriverInstaller::Result DriverInstaller::interpret(bool started, bool exited, int code, int signal,
                                                   const std::string& output,
                                                   const std::string& errorOutput,
                                                   const std::string& startError) {
    Result result;
    if (!started) {
        std::string text = startError.empty() ? tr("The installer did not finish.") : startError;
        result.failure = Failure::failed(std::move(text));
        return result;
    }
    if (exited && code == 0) {
        result.output = output;
        return result;
    }
    const bool interrupted =
        !exited && (signal == process_signal::interrupt || signal == process_signal::terminate ||
                    signal == process_signal::hangUp);
    if (interrupted || (exited && code == 130)) {
        result.failure = Failure::cancelled();
        return result;
    }
    std::string message = lastLine(errorOutput);
    if (message.empty()) message = tr("The installer did not finish.");
    result.failure = Failure::failed(std::move(message));
    return result;
}

void DriverInstaller::install(const std::string& driverName, Completion completion) {
    auto deliver = [completion = std::move(completion)](Result result) mutable {
        mainQueue().async([completion = std::move(completion), result = std::move(result)] {
            if (completion) completion(result);
        });
    };

    const std::optional<fs::path> script = scriptURL();
    const std::optional<fs::path> driver = driverURL();
    if (!script || !driver) {
        deliver(Result{std::nullopt, Failure::notBundled()});
        return;
    }

    SpawnOptions options;
    options.executable = "/bin/bash";
    options.arguments = {script->string(), "--name", driverName, driver->string()};
    options.stdoutMode = Stdio::pipe;
    options.stderrMode = Stdio::pipe;

    // The queue lives as long as its one item, which keeps it.
    auto queue = std::make_shared<std::shared_ptr<Queue>>(
        dispatcher().makeConcurrentQueue("com.quennet.ondrel.driver-install"));
    Queue& runOn = **queue;
    runOn.async([queue, options = std::move(options), deliver = std::move(deliver)]() mutable {
        Result result;
        try {
            CompletedProcess done = runProcess(options);
            result = interpret(true, done.status.exited, done.status.code, done.status.signal,
                               done.output, done.errorOutput, {});
        } catch (const std::exception& error) {
            result = interpret(false, false, 0, 0, {}, {}, error.what());
        }
        deliver(std::move(result));
        // Dropping the queue here would destroy it from its own item; hand it to the main
        // queue instead.
        mainQueue().async([keep = std::move(*queue)] {});
    });
}

}  // namespace ondrel
