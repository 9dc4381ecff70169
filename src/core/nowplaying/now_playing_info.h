#pragma once
// What the computer is playing, as the now-playing client publishes it. A plain value.

#include <optional>
#include <string>

namespace ondrel {

struct NowPlayingInfo {
    std::string title;  // never empty in a published record
    std::string artist;
    std::string album;
    bool playing = false;
    std::string bundleID;  // the playing application's desktop id; empty when unknown
    std::optional<std::string> artworkFile;  // the staged artwork (JPEG or PNG)
    std::optional<double> duration;          // seconds
    std::optional<double> elapsed;           // seconds, at the moment elapsedAt
    std::optional<double> elapsedAt;         // seconds since 1970-01-01 00:00 UTC

    bool hasTrack() const { return !title.empty(); }
    bool operator==(const NowPlayingInfo&) const = default;
};

}  // namespace ondrel
