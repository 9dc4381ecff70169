#pragma once
// What the stage shows of the mix: each speaker's share of the input's left and right channel
// and, while a test sound flies, each speaker's test gain. Computed on the stage's side with the
// host's own room rules over the speakers as given, so what is drawn matches what is played.
// Pure; any thread.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "remotekit/room/point3.h"
#include "remotekit/room/room_state.h"
#include "remotekit/room/row_place.h"
#include "remotekit/stage/mix2.h"
#include "stagekit/stage/stage_speaker.h"

namespace ondrel {

// One speaker's share of the input's left and right channel; (1, 1) for an untouched speaker.
struct Share {
    double left = 1;
    double right = 1;

    Share() = default;
    Share(double l, double r) : left(l), right(r) {}
    Share(const Mix2& mix, bool stereo);

    bool operator==(const Share&) const = default;
};

namespace StageMix {

// The point a speaker is mixed at: by default its stored point; the scene prefers the point
// of a speaker being dragged.
using PositionRule = std::function<std::optional<Point3>(const StageSpeaker&)>;
std::optional<Point3> storedPoint(const StageSpeaker& speaker);

struct Slots {
    std::vector<RowPlace> places;
    std::vector<bool> counted;
};

// The speakers laid out as the host lays out its rows, indexed by id; ids below 0 are left
// out and a later speaker with the same id wins.
// (Named so: `slots` is a keyword of the toolkit the views use.)
Slots slotsOf(const std::vector<StageSpeaker>& speakers, const PositionRule& at = storedPoint);
// The stage mix of every staged speaker.
std::map<int, Mix2> mixes(const std::vector<StageSpeaker>& speakers, const RoomState& room,
                          const PositionRule& at = storedPoint);
// Every speaker's share; (1, 1) for one that is not staged.
std::map<int, Share> shares(const std::vector<StageSpeaker>& speakers, const RoomState& room,
                            const PositionRule& at = storedPoint);
// The test gain of every speaker with an id of 0 or more, for a puck at a bearing from the
// seat's facing and a flat distance, at ear height.
std::map<int, double> flyGains(const std::vector<StageSpeaker>& speakers, const RoomState& room,
                               double bearing, double flat, const PositionRule& at = storedPoint);
// A linear gain as decibels for the fly card: "0.0", "−6.0", "−∞".
std::string dbText(double gain);

}  // namespace StageMix
}  // namespace ondrel
