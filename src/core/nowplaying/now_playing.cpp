#include "core/nowplaying/now_playing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/named_thread.h"
#include "platform/process/child_process.h"
#include "platform/process/fd_io.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status)) return false;
    const fs::perms executable =
        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (status.permissions() & executable) != fs::perms::none;
}

bool holdsAdapter(const fs::path& folder) {
    return isExecutableFile(folder / NowPlaying::adapterName);
}

bool onPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && isExecutableFile(fs::path(folder) / program)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// Ends a child we do not wait for: reaped on a thread of its own, ended after a while should
// it hang (a player that never answers).
void reapInBackground(std::shared_ptr<ChildProcess> child, double patienceSec) {
    const bool started = startDetachedThread("NowPlayingReap", 0, [child, patienceSec] {
        if (!child->waitFor(patienceSec)) child->terminate(1.0);
    });
    if (!started) child->terminate(1.0);
}

}  // namespace

std::shared_ptr<NowPlaying> NowPlaying::make() {
    return make(Options());
}

std::shared_ptr<NowPlaying> NowPlaying::make(Options options) {
    return std::shared_ptr<NowPlaying>(new NowPlaying(std::move(options)));
}

NowPlaying::NowPlaying(Options options) : options_(std::move(options)) {}

NowPlaying::~NowPlaying() {
    if (process_) reapInBackground(std::move(process_), 0);
}

std::optional<fs::path> NowPlaying::helperDir() {
    if (const char* chosen = std::getenv("ONDREL_NOWPLAYING_DIR"); chosen && *chosen) {
        std::error_code error;
        if (fs::is_directory(chosen, error) && holdsAdapter(chosen)) return fs::path(chosen);
    }
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error && holdsAdapter(program.parent_path())) return program.parent_path();
    return std::nullopt;
}

bool NowPlaying::isAvailable() {
    return helperDir().has_value() && onPath("playerctl");
}

void NowPlaying::start() {
    std::lock_guard guard(lock_);
    if (running_ || !isAvailable()) return;
    const std::optional<fs::path> folder = helperDir();
    if (!folder) return;
    running_ = true;
    launch(*folder);
}

void NowPlaying::stop() {
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        ++generation_;
        child = std::exchange(process_, nullptr);
    }
    if (child) reapInBackground(std::move(child), 0);
}

bool NowPlaying::isStreaming() const {
    std::lock_guard guard(lock_);
    return running_;
}

bool NowPlaying::isCurrent(uint64_t generation) const {
    std::lock_guard guard(lock_);
    return running_ && generation_ == generation;
}

bool NowPlaying::launch(const fs::path& folder) {
    SpawnOptions spawn;
    spawn.executable = (folder / adapterName).string();
    spawn.arguments = {"stream"};
    spawn.stdoutMode = Stdio::pipe;
    // Ending the adapter's group ends the playerctl children it follows the players with too.
    spawn.newProcessGroup = true;
    std::shared_ptr<ChildProcess> child;
    try {
        child = std::make_shared<ChildProcess>(ChildProcess::spawn(spawn));
    } catch (const ProcessError&) {
        running_ = false;
        return false;
    }
    const uint64_t generation = ++generation_;
    auto output = std::make_shared<UniqueFd>(child->takeStdout());
    std::weak_ptr<NowPlaying> weak = weak_from_this();
    const Options options = options_;
    const bool reading =
        startDetachedThread("NowPlayingReader", 0, [weak, generation, output, options] {
            readChild(weak, generation, output->get(), options);
        });
    if (!reading) {
        running_ = false;
        reapInBackground(std::move(child), 0);
        return false;
    }
    process_ = std::move(child);
    return true;
}

void NowPlaying::readChild(const std::weak_ptr<NowPlaying>& weak, uint64_t generation, int fd,
                           const Options& options) {
    // This child's own state: its unfinished line and its picture of the player.
    NowPlayingPicture picture(options.artworkFolder, options.wallClock);
    std::string buffer;
    bool discarding = false;  // inside a line over the limit
    std::vector<char> chunk(64 * 1024);
    const auto handle = [&](std::string_view line) {
        auto self = weak.lock();
        if (!self || !self->isCurrent(generation)) return;
        self.reset();
        auto value = picture.handle(line);
        if (!value) return;
        mainQueue().async([weak, generation, info = std::move(*value)]() mutable {
            if (auto client = weak.lock()) client->publish(generation, std::move(info));
        });
    };
    while (true) {
        const long count = readSome(fd, chunk.data(), chunk.size());
        if (count <= 0) break;
        std::string_view bytes(chunk.data(), static_cast<size_t>(count));
        while (!bytes.empty()) {
            const size_t newline = bytes.find('\n');
            const std::string_view part = bytes.substr(0, newline);
            if (!discarding) {
                if (buffer.size() + part.size() > maxLineBytes) {
                    discarding = true;
                    buffer.clear();
                    buffer.shrink_to_fit();
                } else {
                    buffer.append(part);
                }
            }
            if (newline == std::string_view::npos) break;
            if (!discarding) handle(buffer);
            buffer.clear();
            discarding = false;
            bytes.remove_prefix(newline + 1);
        }
    }
    if (auto self = weak.lock()) self->childEnded(generation);
}

void NowPlaying::childEnded(uint64_t generation) {
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard guard(lock_);
        // A child that was stopped (or replaced) ends without a word.
        if (!running_ || generation_ != generation) return;
        child = std::exchange(process_, nullptr);
    }
    if (child) reapInBackground(std::move(child), 1.0);
    std::weak_ptr<NowPlaying> weak = weak_from_this();
    mainQueue().async([weak, generation] {
        if (auto self = weak.lock()) self->publish(generation, std::nullopt);
    });
    mainQueue().asyncAfter(relaunchDelaySec, [weak, generation] {
        if (auto self = weak.lock()) self->relaunch(generation);
    });
}

void NowPlaying::publish(uint64_t generation, std::optional<NowPlayingInfo> info) {
    if (!isCurrent(generation) || !onChange) return;
    onChange(info);
}

void NowPlaying::relaunch(uint64_t generation) {
    std::lock_guard guard(lock_);
    if (!running_ || generation_ != generation || process_) return;
    const std::optional<fs::path> folder = helperDir();
    if (!folder) return;  // stays waiting until stop() and start()
    launch(*folder);
}

// ---- one-shot commands ------------------------------------------------------------------------

void NowPlaying::run(const char* verb, const std::string& value) {
    if (!isAvailable()) return;
    const std::optional<fs::path> folder = helperDir();
    if (!folder) return;
    SpawnOptions spawn;
    spawn.executable = (*folder / adapterName).string();
    spawn.arguments = {verb, value};
    spawn.newProcessGroup = true;
    try {
        reapInBackground(std::make_shared<ChildProcess>(ChildProcess::spawn(spawn)), 10.0);
    } catch (const ProcessError&) {
        // A command that cannot start is dropped, as a player that is gone would drop it.
    }
}

void NowPlaying::send(int command) {
    run("send", std::to_string(command));
}

int64_t NowPlaying::seekMicroseconds(double seconds) {
    if (!(seconds > 0)) return 0;  // NaN and negatives
    return static_cast<int64_t>(std::round(std::min(seconds * 1e6, maxSeekMicroseconds)));
}

void NowPlaying::seek(double seconds) {
    run("seek", std::to_string(seekMicroseconds(seconds)));
}

}  // namespace ondrel
