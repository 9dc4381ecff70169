#pragma once
// The now-playing record every network sender passes on, and its form as command-pipe lines
// for the AirPlay tool. A plain value.

#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

struct AirPlayMetadata {
    std::string title;
    std::string artist;
    std::string album;
    std::string itemID;  // empty when the source gives none
    std::optional<std::string> artworkFile;

    bool operator==(const AirPlayMetadata&) const = default;

    // "TITLE=", "ARTIST=", "ALBUM=", "ITEMID=" (only when there is one), "ARTWORKFILE=" and
    // "ACTION=SENDMETA" lines, each ended by a line feed. No value can break a line: line
    // feeds and carriage returns in the texts become spaces, and an artwork path that holds
    // one (or a NUL) is not sent at all, since a changed path would name another file.
    std::string pipeLines() const;
};

// `text` with every line feed and carriage return turned into a space (and NULs dropped), so
// that it stays on one command-pipe line.
std::string onePipeLine(std::string_view text);

}  // namespace ondrel
