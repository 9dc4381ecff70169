#include "core/mixer/app_identity.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "core/mixer/app_catalog.h"
#include "core/mixer/linux_app_ids.h"
#include "core/mixer/mixer_settings.h"
#include "platform/files/file_read.h"
#include "platform/files/user_folders.h"

namespace ondrel {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxEntryBytes = 256 * 1024;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Every .desktop file below `folder`, with its path relative to it, in a stable order.
std::vector<std::pair<fs::path, std::string>> desktopFiles(const fs::path& folder) {
    std::vector<std::pair<fs::path, std::string>> files;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it.depth() > 4) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::path& path = it->path();
        if (path.extension() != ".desktop") continue;
        files.emplace_back(path, path.lexically_relative(folder).generic_string());
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return files;
}

// ASCII lower case: enough for window classes and program names.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::optional<std::string> found(const std::map<std::string, std::string>& index,
                                 const std::string& key) {
    if (key.empty()) return std::nullopt;
    auto it = index.find(key);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

// Programs that run many applications (Electron, interpreters, Wine): an entry that runs one
// says nothing about which application a stream of it belongs to.
bool isSharedRuntime(const std::string& binary) {
    static const char* const prefixes[] = {"electron", "python", "wine", "java", "node",
                                           "mono",     "gjs",    "perl", "ruby"};
    for (const char* prefix : prefixes) {
        if (binary.starts_with(prefix)) return true;
    }
    return binary == "sh" || binary == "bash";
}

}  // namespace

AppIdentity::AppIdentity(std::vector<std::filesystem::path> folders,
                         std::vector<std::string> localeKeys)
    : folders_(std::move(folders)), localeKeys_(std::move(localeKeys)) {}

AppIdentity::AppIdentity() : AppIdentity(userApplicationFolders(), userLocaleKeys()) {}

std::vector<std::filesystem::path> AppIdentity::userApplicationFolders() {
    std::vector<fs::path> dataDirs;
    const std::string home = env("XDG_DATA_HOME");
    const fs::path dataHome = home.empty() ? homeFolder() / ".local/share" : fs::path(home);
    dataDirs.push_back(dataHome);
    std::string dirs = env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t colon = std::min(dirs.find(':', start), dirs.size());
        if (colon > start) dataDirs.emplace_back(dirs.substr(start, colon - start));
        start = colon + 1;
    }
    dataDirs.push_back(dataHome / "flatpak/exports/share");
    dataDirs.emplace_back("/var/lib/flatpak/exports/share");
    std::vector<fs::path> folders;
    for (const fs::path& dir : dataDirs) {
        if (!dir.is_absolute()) continue;  // relative entries are to be ignored
        fs::path folder = (dir / "applications").lexically_normal();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

std::vector<std::string> AppIdentity::userLocaleKeys() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = env(name);
        if (!value.empty()) return desktopLocaleKeys(value);
    }
    return {};
}

void AppIdentity::scanOnce() {
    std::call_once(scanned_, [this] {
        std::set<std::string> seen;  // ids taken, hidden ones included
        for (const fs::path& folder : folders_) {
            for (const auto& [path, relative] : desktopFiles(folder)) {
                std::optional<std::string> id = desktopIdOf(relative);
                if (!id || !seen.insert(*id).second) continue;
                // Exported and packaged entries are often links; read what they point at.
                std::error_code error;
                const fs::path target = fs::canonical(path, error);
                if (error) continue;
                const FileContents file = readRegularFile(target, {kMaxEntryBytes, false});
                if (file.status != FileContents::Status::read) continue;
                const DesktopEntry entry = parseDesktopEntry(file.bytes, localeKeys_);
                // A hidden entry deletes the application, here and in later folders.
                if (entry.hidden || !entry.application) continue;
                apps_[*id] = {entry.name, entry.icon, !entry.noDisplay};
                order_.push_back(*id);
                // First entry wins, as for executables.
                if (!entry.flatpakId.empty()) byFlatpak_.emplace(entry.flatpakId, *id);
                if (!entry.startupWMClass.empty()) {
                    byWMClass_.emplace(lower(entry.startupWMClass), *id);
                }
                if (!entry.name.empty()) byName_.emplace(lower(entry.name), *id);
                if (entry.runsFlatpak) continue;
                for (const std::string& exe : entry.executables) {
                    if (isSharedRuntime(exe)) continue;
                    byExecutable_.emplace(exe, *id);
                    if (isAirPlayReceiverProgram(exe)) airPlayReceiver_ = true;
                }
            }
        }
    });
}

std::string AppIdentity::name(const std::string& id, const std::optional<std::string>& remembered) {
    if (id == MixerSource::alerts) return "Alert sounds";
    if (id == MixerSource::airplay) return "AirPlay to this computer";
    scanOnce();
    if (auto it = apps_.find(id); it != apps_.end() && !it->second.name.empty()) {
        return it->second.name;
    }
    if (remembered) return *remembered;
    if (id.starts_with(kExecutablePrefix) && id.size() > kExecutablePrefix.size()) {
        return id.substr(kExecutablePrefix.size());
    }
    std::string last;
    size_t start = 0;
    while (start <= id.size()) {
        const size_t dot = std::min(id.find('.', start), id.size());
        if (dot > start) last = id.substr(start, dot - start);
        start = dot + 1;
    }
    return last.empty() ? id : last;
}

std::optional<std::string> AppIdentity::icon(const std::string& id) {
    scanOnce();
    auto it = apps_.find(id);
    if (it == apps_.end() || it->second.icon.empty()) return std::nullopt;
    return it->second.icon;
}

bool AppIdentity::isInstalled(const std::string& id) {
    scanOnce();
    return apps_.count(id) > 0;
}

bool AppIdentity::isApp(const std::string& id) {
    return id == MixerSource::alerts || id == MixerSource::airplay || isInstalled(id);
}

std::optional<std::string> AppIdentity::idForExecutable(const std::string& binary) {
    scanOnce();
    auto it = byExecutable_.find(binary);
    if (it == byExecutable_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> AppIdentity::installedId(const StreamNames& stream) {
    scanOnce();
    for (const std::string* id : {&stream.appId, &stream.flatpakId}) {
        if (!id->empty() && apps_.count(*id)) return *id;
    }
    if (auto id = found(byFlatpak_, stream.flatpakId)) return id;
    if (auto id = found(byWMClass_, lower(stream.appId))) return id;
    if (auto id = found(byWMClass_, lower(stream.binary))) return id;
    if (auto id = found(byExecutable_, stream.binary)) return id;
    for (const std::string& id : linuxAppIdsForExecutable(stream.binary)) {
        if (apps_.count(id)) return id;
    }
    if (!stream.binary.empty()) {
        if (apps_.count(stream.binary)) return stream.binary;
        if (apps_.count(lower(stream.binary))) return lower(stream.binary);
        if (isSharedRuntime(stream.binary)) return found(byName_, lower(stream.name));
    }
    return std::nullopt;
}

std::vector<std::string> AppIdentity::loadInstalled() {
    scanOnce();
    std::vector<std::string> ids;
    for (const std::string& id : order_) {
        if (apps_.at(id).listed) ids.push_back(id);
    }
    return ids;
}

bool AppIdentity::hasAirPlayReceiver() {
    scanOnce();
    return airPlayReceiver_;
}

}  // namespace ondrel
