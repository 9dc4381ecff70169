#include "core/system/login_item.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace ondrel {

namespace fs = std::filesystem;

namespace {

fs::path ownProgram() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path("ondrel") : path;
}

std::string quotedExec(const std::string& program) {
    // Desktop entries quote an argument in double quotes, escaping " ` $ and \ inside.
    std::string out = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    // The Exec key itself reads "%" as a field code.
    std::string escaped;
    for (char c : out) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

[[noreturn]] void fail(const std::string& what, int error) {
    throw LoginItemError(what + ": " + std::strerror(error));
}

}  // namespace

AutostartLoginItem::AutostartLoginItem() : AutostartLoginItem(defaultFolder(), ownProgram()) {}

AutostartLoginItem::AutostartLoginItem(fs::path folder, fs::path program)
    : folder_(std::move(folder)), program_(std::move(program)) {}

fs::path AutostartLoginItem::defaultFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return fs::path(config) / "autostart";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".config" / "autostart";
}

std::string AutostartLoginItem::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Ondrel\n"
           "Exec=" +
           quotedExec(program_.string()) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void AutostartLoginItem::registerItem() {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) fail("Cannot make " + folder_.string(), error.value());

    const std::string text = entryText();
    const fs::path temp = folder_ / ".ondrel.desktop.tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("Cannot write " + temp.string(), errno);
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            fail("Cannot write " + temp.string(), saved);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        fail("Cannot write " + temp.string(), saved);
    }
    if (::rename(temp.c_str(), entryPath().c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        fail("Cannot write " + entryPath().string(), saved);
    }
}

void AutostartLoginItem::unregisterItem() {
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT) {
        fail("Cannot remove " + entryPath().string(), errno);
    }
}

}  // namespace ondrel
