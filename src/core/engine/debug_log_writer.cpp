#include "core/engine/debug_log_writer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <system_error>

#include "platform/dispatch/main_loop.h"
#include "platform/files/file_write.h"
#include "platform/files/user_folders.h"

namespace ondrel {

// Belongs to the writer's queue.
struct DebugLogWriter::State {
    explicit State(const std::string& path) : file(path) {}

    // Created when missing, always appended to; a link planted at the path is refused rather
    // than followed.
    AppendOnlyFile file;
    bool givenUp = false;

    void write(const std::string& bytes) {
        if (givenUp) return;
        if (!file.open()) {
            givenUp = true;
            return;
        }
        file.append(bytes);  // a failed line is lost; the next one is tried again
    }
    void closeFile() { file.close(); }
};

namespace {

bool isDirectory(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::string homeFolderOrEmpty() {
    const std::optional<std::filesystem::path> home = findHomeFolder();
    return home ? home->string() : std::string();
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
    const std::string home = homeFolderOrEmpty();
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
      state_(std::make_shared<State>(path_)),
      queue_(threadDispatcher().makeSerialQueue("com.quennet.ondrel.debuglog")) {}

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
