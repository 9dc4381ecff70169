#include "core/engine/debug_log_writer.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <string>

#include "platform/dispatch/main_loop.h"

namespace ondrel {

// Belongs to the writer's queue.
struct DebugLogWriter::State {
    std::string path;
    int fd = -1;
    bool givenUp = false;

    void write(const std::string& bytes) {
        if (givenUp) return;
        if (fd < 0) {
            // Created when missing, always appended to; a link planted at the path is refused
            // rather than followed.
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) {
                givenUp = true;
                return;
            }
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // this line is lost; the next one is tried again
            done += static_cast<size_t>(n);
        }
    }
    void closeFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

namespace {

bool isDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return "";
}

// XDG_DESKTOP_DIR from user-dirs.dirs: "$HOME/..." or an absolute path.
std::string xdgDesktopFolder(const std::string& home) {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else if (!home.empty()) {
        config = home + "/.config";
    } else {
        return "";
    }
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=\"";
    while (std::getline(file, line)) {
        if (line.rfind(key, 0) != 0) continue;
        const size_t end = line.find('"', key.size());
        if (end == std::string::npos) return "";
        std::string value = line.substr(key.size(), end - key.size());
        if (value.rfind("$HOME", 0) == 0) return home.empty() ? "" : home + value.substr(5);
        return value.rfind('/', 0) == 0 ? value : "";
    }
    return "";
}

}  // namespace

std::string DebugLogWriter::defaultPath() {
    const std::string home = homeFolder();
    const std::string desktop = home + "/Desktop";
    if (!isDirectory(desktop)) {
        const std::string xdg = xdgDesktopFolder(home);
        if (isDirectory(xdg)) return xdg + "/ondrel-drift.csv";
    }
    return desktop + "/ondrel-drift.csv";
}

DebugLogWriter::DebugLogWriter() : DebugLogWriter(defaultPath()) {}

DebugLogWriter::DebugLogWriter(std::string path)
    : path_(std::move(path)),
      state_(std::make_shared<State>()),
      queue_(threadDispatcher().makeSerialQueue("com.quennet.ondrel.debuglog")) {
    state_->path = path_;
}

DebugLogWriter::~DebugLogWriter() {
    close();
}

void DebugLogWriter::append(std::string_view text) {
    queue_->async([state = state_, bytes = std::string(text)] { state->write(bytes); });
}

void DebugLogWriter::close() {
    std::promise<void> done;
    std::future<void> closed = done.get_future();
    queue_->async([state = state_, &done] {
        state->closeFile();
        done.set_value();
    });
    closed.wait();
}

}  // namespace ondrel
