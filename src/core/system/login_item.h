#pragma once
// Starting the application when the user logs in: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/ondrel.desktop) that runs this program. Main thread.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ondrel {

class LoginItemError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class LoginItem {
  public:
    virtual ~LoginItem() = default;
    // Both throw LoginItemError (its text is shown to the user) and change nothing on failure.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

class AutostartLoginItem final : public LoginItem {
  public:
    // The user's autostart folder and this program's own path. Without a home folder both
    // operations throw LoginItemError saying so.
    AutostartLoginItem();
    AutostartLoginItem(std::filesystem::path folder, std::filesystem::path program);

    // Writes the entry atomically: a temporary file of a unique name in the same folder (so a
    // link planted there is never followed), then a rename.
    void registerItem() override;
    // Removing an entry that is not there succeeds.
    void unregisterItem() override;

    std::filesystem::path entryPath() const { return folder_ / "ondrel.desktop"; }
    // The entry's text: the program quoted as the desktop-entry format asks.
    std::string entryText() const;

    // $XDG_CONFIG_HOME/autostart, else <home>/.config/autostart; throws HomeFolderError.
    static std::filesystem::path defaultFolder();

  private:
    std::filesystem::path folder_;
    std::filesystem::path program_;
    std::string missingFolder_;  // why there is no folder, when there is none
};

}  // namespace ondrel
