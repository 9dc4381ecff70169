#include "app/system/move_to_applications.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "core/system/localized_text.h"
#include "platform/files/file_write.h"
#include "platform/files/user_folders.h"
#include "platform/process/child_process.h"
#include "platform/process/fd_io.h"
#include "platform/process/relaunch.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxVersionChars = 64;
constexpr size_t kMaxVersionAnswer = 4096;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view digitRun(std::string_view text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    std::string_view run = text.substr(start, at - start);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
}

// What `program --version` prints to standard output, or none when it does not end within
// the patience or fails.
std::optional<std::string> versionAnswer(const fs::path& program) {
    SpawnOptions options;
    options.executable = program.string();
    options.arguments = {"--version"};
    options.stdoutMode = Stdio::pipe;
    options.newProcessGroup = true;
    try {
        ChildProcess child = ChildProcess::spawn(options);
        const std::optional<ExitStatus> status =
            child.waitFor(MoveToApplications::versionPatienceSec);
        if (!status) {
            child.terminate(0.5);
            return std::nullopt;
        }
        if (!status->success()) return std::nullopt;
        // It has ended: what it wrote waits in the pipe (an answer longer than the pipe holds
        // would have kept it from ending, and is no version anyway).
        UniqueFd output = child.takeStdout();
        setNonBlocking(output.get());
        std::string answer;
        char chunk[1024];
        while (answer.size() < kMaxVersionAnswer) {
            const long count = readSome(output.get(), chunk, sizeof chunk);
            if (count <= 0) break;
            answer.append(chunk, static_cast<size_t>(count));
        }
        return answer;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

fs::path userDataFolder(const fs::path& home) {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
    return home / ".local" / "share";
}

std::optional<std::string> installCopy(const fs::path& from, const fs::path& to) {
    std::string error;
    if (!makeFolders(to.parent_path(), &error)) return error;
    if (!copyFileAtomically(from, to, 0755, &error)) return error;
    // The menu entry is a convenience: the copy stands without it.
    if (const std::optional<std::string> entry = MoveToApplications::desktopEntry(to)) {
        if (const std::optional<fs::path> home = findHomeFolder()) {
            const fs::path folder = userDataFolder(*home) / "applications";
            if (makeFolders(folder)) {
                replaceFileAtomically(folder / "ondrel-appimage.desktop", *entry, 0644);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

MoveToApplications::World MoveToApplications::thisComputer(
    std::function<bool(const std::string&, const std::string&, const std::string&)> ask,
    std::function<void(const std::string&)> report, std::string ownVersion) {
    World world;
    world.appImage = []() -> std::optional<fs::path> {
        const char* image = std::getenv("APPIMAGE");
        if (!image || *image != '/') return std::nullopt;
        return fs::path(image);
    };
    world.fromReadOnlyMount = []() -> std::optional<bool> {
        std::error_code error;
        const fs::path self = fs::read_symlink("/proc/self/exe", error);
        if (error) return std::nullopt;
        return isOnReadOnlyMount(self.parent_path());
    };
    world.installedPath = []() -> std::optional<fs::path> {
        const std::optional<fs::path> home = findHomeFolder();
        if (!home) return std::nullopt;
        return *home / "Applications" / "Ondrel.AppImage";
    };
    world.exists = [](const fs::path& path) {
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error));
    };
    world.versionOf = [](const fs::path& program) -> std::optional<std::string> {
        const std::optional<std::string> answer = versionAnswer(program);
        return answer ? parseVersion(*answer) : std::nullopt;
    };
    world.runningCopy = [](const fs::path& program) -> std::optional<ProcessId> {
        const std::vector<ProcessId> found = processesWithEnvironment("APPIMAGE", program.string());
        if (found.empty()) return std::nullopt;
        return found.front();
    };
    world.quitAndWait = [](ProcessId pid, double seconds) {
        return terminateAndWait(pid, seconds);
    };
    world.install = installCopy;
    world.start = [](const fs::path& program) -> std::optional<std::string> {
        std::string error;
        if (startDetached(program, &error)) return std::nullopt;
        return error;
    };
    world.ask = std::move(ask);
    world.report = std::move(report);
    world.ownVersion = ownVersion.empty() ? "?" : std::move(ownVersion);
    return world;
}

bool MoveToApplications::isRunningFromImage(const World& world) {
    const std::optional<fs::path> image = world.appImage();
    if (!image) return false;
    // The installed copy itself is never from the image.
    if (const std::optional<fs::path> installed = world.installedPath()) {
        if (image->lexically_normal() == installed->lexically_normal()) return false;
    }
    return world.fromReadOnlyMount().value_or(false);
}

MoveToApplications::Outcome MoveToApplications::offerIfNeeded(const World& world) {
    if (!isRunningFromImage(world)) return Outcome::stayed;
    const fs::path image = *world.appImage();
    const std::optional<fs::path> installed = world.installedPath();
    if (!installed) return Outcome::stayed;

    if (!world.exists(*installed)) {
        const bool move =
            world.ask(tr("Move Ondrel to Applications?"),
                      tr("Ondrel is running straight from its AppImage. Copied into the "
                         "Applications folder of your home folder, it gets an entry in your "
                         "applications menu and one fixed place to open from.\n\nCopying it "
                         "takes a moment and only happens once."),
                      tr("Move to Applications"));
        return move ? copyAcross(world, image, *installed) : Outcome::stayed;
    }

    const std::optional<std::string> installedVersion = world.versionOf(*installed);
    // A copy that does not know its own version is never the newer one.
    const bool ownIsNewer = installedVersion && world.ownVersion != "?" &&
                            compareVersions(world.ownVersion, *installedVersion) > 0;
    if (ownIsNewer) {
        const bool replace = world.ask(
            tr("Replace the installed Ondrel?"),
            trFormat("Applications has Ondrel %@ and this AppImage carries %@. Replacing it "
                     "keeps the one you just downloaded.",
                     {isolated(*installedVersion), isolated(world.ownVersion)}),
            tr("Replace"));
        return replace ? replaceInstalled(world, image, *installed) : handOver(world, *installed);
    }
    return handOver(world, *installed);
}

MoveToApplications::Outcome MoveToApplications::handOver(const World& world,
                                                         const fs::path& installed) {
    // A copy that runs already is the one to keep: this one steps aside.
    if (world.runningCopy(installed)) return Outcome::handedOver;
    if (const std::optional<std::string> error = world.start(installed)) {
        world.report(trFormat("Ondrel could not be opened from Applications: %@", {*error}));
        return Outcome::stayed;
    }
    return Outcome::handedOver;
}

MoveToApplications::Outcome MoveToApplications::copyAcross(const World& world,
                                                           const fs::path& image,
                                                           const fs::path& installed) {
    if (const std::optional<std::string> error = world.install(image, installed)) {
        world.report(
            trFormat("Ondrel could not be copied to Applications (%@). Copy the "
                     "AppImage into the Applications folder of your home folder "
                     "yourself, then open it from there.",
                     {*error}));
        return Outcome::stayed;
    }
    return handOver(world, installed);
}

MoveToApplications::Outcome MoveToApplications::replaceInstalled(const World& world,
                                                                 const fs::path& image,
                                                                 const fs::path& installed) {
    if (const std::optional<ProcessId> running = world.runningCopy(installed)) {
        if (!world.quitAndWait(*running, quitPatienceSec)) {
            world.report(
                tr("The copy of Ondrel in Applications is still running and would not quit, so "
                   "it has been left alone. Quit it and open this one again."));
            return Outcome::stayed;
        }
    }
    // The new copy is written beside the old one and renamed over it: a copy that fails
    // leaves the installed one as it was.
    return copyAcross(world, image, installed);
}

int MoveToApplications::compareVersions(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::string_view left = digitRun(a, i);
            const std::string_view right = digitRun(b, j);
            if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
            if (const int order = left.compare(right); order != 0) return order < 0 ? -1 : 1;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::optional<std::string> MoveToApplications::parseVersion(std::string_view output) {
    std::string_view line = output.substr(0, output.find('\n'));
    constexpr std::string_view kName = "Ondrel ";
    if (line.starts_with(kName)) line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.empty() || line.size() > kMaxVersionChars) return std::nullopt;
    const bool printable = std::all_of(line.begin(), line.end(), [](char c) {
        return std::isprint(static_cast<unsigned char>(c)) != 0;
    });
    if (!printable) return std::nullopt;
    return std::string(line);
}

std::optional<std::string> MoveToApplications::desktopEntry(const fs::path& program) {
    const std::string path = program.string();
    if (path.empty() || path.front() != '/') return std::nullopt;
    // Exec= quoting: the path in double quotes with ", `, $ and \ escaped, then every
    // backslash doubled for the entry's string value and % written as %%.
    std::string exec = "\"";
    for (char c : path) {
        if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
        if (c == '"' || c == '`' || c == '$') {
            exec += "\\\\";
            exec += c;
        } else if (c == '\\') {
            exec += "\\\\\\\\";
        } else if (c == '%') {
            exec += "%%";
        } else {
            exec += c;
        }
    }
    exec += "\"";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Ondrel\n"
           "Comment=Plays this computer's sound through several outputs at once, in time\n"
           "Exec=" +
           exec +
           "\n"
           "Icon=ondrel\n"
           "Categories=AudioVideo;Audio;\n"
           "Terminal=false\n";
}

std::string MoveToApplications::failureTitle() {
    return tr("Ondrel is still running from its AppImage");
}

}  // namespace ondrel
