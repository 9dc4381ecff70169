#include "core/airplay/daemon_pid_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process/fd_io.h"
#include "platform/process/unique_fd.h"

namespace ondrel {

namespace fs = std::filesystem;

bool DaemonPidFile::write(pid_t pid) const {
    const fs::path temporary = path_.string() + ".new";
    ::unlink(temporary.c_str());
    UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return false;
    const std::string text = std::to_string(pid) + "\n";
    if (!writeFully(fd.get(), text) || ::fsync(fd.get()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    fd.reset();
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<pid_t> DaemonPidFile::read() const {
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    const std::string text = readToEnd(fd.get(), 64);
    size_t end = text.find_first_of("\n");
    const std::string_view digits = std::string_view(text).substr(0, end);
    long value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || stop != digits.data() + digits.size() || value <= 1 ||
        value > 0x3FFFFFFF) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

void DaemonPidFile::remove() const {
    ::unlink(path_.c_str());
}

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

std::vector<std::string> commandLine(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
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
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace

bool isDaemonOf(pid_t pid, const fs::path& binary, std::string_view firstArgument) {
    if (pid <= 1 || pid == ::getpid()) return false;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || !samePath(withoutDeletedMark(executable), binary)) return false;
    const std::vector<std::string> arguments = commandLine(pid);
    return arguments.size() >= 2 && arguments[1] == firstArgument && samePath(arguments[0], binary);
}

bool terminateAndWait(pid_t pid, double seconds) {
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
