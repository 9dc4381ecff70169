#include "core/nowplaying/mpris_adapter.h"

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <thread>

#include "core/nowplaying/artwork_stage.h"
#include "core/nowplaying/now_playing_picture.h"
#include "core/nowplaying/player_choice.h"
#include "platform/crypto/base64.h"
#include "platform/files/file_read.h"
#include "platform/files/file_write.h"
#include "platform/process/child_process.h"
#include "platform/process/fd_io.h"
#include "platform/process/line_reader.h"

namespace ondrel {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* followedFileName = "followed-player";

// A program's standard output, without its last line feed; none when it fails.
std::optional<std::string> output(const std::string& program, std::vector<std::string> arguments) {
    SpawnOptions spawn;
    spawn.executable = program;
    spawn.searchPath = true;
    spawn.arguments = std::move(arguments);
    try {
        CompletedProcess done = runProcess(spawn);
        if (!done.status.success()) return std::nullopt;
        if (!done.output.empty() && done.output.back() == '\n') done.output.pop_back();
        return done.output;
    } catch (const ProcessError&) {
        return std::nullopt;
    }
}

std::optional<std::string> playerctl(const std::string& instance,
                                     std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--player=" + instance);
    return output("playerctl", std::move(arguments));
}

std::string field(const std::string& instance, const char* key) {
    return playerctl(instance, {"metadata", key}).value_or("");
}

std::set<std::string> listPlayers() {
    std::set<std::string> players;
    const std::optional<std::string> list = output("playerctl", {"--list-all"});
    if (!list) return players;
    size_t start = 0;
    while (start <= list->size()) {
        const size_t end = std::min(list->find('\n', start), list->size());
        const std::string name = list->substr(start, end - start);
        if (isPlayerInstance(name)) players.insert(name);
        start = end + 1;
    }
    return players;
}

bool isPlaying(const std::string& instance) {
    return playerctl(instance, {"status"}) == "Playing";
}

std::optional<double> number(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The player's DesktopEntry, else the bus name's suffix (the instance).
std::string desktopEntry(const std::string& instance) {
    const std::optional<std::string> reply =
        output("dbus-send", {"--session", "--print-reply=literal", "--reply-timeout=2000",
                             "--dest=org.mpris.MediaPlayer2." + instance, "/org/mpris/MediaPlayer2",
                             "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2",
                             "string:DesktopEntry"});
    if (reply) {
        // "   variant       <text>"
        const size_t variant = reply->find("variant");
        if (variant != std::string::npos) {
            std::string value = reply->substr(variant + 7);
            const size_t first = value.find_first_not_of(" \t\n");
            const size_t last = value.find_last_not_of(" \t\n");
            if (first != std::string::npos) {
                value = value.substr(first, last - first + 1);
                if (isPlayerInstance(value)) return value;
            }
        }
    }
    return instance;
}

std::optional<fs::path> followedFile() {
    const std::optional<fs::path> folder = ArtworkStage::defaultFolder();
    if (!folder) return std::nullopt;
    return *folder / followedFileName;
}

// ---- the stream -------------------------------------------------------------------------------

struct Trigger {
    enum class Kind { change, position, followerEnded } kind = Kind::change;
    std::string instance;
    std::optional<double> positionSec;
};

class Triggers {
  public:
    void push(Trigger trigger) {
        {
            std::lock_guard guard(mutex_);
            queue_.push_back(std::move(trigger));
        }
        ready_.notify_one();
    }
    Trigger pop() {
        std::unique_lock guard(mutex_);
        ready_.wait(guard, [this] { return !queue_.empty(); });
        Trigger trigger = std::move(queue_.front());
        queue_.pop_front();
        return trigger;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Trigger> queue_;
};

// One `playerctl --follow` child whose lines become triggers; its end is one too.
class Follower {
  public:
    Follower(Triggers& triggers, Trigger::Kind kind, std::vector<std::string> arguments) {
        SpawnOptions spawn;
        spawn.executable = "playerctl";
        spawn.searchPath = true;
        spawn.arguments = std::move(arguments);
        spawn.stdoutMode = Stdio::pipe;
        child_ = std::make_unique<ChildProcess>(ChildProcess::spawn(spawn));
        reader_ = std::thread([this, &triggers, kind, fd = child_->takeStdout()]() mutable {
            LineReader lines(fd.get(), 64 * 1024);
            while (auto line = lines.next()) {
                Trigger trigger{kind, line->substr(0, line->find('\t')), std::nullopt};
                if (kind == Trigger::Kind::position) {
                    const size_t tab = line->find('\t');
                    if (tab == std::string::npos) continue;
                    const auto micro = number(line->substr(tab + 1));
                    if (!micro) continue;
                    trigger.positionSec = *micro / 1e6;
                }
                triggers.push(std::move(trigger));
            }
            triggers.push({Trigger::Kind::followerEnded, {}, std::nullopt});
        });
    }
    ~Follower() {
        child_->terminate(1.0);
        reader_.join();
    }

  private:
    std::unique_ptr<ChildProcess> child_;
    std::thread reader_;
};

class Stream {
  public:
    int run() {
        Triggers triggers;
        std::unique_ptr<Follower> changes, positions;
        try {
            changes = std::make_unique<Follower>(
                triggers, Trigger::Kind::change,
                std::vector<std::string>{
                    "--all-players", "--follow", "metadata", "--format",
                    "{{playerInstance}}\t{{status}}\t{{mpris:trackid}}\t{{xesam:title}}\t"
                    "{{xesam:artist}}\t{{xesam:album}}\t{{mpris:artUrl}}\t{{mpris:length}}"});
            positions = std::make_unique<Follower>(
                triggers, Trigger::Kind::position,
                std::vector<std::string>{"--all-players", "--follow", "position", "--format",
                                         "{{playerInstance}}\t{{position}}"});
        } catch (const ProcessError&) {
            return 1;
        }
        for (const std::string& instance : listPlayers())
            choice_.heard(instance, isPlaying(instance));
        if (!emit()) return 0;
        while (true) {
            const Trigger trigger = triggers.pop();
            bool written = true;
            switch (trigger.kind) {
                case Trigger::Kind::followerEnded:
                    return 1;  // playerctl went away: the client starts us again
                case Trigger::Kind::change:
                    if (isPlayerInstance(trigger.instance)) {
                        choice_.heard(trigger.instance, isPlaying(trigger.instance));
                    }
                    choice_.keepOnly(listPlayers());
                    written = emit();
                    break;
                case Trigger::Kind::position:
                    if (trigger.instance == shownInstance_ && trigger.positionSec) {
                        written = noteSeek(*trigger.positionSec);
                    }
                    break;
            }
            if (!written) return 0;  // nobody reads us any more
        }
    }

  private:
    struct Track {
        std::string instance, trackID, title, artist, album, bundle, artURL, length;
        bool operator==(const Track&) const = default;
    };

    static bool print(const json& object) {
        return writeFully(1, object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    }

    bool emit() {
        const std::optional<std::string> instance = choice_.followed();
        rememberFollowed(instance);
        if (!instance) return showNothing();
        Track track;
        track.instance = *instance;
        track.title = field(*instance, "xesam:title");
        if (track.title.empty()) return showNothing();
        track.trackID = field(*instance, "mpris:trackid");
        track.artist = field(*instance, "xesam:artist");
        track.album = field(*instance, "xesam:album");
        track.artURL = field(*instance, "mpris:artUrl");
        track.length = field(*instance, "mpris:length");
        if (!bundles_.contains(*instance)) bundles_[*instance] = desktopEntry(*instance);
        track.bundle = bundles_[*instance];
        const bool playing = isPlaying(*instance);
        const double elapsed =
            number(playerctl(*instance, {"position"}).value_or("")).value_or(0.0);
        const double now = NowPlayingPicture::systemWallClock();

        if (shown_ && *shown_ == track) {
            if (playing == playing_) return true;
            playing_ = playing;
            elapsed_ = elapsed;
            elapsedAt_ = now;
            return print({{"diff", true},
                          {"payload",
                           {{"playing", playing}, {"elapsedTime", elapsed}, {"timestamp", now}}}});
        }
        json record = {
            {"title", track.title}, {"artist", track.artist},           {"album", track.album},
            {"playing", playing},   {"bundleIdentifier", track.bundle}, {"elapsedTime", elapsed},
            {"timestamp", now}};
        if (const auto micro = number(track.length); micro && *micro > 0) {
            record["duration"] = *micro / 1e6;
        }
        if (auto art = artwork(track.artURL)) record["artworkData"] = std::move(*art);
        shown_ = track;
        shownInstance_ = *instance;
        playing_ = playing;
        elapsed_ = elapsed;
        elapsedAt_ = now;
        return print({{"payload", std::move(record)}});
    }

    bool showNothing() {
        const bool changed = shown_.has_value() || !printedNothing_;
        shown_.reset();
        shownInstance_.clear();
        printedNothing_ = true;
        return changed ? print(json::object()) : true;
    }

    // A position far from where the shown player should be is a seek (or a jump of its own).
    bool noteSeek(double position) {
        const double now = NowPlayingPicture::systemWallClock();
        const double expected = elapsed_ + (playing_ ? now - elapsedAt_ : 0.0);
        if (std::fabs(position - expected) <= MprisAdapter::seekToleranceSec) return true;
        elapsed_ = position;
        elapsedAt_ = now;
        return print(
            {{"diff", true}, {"payload", {{"elapsedTime", position}, {"timestamp", now}}}});
    }

    std::optional<std::string> artwork(const std::string& url) {
        if (url == artURL_) return artData_;
        artURL_ = url;
        artData_.reset();
        if (const auto file = MprisAdapter::fileFromURL(url)) {
            ReadOptions options;
            options.maxBytes = MprisAdapter::maxArtworkBytes;
            const FileContents contents = readRegularFile(*file, options);
            if (contents.status == FileContents::Status::read && !contents.bytes.empty()) {
                artData_ =
                    base64Encode(std::span(reinterpret_cast<const uint8_t*>(contents.bytes.data()),
                                           contents.bytes.size()));
            }
        }
        return artData_;
    }

    void rememberFollowed(const std::optional<std::string>& instance) {
        if (instance == remembered_) return;
        remembered_ = instance;
        if (const auto file = followedFile())
            replaceFileAtomically(*file, instance.value_or(""), 0600);
    }

    PlayerChoice choice_;
    std::map<std::string, std::string> bundles_;
    std::optional<Track> shown_;
    std::string shownInstance_;
    bool printedNothing_ = false;
    bool playing_ = false;
    double elapsed_ = 0;
    double elapsedAt_ = 0;
    std::string artURL_;
    std::optional<std::string> artData_;
    std::optional<std::string> remembered_;
};

// ---- one-shot commands ------------------------------------------------------------------------

// The player the stream follows when it still exists, else a playing one, else any.
std::optional<std::string> commandTarget() {
    const std::set<std::string> players = listPlayers();
    if (players.empty()) return std::nullopt;
    if (const auto file = followedFile()) {
        const FileContents contents = readRegularFile(*file, {.maxBytes = 4096});
        if (contents.status == FileContents::Status::read && players.contains(contents.bytes)) {
            return contents.bytes;
        }
    }
    for (const std::string& instance : players) {
        if (isPlaying(instance)) return instance;
    }
    return *players.begin();
}

int runCommand(std::vector<std::string> arguments) {
    const std::optional<std::string> target = commandTarget();
    if (!target) return 1;
    return playerctl(*target, std::move(arguments)) ? 0 : 1;
}

}  // namespace

std::optional<std::vector<std::string>> MprisAdapter::commandArguments(int command) {
    switch (command) {
        case 0:
            return std::vector<std::string>{"play"};
        case 1:
            return std::vector<std::string>{"pause"};
        case 2:
            return std::vector<std::string>{"play-pause"};
        case 4:
            return std::vector<std::string>{"next"};
        case 5:
            return std::vector<std::string>{"previous"};
        case 12:
            return std::vector<std::string>{"position", "15-"};
        case 13:
            return std::vector<std::string>{"position", "15+"};
        default:
            return std::nullopt;
    }
}

std::optional<std::string> MprisAdapter::seekPosition(const std::string& microseconds) {
    int64_t value = 0;
    const char* end = microseconds.data() + microseconds.size();
    const auto [at, error] = std::from_chars(microseconds.data(), end, value);
    if (microseconds.empty() || error != std::errc() || at != end || value < 0) return std::nullopt;
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(value / 1000000),
                  static_cast<long long>(value % 1000000));
    return std::string(text);
}

std::optional<std::string> MprisAdapter::fileFromURL(const std::string& url) {
    std::string rest;
    if (url.starts_with("file:///")) {
        rest = url.substr(7);
    } else if (url.starts_with("file://localhost/")) {
        rest = url.substr(16);
    } else {
        return std::nullopt;
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '?' || rest[i] == '#') break;
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        int value = 0;
        if (i + 2 >= rest.size()) return std::nullopt;
        const auto [at, error] =
            std::from_chars(rest.data() + i + 1, rest.data() + i + 3, value, 16);
        if (error != std::errc() || at != rest.data() + i + 3 || value == 0) return std::nullopt;
        path += static_cast<char>(value);
        i += 2;
    }
    return path;
}

int MprisAdapter::main(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && arguments[0] == "stream") return Stream().run();
    if (arguments.size() == 2 && arguments[0] == "send") {
        int command = -1;
        const std::string& text = arguments[1];
        const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), command);
        if (error != std::errc() || at != text.data() + text.size()) return 2;
        const auto playerArguments = commandArguments(command);
        if (!playerArguments) return 2;
        return runCommand(*playerArguments);
    }
    if (arguments.size() == 2 && arguments[0] == "seek") {
        const auto position = seekPosition(arguments[1]);
        if (!position) return 2;
        return runCommand({"position", *position});
    }
    std::fprintf(stderr,
                 "usage: ondrel-nowplaying stream | send <command> | seek <microseconds>\n");
    return 2;
}

}  // namespace ondrel
