#pragma once
// The now-playing client: follows what the computer plays through the outside adapter
// program "ondrel-nowplaying" and sends media commands back through it.
//
// While streaming, the adapter runs as a long-lived child ("stream") whose JSON lines a reader
// thread merges (now_playing_picture.h); each handled line publishes its record, or nil when
// nothing with a title plays, to `onChange` on the main queue. A child that ends by itself
// publishes nil once and is started again 2 s later while the client still streams. Each
// child has its own reader state and generation: lines of a child that was stopped or that
// died are dropped, so stop() publishes nothing and a relaunch races nothing. A line over
// 16 MiB is dropped whole.
//
// start(), stop() and onChange belong to the main thread; send() and seek() run one-shot
// adapters from any thread, never waiting for them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/nowplaying/artwork_stage.h"
#include "core/nowplaying/now_playing_info.h"
#include "core/nowplaying/now_playing_picture.h"

namespace ondrel {

class ChildProcess;

class NowPlaying : public std::enable_shared_from_this<NowPlaying> {
  public:
    // Command numbers the adapter's "send" takes.
    static constexpr int play = 0;
    static constexpr int pause = 1;
    static constexpr int togglePlayPause = 2;
    static constexpr int nextTrack = 4;
    static constexpr int previousTrack = 5;
    static constexpr int goBackFifteenSeconds = 12;
    static constexpr int skipFifteenSeconds = 13;

    static constexpr const char* adapterName = "ondrel-nowplaying";
    static constexpr double relaunchDelaySec = 2.0;
    static constexpr size_t maxLineBytes = size_t{16} << 20;
    // The largest position a seek sends: 2^53 µs, where doubles still count whole units.
    static constexpr double maxSeekMicroseconds = 9007199254740992.0;

    struct Options {
        ArtworkStage::FolderSource artworkFolder = ArtworkStage::defaultFolder;
        NowPlayingPicture::WallClock wallClock = NowPlayingPicture::systemWallClock;
    };

    static std::shared_ptr<NowPlaying> make();
    static std::shared_ptr<NowPlaying> make(Options options);
    ~NowPlaying();
    NowPlaying(const NowPlaying&) = delete;
    NowPlaying& operator=(const NowPlaying&) = delete;

    // The folder holding the adapter: "ONDREL_NOWPLAYING_DIR" when it names a folder that
    // holds it, else this program's own folder when that does; none otherwise.
    static std::optional<std::filesystem::path> helperDir();
    // The adapter is there and "playerctl", which it drives, is on PATH.
    static bool isAvailable();

    std::function<void(const std::optional<NowPlayingInfo>&)> onChange;

    // Starts streaming unless it already does or the adapter is unavailable.
    void start();
    // Stops streaming and ends the child; publishes nothing.
    void stop();
    bool isStreaming() const;

    static void send(int command);
    // NaN or a negative position seeks to 0; larger ones are capped at 2^53 µs.
    static void seek(double seconds);
    // The value "seek" is given for a position in seconds.
    static int64_t seekMicroseconds(double seconds);

  private:
    explicit NowPlaying(Options options);
    // With the lock held: starts a child and its reader; false (and idle) when it fails.
    bool launch(const std::filesystem::path& folder);
    static void readChild(const std::weak_ptr<NowPlaying>& weak, uint64_t generation, int fd,
                          const Options& options);
    void childEnded(uint64_t generation);
    void publish(uint64_t generation, std::optional<NowPlayingInfo> info);
    void relaunch(uint64_t generation);
    bool isCurrent(uint64_t generation) const;
    static void run(const char* verb, const std::string& value);

    Options options_;
    mutable std::mutex lock_;  // guards the fields below
    bool running_ = false;
    uint64_t generation_ = 0;  // of the newest child; a stop counts as one
    std::shared_ptr<ChildProcess> process_;
};

}  // namespace ondrel
