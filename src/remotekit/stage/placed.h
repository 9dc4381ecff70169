#pragma once
// One speaker taking part in the stage. Not persisted; a plain value, any thread.

#include "remotekit/room/point3.h"

namespace ondrel {

struct Placed {
    int id = 0;  // the engine slot of the speaker's output row; keys every per-speaker result
    Point3 at;
    bool stereo = false;  // two drivers playing both channels; false: one driver

    bool operator==(const Placed&) const = default;
};

}  // namespace ondrel
