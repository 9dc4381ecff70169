#pragma once
// Offering, at launch, to put a copy of Ondrel that runs straight from its AppImage into the
// Applications folder of the user's home: copying it there with a desktop entry, replacing an
// older copy there, or handing over to the copy already there. Runs before any window opens.
// Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/other_processes.h"

namespace ondrel {

class MoveToApplications {
  public:
    MoveToApplications() = delete;

    // Everything the offer takes from the world. thisComputer() gives the real one; tests
    // give a fake filesystem and process list.
    struct World {
        // The AppImage this process was started from ($APPIMAGE); none when it was not.
        std::function<std::optional<std::filesystem::path>()> appImage;
        // Whether this program's own files lie on a read-only mount (the mounted image); none
        // when that cannot be read.
        std::function<std::optional<bool>()> fromReadOnlyMount;
        // ~/Applications/Ondrel.AppImage; none without a home folder.
        std::function<std::optional<std::filesystem::path>()> installedPath;
        std::function<bool(const std::filesystem::path&)> exists;
        // What `<program> --version` prints, as a version; none when it says nothing usable
        // within 5 s.
        std::function<std::optional<std::string>(const std::filesystem::path&)> versionOf;
        // A process of this user started from the AppImage at that path.
        std::function<std::optional<ProcessId>(const std::filesystem::path&)> runningCopy;
        // Asks it to quit and waits for it to go; true when it went.
        std::function<bool(ProcessId, double seconds)> quitAndWait;
        // Copies the AppImage over the installed path and writes its desktop entry; the reason
        // when the copy failed (the installed copy is then as it was).
        std::function<std::optional<std::string>(const std::filesystem::path& from,
                                                 const std::filesystem::path& to)>
            install;
        // Starts the program detached; the reason when it could not be started.
        std::function<std::optional<std::string>(const std::filesystem::path&)> start;
        // A question with an action button and "Not Now": true for the action.
        std::function<bool(const std::string& title, const std::string& text,
                           const std::string& action)>
            ask;
        // A failure: the launch goes on from the AppImage after it.
        std::function<void(const std::string& text)> report;
        std::string ownVersion;  // "?" when unknown
    };

    enum class Outcome {
        stayed,      // nothing to do, declined, or a failure was reported: go on launching
        handedOver,  // the installed copy runs: this process should quit now
    };

    static constexpr double quitPatienceSec = 10.0;
    static constexpr double versionPatienceSec = 5.0;

    // The real world: the environment, /proc, the user's home and desktop entries, with the
    // given question and report.
    static World thisComputer(
        std::function<bool(const std::string&, const std::string&, const std::string&)> ask,
        std::function<void(const std::string&)> report, std::string ownVersion);

    static Outcome offerIfNeeded(const World& world);

    // Whether the offer applies: started from an AppImage other than the installed one, with
    // its files on a read-only mount.
    static bool isRunningFromImage(const World& world);
    // Version texts compared with runs of digits as numbers ("1.10" after "1.9"): negative,
    // zero or positive as `a` orders before, with or after `b`.
    static int compareVersions(std::string_view a, std::string_view b);
    // The version in a `--version` answer ("Ondrel 1.2.3"): its first line without the
    // program's name; none when empty, too long or not printable.
    static std::optional<std::string> parseVersion(std::string_view output);
    // The desktop entry that starts `program`; none when its path cannot be written in one.
    static std::optional<std::string> desktopEntry(const std::filesystem::path& program);

    static std::string failureTitle();

  private:
    static Outcome handOver(const World& world, const std::filesystem::path& installed);
    static Outcome copyAcross(const World& world, const std::filesystem::path& image,
                              const std::filesystem::path& installed);
    static Outcome replaceInstalled(const World& world, const std::filesystem::path& image,
                                    const std::filesystem::path& installed);
};

}  // namespace ondrel
