#include "platform/process/other_processes.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace ondrel {

namespace fs = std::filesystem;

static_assert(std::is_same_v<ProcessId, pid_t>);

namespace {

fs::path withoutDeletedMark(const fs::path& link) {
    std::string text = link.string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
    return text;
}

bool samePath(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const fs::path left = fs::weakly_canonical(a, error);
    if (error) return false;
    const fs::path right = fs::weakly_canonical(b, error);
    return !error && left == right;
}

std::string procFile(ProcessId pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<std::string> commandLine(ProcessId pid) {
    const std::string text = procFile(pid, "cmdline");
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// Ended, or ended and waiting to be reaped by its parent.
bool gone(ProcessId pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string text = procFile(pid, "stat");
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace

ProcessId currentProcessId() {
    return ::getpid();
}

bool runsProgram(ProcessId pid, const fs::path& program, std::string_view firstArgument) {
    if (pid <= 1 || pid == ::getpid()) return false;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || !samePath(withoutDeletedMark(executable), program)) return false;
    const std::vector<std::string> arguments = commandLine(pid);
    return arguments.size() >= 2 && arguments[1] == firstArgument &&
           samePath(arguments[0], program);
}

std::vector<ProcessId> processesWithEnvironment(std::string_view name, std::string_view value) {
    std::vector<ProcessId> found;
    const std::string wanted = std::string(name) + "=" + std::string(value);
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
        if (entry.size() > 9) continue;
        const ProcessId pid = std::stoi(entry);
        if (pid == ::getpid()) continue;
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
        const std::string environment = procFile(pid, "environ");
        size_t start = 0;
        while (start < environment.size()) {
            size_t stop = environment.find('\0', start);
            if (stop == std::string::npos) stop = environment.size();
            if (std::string_view(environment).substr(start, stop - start) == wanted) {
                found.push_back(pid);
                break;
            }
            start = stop + 1;
        }
    }
    return found;
}

bool terminateAndWait(ProcessId pid, double seconds) {
    if (pid <= 1 || pid == ::getpid()) return false;
    if (::kill(pid, SIGTERM) != 0) return errno == ESRCH;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (gone(pid)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace ondrel
