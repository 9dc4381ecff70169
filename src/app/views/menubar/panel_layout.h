#pragma once
// The tray panel's sizes and choices as plain rules: the natural heights of its two tabs'
// content (the scroll area takes at most 368 px and fades its bottom edge beyond that), the tab
// shown when the user has not picked one, and the level readout beside every volume track.
// Pure.

#include <QString>
#include <string>

#include "app/model/model_types.h"

namespace ondrel::PanelLayout {

constexpr int width = 360;
constexpr int maxScroll = 368;
constexpr int fadeHeight = 14;
constexpr int outputRowHeight = 54;
constexpr int addRowHeight = 36;
constexpr int addChoiceHeight = 32;
constexpr int appRowHeight = 54;
constexpr int blockedAppsHeight = 156;

// The Outputs tab's list: rows, the add row, the open add list with `choices` entries, and
// the space below.
int outputsHeight(int rows, bool adding, int choices);
// The Apps tab: the state card alone while the mixer is blocked; else the groups header (and
// the chip strip when there are groups), the playing rows (an empty line counts as one row)
// and the open-the-mixer row.
int appsHeight(bool blocked, int playing, int groups);
// The scroll area's height for a content height, and whether its bottom edge fades.
inline int scrollHeight(int content) {
    return content < maxScroll ? content : maxScroll;
}
inline bool fades(int content) {
    return content > maxScroll;
}

// The stored "menuBarTab" value when it names a tab; otherwise Outputs once the user has sent,
// Apps before that.
MixerTab shownTab(const std::string& stored, bool hasSent);

// "Muted", or the level in whole percent (halves away from zero, 0…100) with a percent sign.
QString levelReadout(double level, bool muted);

}  // namespace ondrel::PanelLayout
