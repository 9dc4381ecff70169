#include "stagekit/stage/stage_mix.h"

#include <cmath>

#include "remotekit/stage/room_layout.h"
#include "stagekit/stage/stage_geometry.h"
#include "stagekit/stage/stage_texts.h"

namespace ondrel {

Share::Share(const Mix2& mix, bool stereo) {
    if (mix == Mix2::identity) return;
    if (stereo) {
        left = std::sqrt(mix.ll * mix.ll + mix.lr * mix.lr);
        right = std::sqrt(mix.rl * mix.rl + mix.rr * mix.rr);
    } else {
        left = mix.ll;
        right = mix.rl;
    }
}

namespace StageMix {

std::optional<Point3> storedPoint(const StageSpeaker& speaker) {
    return speaker.place.at;
}

Slots slotsOf(const std::vector<StageSpeaker>& speakers, const PositionRule& at) {
    int n = 0;
    for (const StageSpeaker& s : speakers)
        if (s.id >= 0 && s.id + 1 > n) n = s.id + 1;
    Slots out;
    out.places.resize(static_cast<std::size_t>(n));
    out.counted.assign(static_cast<std::size_t>(n), false);
    for (const StageSpeaker& s : speakers) {
        if (s.id < 0) continue;
        RowPlace place = s.place;
        place.at = at(s);
        out.places[static_cast<std::size_t>(s.id)] = place;
        out.counted[static_cast<std::size_t>(s.id)] = true;
    }
    return out;
}

std::map<int, Mix2> mixes(const std::vector<StageSpeaker>& speakers, const RoomState& room,
                          const PositionRule& at) {
    const Slots s = slotsOf(speakers, at);
    const std::vector<Mix2> all =
        RoomLayout::mixes(s.places, s.counted, room, static_cast<int>(s.places.size()));
    std::map<int, Mix2> out;
    for (const Placed& placed : RoomLayout::staged(s.places, s.counted, room))
        if (placed.id >= 0 && static_cast<std::size_t>(placed.id) < all.size())
            out[placed.id] = all[static_cast<std::size_t>(placed.id)];
    return out;
}

std::map<int, Share> shares(const std::vector<StageSpeaker>& speakers, const RoomState& room,
                            const PositionRule& at) {
    const std::map<int, Mix2> m = mixes(speakers, room, at);
    std::map<int, Share> out;
    for (const StageSpeaker& s : speakers) {
        const auto found = m.find(s.id);
        out[s.id] = Share(found == m.end() ? Mix2::identity : found->second, s.place.stereo);
    }
    return out;
}

std::map<int, double> flyGains(const std::vector<StageSpeaker>& speakers, const RoomState& room,
                               double bearing, double flat, const PositionRule& at) {
    const Slots s = slotsOf(speakers, at);
    const Point3 puck = StageGeometry::fromBearing(bearing, flat, 0, room.seat);
    const std::vector<double> gains =
        RoomLayout::testGains(s.places, s.counted, room, puck, static_cast<int>(s.places.size()));
    std::map<int, double> out;
    for (const StageSpeaker& sp : speakers)
        if (sp.id >= 0)
            out[sp.id] = static_cast<std::size_t>(sp.id) < gains.size()
                             ? gains[static_cast<std::size_t>(sp.id)]
                             : 0.0;
    return out;
}

std::string dbText(double gain) {
    static const std::string minusInfinity = "\u2212\u221E";
    if (!(gain > 0.001)) return minusInfinity;  // also a gain that is not a number
    const double d = 20 * std::log10(gain);
    if (d < -40) return minusInfinity;
    if (d > -0.05) return "0.0";
    return "\u2212" + StageTexts::oneDecimal(std::fabs(d));
}

}  // namespace StageMix
}  // namespace ondrel
