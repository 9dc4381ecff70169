#pragma once
// Installs the capture driver: on Linux a null sink of the user's sound server, created now and
// made persistent by the install script. The installer only finds the script and the driver
// description, runs the script (no shell, no administrator rights: the sink belongs to the user)
// off the main thread and reports how it ended. It keeps no state between calls.
//
// Threads: install() is called on the main thread; the script runs on a concurrent queue and the
// completion is delivered on the main queue.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

class DriverInstaller {
  public:
    struct Failure {
        enum class Kind { failed, notBundled, cancelled };
        Kind kind = Kind::failed;
        std::string message;  // `failed` only

        static Failure failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static Failure notBundled() { return {Kind::notBundled, {}}; }
        static Failure cancelled() { return {Kind::cancelled, {}}; }

        // "This build of Ondrel does not carry the driver.", "Installation was cancelled."
        // (localised), or the failure's own message.
        std::string errorDescription() const;
        bool operator==(const Failure&) const = default;
    };

    // Success carries the script's standard output; failure its reason.
    struct Result {
        std::optional<std::string> output;
        std::optional<Failure> failure;
        bool succeeded() const { return !failure.has_value(); }
    };
    using Completion = std::function<void(const Result&)>;

    // The folders that may hold the installer and its description, searched in order: in an
    // installed tree and in the build tree, <prefix>/libexec/ondrel, then the resources folder.
    // None leaves only the environment overrides.
    static void setSearchFolders(std::vector<std::filesystem::path> folders);

    // "ONDREL_DRIVER" when it names an existing regular file, else the first "Ondrel.driver" of
    // the search folders.
    static std::optional<std::filesystem::path> driverURL();
    // "ONDREL_INSTALL_SCRIPT" when it names an existing regular file, else the first
    // "install_driver" of the search folders.
    static std::optional<std::filesystem::path> scriptURL();
    static bool isAvailable() { return driverURL() && scriptURL(); }

    // What a person types to create the capture sink by hand when this copy carries no
    // installer: a plain pactl command with the installer's defaults (48 kHz, stereo). A name
    // that is not plain letters, digits, dots, dashes and underscores is quoted for pactl's
    // module arguments and then for the shell.
    static std::string manualCommand(const std::string& driverName);

    // Runs "/bin/bash <script> --name <driverName> <driver>" and calls `completion` once, on the
    // main queue, after this call returned. A missing script or driver is `notBundled`; a script
    // stopped by an interrupt or termination signal, or ending with status 130, was cancelled by
    // the user; any other ending but status 0, and a script that cannot be started, is `failed`.
    static void install(const std::string& driverName, Completion completion);

    // How a finished run reads (exposed for tests).
    static Result interpret(bool started, bool exited, int code, int signal,
                            const std::string& output, const std::string& errorOutput,
                            const std::string& startError);
};

}  // namespace ondrel
