#pragma once
// The per-app mixer's settings: every application's own level and mute, and the app groups (three
// automatic ones, then the user's custom ones), with every question the rest of the system asks
// of them. A plain value with no storage of its own; whoever holds it owns it (the model and the
// views use it on the main thread).
//
// Group names and rules are English source strings that the views translate.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "remotekit/room/json_values.h"

namespace ondrel {

// Pseudo application ids for sound that no ordinary application plays.
namespace MixerSource {
inline constexpr const char* alerts = "alerts";    // the Mac's alert sounds
inline constexpr const char* airplay = "airplay";  // this computer playing as an AirPlay receiver
}  // namespace MixerSource

// Web browsers, recognised by bundle id; kept out of the automatic groups' rules.
struct Browsers {
    static const std::vector<std::string>& bundleIDs();
    // The id is a browser's, or a browser's id followed by "." and more (a helper process).
    static bool contains(std::string_view id);
};

struct AppLevel {
    double level = 1;  // linear 0..1; 1 is unchanged
    bool muted = false;
    std::optional<std::string> name;  // remembered so a silent app can still be listed by name

    bool operator==(const AppLevel&) const = default;
};

enum class AutomaticGroup { notifications, music, calls };

const std::array<AutomaticGroup, 3>& allAutomaticGroups();
const char* rawValue(AutomaticGroup group);
std::optional<AutomaticGroup> automaticGroupFromRawValue(std::string_view raw);
const char* name(AutomaticGroup group);         // "Notifications", "Music", "Voice"
const char* nameComment(AutomaticGroup group);  // the translator's comment for the name
const char* rule(AutomaticGroup group);
int64_t hue(AutomaticGroup group);  // 1, 4, 2

struct MixerGroup {
    struct Kind {
        std::optional<AutomaticGroup> group;  // none for a custom group

        static Kind automatic(AutomaticGroup g) { return Kind{g}; }
        static Kind custom() { return Kind{}; }
        bool operator==(const Kind&) const = default;
    };

    std::string id;  // an automatic group's raw value, or a custom group's UUID text
    std::string name;
    Kind kind;
    double level = 1;
    bool muted = false;
    // Custom group: its members. Automatic group: applications added to the rule.
    std::set<std::string> added;
    // Automatic group: rule members taken out. Ignored for custom groups.
    std::set<std::string> removed;
    int64_t hue = 0;  // index into the interface's ramp of five colours

    bool operator==(const MixerGroup&) const = default;

    // A fresh automatic group of that kind: level 1, not muted, no corrections, the kind's hue.
    static MixerGroup automatic(AutomaticGroup group);
    std::optional<AutomaticGroup> automatic() const { return kind.group; }
    bool isCustom() const { return !kind.group.has_value(); }
};

class MixerSettings {
  public:
    static constexpr double levelMin = 0.0;
    static constexpr double levelMax = 1.0;

    // No applications and the three automatic groups.
    MixerSettings() : MixerSettings({}, {}) {}
    // Stores both, then puts the three automatic groups first (see seedAutomaticGroups).
    MixerSettings(std::map<std::string, AppLevel> apps, std::vector<MixerGroup> groups);

    std::map<std::string, AppLevel> apps;
    std::vector<MixerGroup> groups;

    bool operator==(const MixerSettings&) const = default;

    // Queries.
    static std::set<std::string> ruleMembers(AutomaticGroup group);
    static std::set<std::string> members(const MixerGroup& group);
    std::optional<MixerGroup> group(std::string_view id) const;
    std::vector<MixerGroup> groupsContaining(std::string_view app) const;
    double level(std::string_view app) const;
    bool isMuted(std::string_view app) const;
    std::optional<MixerGroup> mutingGroup(std::string_view app) const;
    std::vector<MixerGroup> loweringGroups(std::string_view app) const;
    // The gain at which the application is heard: 0 when it or any of its groups is muted,
    // otherwise its level times the levels of all its groups.
    double played(std::string_view app) const;
    bool hasCorrections(std::string_view groupID) const;

    // Applications.
    void setLevel(const std::string& app, double level,
                  const std::optional<std::string>& name = std::nullopt);
    void toggleMute(const std::string& app, const std::optional<std::string>& name = std::nullopt);
    bool remember(const std::string& app, const std::string& name);
    void forget(const std::string& app);

    // Groups.
    void setGroupLevel(std::string_view groupID, double level);
    void toggleGroupMute(std::string_view groupID);
    std::string createGroup(const std::string& name, double level,
                            const std::set<std::string>& members);
    void renameGroup(std::string_view groupID, const std::string& name);
    void removeGroup(std::string_view groupID);
    void setMember(const std::string& app, std::string_view groupID, bool isMember);
    void setMembers(std::string_view groupID, const std::set<std::string>& wanted);
    void resetGroup(std::string_view groupID);

    // Above 1 gives 1, below 0 or not a number gives 0.
    static double clampLevel(double level);

    // The stored document. Throws JsonEncodeError for a level that is not finite.
    Json toJson() const;
    // Tolerant: a bad application entry or group element costs only that entry, a bad field takes
    // its default; nullopt only when the value is not an object. The result is seeded.
    static std::optional<MixerSettings> fromJson(const Json& value);

  private:
    void seedAutomaticGroups();
    MixerGroup* findGroup(std::string_view id);
    const MixerGroup* findGroup(std::string_view id) const;
};

}  // namespace ondrel
