#pragma once
// One speaker as the stage shows it. On the desktop its id is the output row's engine slot;
// only ids of 0 and above take part in mixes and test gains. A plain value, any thread.

#include <string>

#include "remotekit/room/row_place.h"

namespace ondrel {

struct StageSpeaker {
    int id = 0;
    std::string name;
    std::string shortName;  // a short label; the name when none is given
    std::string kind;       // the kind word the speaker's glyph is chosen from
    int hue = 0;            // index into the style's hues
    std::string transport;
    RowPlace place;
    bool muted = false;
    // The host's lasting name for the speaker's row, when it keeps one: ids are slots, which
    // shift when a row before them goes, and this tells the stage which row is which.
    std::string key;

    bool operator==(const StageSpeaker&) const = default;
};

}  // namespace ondrel
