#pragma once
// What the mixer's views say and show about apps and groups, shared by the Apps tab and the
// tray panel: an app's note, its mute help and the look of its volume track; the members of a
// group that can be shown, their count and the group's spoken label; why app volumes cannot
// work now, with the card copy of each reason; and the two fixed texts for an app the sound
// server would not hand over. Functions of the model's mixer state. Main thread.

#include <QColor>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/views/kit/theme.h"
#include "core/mixer/mixer_settings.h"

namespace ondrel {

class AppModel;

struct AppNote {
    std::string text;
    bool fault = false;
    bool operator==(const AppNote&) const = default;
};

struct AppTrackStyle {
    QColor fill;
    std::optional<double> played;  // the level heard, while groups lower the app
    bool dimmed = false;
};

struct MixerCount {
    int total = 0;
    int adjustable = 0;
    MixerCount(const std::vector<std::string>& members, const std::set<std::string>& unavailable);
    // "1 app", "3 apps", "2 of 3 members adjustable".
    std::string line() const;
};

// Why app volumes cannot work now. `unsupported` stays for its copy; this system always
// supports the mixer.
enum class MixerBlock { unsupported, needsPermission, denied, stopped, silent };

// A state card's copy: its symbol, title, body and link (none: no link).
struct MixerBlockCopy {
    const char* icon;
    std::string title;
    std::string body;
    std::optional<std::string> link;
    bool warning = false;  // drawn in the fault colour
};

namespace MixerUnavailableCopy {
const std::string& note();     // "plays at normal level"
const std::string& tooltip();  // why it does
}  // namespace MixerUnavailableCopy

namespace MixerParts {

// Unavailable ("plays at normal level", fault); muted itself (none); muted by a group ("muted
// by ⁨Group⁩", fault); lowered by groups ("plays 40%"); otherwise none.
std::optional<AppNote> appNote(const AppModel& model, const std::string& id);
std::optional<std::string> mutingGroupNote(const AppModel& model, const std::string& id);
// "Unmute ⁨App⁩, back to 80%" while muted itself, else "Mute ⁨App⁩".
std::string appMuteHelp(const AppModel& model, const std::string& id);
AppTrackStyle appTrackStyle(const AppModel& model, const std::string& id, const Theme& theme);
// The group's members that are playing, remembered or installed, in the set's order.
std::vector<std::string> groupMemberIDs(const AppModel& model, const MixerGroup& group);
// "Work, custom group, 3 apps, 50 percent".
std::string groupAccessibilityLabel(const MixerGroup& group, const MixerCount& count);
// The first reason app volumes cannot work, or none.
std::optional<MixerBlock> currentBlock(const AppModel& model);
// The tray panel's card copy for a reason.
MixerBlockCopy panelCopy(MixerBlock block);
// The symbol of a group's kind: bell, music note, phone, tag.
const char* groupSymbol(const MixerGroup& group);

}  // namespace MixerParts

}  // namespace ondrel
