#include "platform/process/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/process/child_process.h"

namespace ondrel {

std::filesystem::path relaunchTarget() {
    if (const char* image = std::getenv("APPIMAGE"); image && *image) return image;
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
}

bool startAfterExit(ProcessId pid, const std::filesystem::path& program) {
    if (pid <= 0 || program.empty()) return false;
    // The waiting part runs in the background so that the shell we start ends at once and the
    // waiter belongs to nobody: it outlives this process.
    const std::string script = "( while kill -0 " + std::to_string(pid) +
                               " 2>/dev/null; do sleep 0.2; done; exec \"$0\" ) "
                               ">/dev/null 2>&1 </dev/null &";
    SpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", script, program.string()};
    options.newProcessGroup = true;
    try {
        return runProcess(options).status.success();
    } catch (const std::exception&) {
        return false;
    }
}

bool startDetached(const std::filesystem::path& program, std::string* error) {
    std::error_code failure;
    if (program.empty() || !std::filesystem::is_regular_file(program, failure)) {
        if (error) *error = "there is no file at " + program.string();
        return false;
    }
    if (::access(program.c_str(), X_OK) != 0) {
        if (error) *error = program.string() + " cannot be run: " + std::strerror(errno);
        return false;
    }
    // The shell starts the program in the background and ends at once, so the program is
    // nobody's child and outlives this process.
    SpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "\"$0\" >/dev/null 2>&1 </dev/null &", program.string()};
    options.newProcessGroup = true;
    try {
        if (runProcess(options).status.success()) return true;
        if (error) *error = "the shell that starts it failed";
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

}  // namespace ondrel
