#include "platform/process/relaunch.h"

#include <cstdlib>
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

}  // namespace ondrel
