#pragma once
// The player's state as one adapter child reports it: its JSON lines merged into one picture,
// the artwork staged as a file, and the record to publish after each line. Every child starts
// from a fresh picture. One thread at a time.
//
// A line is one JSON object, the state under "payload" or at the top level. "diff": true marks
// a change to merge (a null removes its key); anything else replaces the whole picture. Keys:
// "title", "artist", "album", "playing", "bundleIdentifier", "duration", "elapsedTime"
// (seconds), "timestamp" (seconds since 1970 or ISO 8601 text) and "artworkData" (base64).

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/nowplaying/artwork_stage.h"
#include "core/nowplaying/now_playing_info.h"

namespace ondrel {

class NowPlayingPicture {
  public:
    // Seconds since 1970, now.
    using WallClock = std::function<double()>;
    static double systemWallClock();

    explicit NowPlayingPicture(
        ArtworkStage::FolderSource artworkFolder = ArtworkStage::defaultFolder,
        WallClock now = systemWallClock);

    // What to publish after `line`: a record, or nil (no title); nothing at all for a line
    // that is empty, not JSON or not an object.
    std::optional<std::optional<NowPlayingInfo>> handle(std::string_view line);

    // A JSON "timestamp" as seconds since 1970: a number, or an RFC 3339 text (fractional
    // seconds and a zone offset allowed); none for anything else.
    static std::optional<double> timestamp(const nlohmann::json& value);

    const nlohmann::json& merged() const { return merged_; }

  private:
    void mergeDiff(const nlohmann::json& payload);
    void stageArtwork();
    NowPlayingInfo record() const;

    ArtworkStage artwork_;
    WallClock now_;
    nlohmann::json merged_ = nlohmann::json::object();
};

}  // namespace ondrel
