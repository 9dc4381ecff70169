#pragma once
// The Apps tab's rules as plain functions: the width of each app strip and whether the row fits
// its room, the symbol of a group, what removing a group does to its members' levels, and
// which apps the strip area shows. Pure (removalText and shownApps read the model).

#include <set>
#include <string>
#include <vector>

#include "core/mixer/mixer_settings.h"

namespace ondrel {

class AppModel;

namespace AppsLayout {

constexpr double minStripWidth = 100;
constexpr double maxStripWidth = 150;
constexpr double addSlotWidth = 80;

// room / max(n, 1), whole points, within 100…150; 150 before the room is known (≤ 0).
double stripWidth(double room, int count);
// Whether `count` strips (and the add slot, when it shows) fit the room; the add slot's width
// counts, never the strips' own room for it.
bool fits(double room, int count, bool addSlot);

// The symbol of a group: by kind, and for a custom group by words in its name.
std::string symbol(const MixerGroup& group);

// What the confirmation says happens to the members' levels when the group goes.
std::string removalText(const AppModel& model, const MixerGroup& group);

// The group's members that can be shown, by display name.
std::vector<std::string> memberIDs(const AppModel& model, const MixerGroup& group);

struct Shown {
    std::vector<std::string> ids;
    std::set<std::string> playing;
};
// Playing apps first, then the remembered ones; with a group selected, its playing members and
// then its silent ones by name (AirPlay first).
Shown shownApps(const AppModel& model, const std::optional<MixerGroup>& selected);

}  // namespace AppsLayout

}  // namespace ondrel
