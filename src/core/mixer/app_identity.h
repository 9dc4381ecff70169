#pragma once
// What the user sees of an application id: a display name and an icon, whether it belongs to
// an installed application, and which installed application runs an executable. Installed
// applications are the XDG desktop entries under the applications/ folders of $XDG_DATA_HOME
// and $XDG_DATA_DIRS (and Flatpak's exports), scanned once on first use: an application
// installed later is seen at the next launch.
//
// Thread: any thread; the one scan is guarded, its index never changes afterwards.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/mixer/app_catalog.h"
#include "core/mixer/desktop_entry.h"

namespace ondrel {

class AppIdentity {
  public:
    // Scans `folders` (applications/ folders, most important first) with Name[...] keys in
    // order of preference.
    AppIdentity(std::vector<std::filesystem::path> folders, std::vector<std::string> localeKeys);
    // The user's folders and locale (from the environment).
    AppIdentity();

    static std::vector<std::filesystem::path> userApplicationFolders();
    static std::vector<std::string> userLocaleKeys();

    // "alerts" and "airplay" by their own names; an installed application's name; else the
    // remembered one; else a program's executable ("exe:<file name>"), else the last "."-piece
    // of the id (the id itself when it has none).
    std::string name(const std::string& id, const std::optional<std::string>& remembered);
    // The Icon= value of an installed application (a theme icon name or a path).
    std::optional<std::string> icon(const std::string& id);
    // An installed application (a desktop entry that is neither hidden nor of another type).
    bool isInstalled(const std::string& id);
    // True for the pseudo ids and installed applications.
    bool isApp(const std::string& id);
    // The installed application that runs this executable (first entry wins).
    std::optional<std::string> idForExecutable(const std::string& binary);
    // The installed application that plays a stream: the one whose id is the stream's
    // application id or Flatpak id, else whose StartupWMClass names its application id or
    // executable, else that runs its executable, else the one the table of browsers' and
    // Electron apps' programs names, else an entry named after the executable. A stream of a
    // program that runs many applications (Electron, an interpreter, Wine) is found by its
    // application name.
    std::optional<std::string> installedId(const StreamNames& stream);
    // Installed applications to offer in pickers (NoDisplay ones left out), in scan order.
    std::vector<std::string> loadInstalled();
    // Some installed application is an AirPlay receiver program.
    bool hasAirPlayReceiver();

  private:
    struct App {
        std::string name, icon;
        bool listed = true;
    };
    void scanOnce();

    std::vector<std::filesystem::path> folders_;
    std::vector<std::string> localeKeys_;
    std::once_flag scanned_;
    std::map<std::string, App> apps_;
    std::vector<std::string> order_;
    std::map<std::string, std::string> byExecutable_;
    std::map<std::string, std::string> byFlatpak_;  // X-Flatpak= ids
    std::map<std::string, std::string> byWMClass_;  // StartupWMClass=, lower case
    std::map<std::string, std::string> byName_;     // Name=, lower case
    bool airPlayReceiver_ = false;
};

}  // namespace ondrel
