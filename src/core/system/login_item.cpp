#include "core/system/login_item.h"

#include <system_error>

#include "platform/files/file_write.h"
#include "platform/files/user_folders.h"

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

[[noreturn]] void fail(const std::string& what, const std::string& why) {
    throw LoginItemError(what + ": " + why);
}

}  // namespace

AutostartLoginItem::AutostartLoginItem() : program_(ownProgram()) {
    // Without a home folder there is no autostart folder; registering then says so.
    try {
        folder_ = defaultFolder();
    } catch (const HomeFolderError& error) {
        missingFolder_ = error.what();
    }
}

AutostartLoginItem::AutostartLoginItem(fs::path folder, fs::path program)
    : folder_(std::move(folder)), program_(std::move(program)) {}

fs::path AutostartLoginItem::defaultFolder() {
    return userConfigFolder() / "autostart";
}

std::string AutostartLoginItem::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Ondrel\n"
           // The mark tells the started program that the session started it.
           "Exec=env ONDREL_LOGIN_LAUNCH=1 " +
           quotedExec(program_.string()) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void AutostartLoginItem::registerItem() {
    if (!missingFolder_.empty()) throw LoginItemError(missingFolder_);
    std::string error;
    if (!makeFolders(folder_, &error)) fail("Cannot make " + folder_.string(), error);
    if (!replaceFileAtomically(entryPath(), entryText(), 0644, &error)) {
        fail("Cannot write " + entryPath().string(), error);
    }
}

void AutostartLoginItem::unregisterItem() {
    if (!missingFolder_.empty()) throw LoginItemError(missingFolder_);
    std::error_code error;
    std::filesystem::remove(entryPath(), error);
    if (error) fail("Cannot remove " + entryPath().string(), error.message());
}

}  // namespace ondrel
