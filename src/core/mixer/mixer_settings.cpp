#include "core/mixer/mixer_settings.h"

#include <algorithm>
#include <cmath>

#include "core/mixer/linux_app_ids.h"
#include "platform/crypto/uuid_text.h"
#include "remotekit/room/text_trim.h"

namespace ondrel {

namespace {

struct GroupInfo {
    AutomaticGroup group;
    const char* raw;
    const char* name;
    const char* comment;
    const char* rule;
    int64_t hue;
    std::vector<std::string> members;
};

const std::vector<GroupInfo>& groupInfos() {
    static const std::vector<GroupInfo> infos = {
        {AutomaticGroup::notifications,
         "notifications",
         "Notifications",
         "An automatic app group",
         "Apps that play alerts, plus macOS alert sounds",
         1,
         {"alerts", "net.whatsapp.WhatsApp"}},
        {AutomaticGroup::music,
         "music",
         "Music",
         "An automatic app group",
         "Apps that play music and podcasts",
         4,
         {"com.apple.Music", "com.spotify.client", "com.tidal.desktop", "com.apple.podcasts"}},
        {AutomaticGroup::calls,
         "calls",
         "Voice",
         "An automatic app group, for calls",
         "Calls, meetings and voice chat",
         2,
         {"com.apple.FaceTime", "us.zoom.xos", "com.microsoft.teams2", "com.microsoft.teams",
          "com.tinyspeck.slackmacgap", "com.hnc.Discord", "com.hnc.DiscordPTB",
          "com.hnc.DiscordCanary", "Cisco-Systems.Spark", "com.cisco.webexmeetingsapp",
          "com.skype.skype", "com.teamspeak.TeamSpeak3"}},
    };
    return infos;
}

const GroupInfo& info(AutomaticGroup group) {
    return groupInfos()[static_cast<int>(group)];
}

bool isAutomaticID(std::string_view id) {
    return automaticGroupFromRawValue(id).has_value();
}

// An array made only of strings, as a set; nullopt for anything else.
std::optional<std::set<std::string>> readStringSet(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::set<std::string> out;
    for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        out.insert(element.get<std::string>());
    }
    return out;
}

Json stringArray(const std::set<std::string>& values) {
    Json out = Json::array();
    for (const auto& v : values) out.push_back(v);  // std::set keeps UTF-8 code-point order
    return out;
}

std::optional<AppLevel> readAppLevel(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    AppLevel level;
    const Json* l = presentMember(value, "level");
    level.level = MixerSettings::clampLevel(l ? readDouble(*l).value_or(1.0) : 1.0);
    const Json* m = presentMember(value, "muted");
    level.muted = m ? readBool(*m).value_or(false) : false;
    if (const Json* n = presentMember(value, "name")) level.name = readString(*n);
    return level;
}

std::optional<MixerGroup> readGroup(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json* idMember = presentMember(value, "id");
    auto id = idMember ? readString(*idMember) : std::nullopt;
    if (!id || id->empty()) return std::nullopt;  // a group needs an id

    MixerGroup group;
    group.id = *id;
    if (const Json* kind = presentMember(value, "kind")) {
        if (auto raw = readString(*kind)) group.kind.group = automaticGroupFromRawValue(*raw);
    }
    const Json* name = presentMember(value, "name");
    group.name = name ? readString(*name).value_or("Group") : "Group";
    const Json* level = presentMember(value, "level");
    group.level = MixerSettings::clampLevel(level ? readDouble(*level).value_or(1.0) : 1.0);
    const Json* muted = presentMember(value, "muted");
    group.muted = muted ? readBool(*muted).value_or(false) : false;
    if (const Json* added = presentMember(value, "added")) {
        group.added = readStringSet(*added).value_or(std::set<std::string>{});
    }
    if (const Json* removed = presentMember(value, "removed")) {
        group.removed = readStringSet(*removed).value_or(std::set<std::string>{});
    }
    const int64_t defaultHue = group.kind.group ? hue(*group.kind.group) : 0;
    const Json* hueMember = presentMember(value, "hue");
    group.hue = hueMember ? readInteger(*hueMember).value_or(defaultHue) : defaultHue;
    return group;
}

}  // namespace

const std::vector<std::string>& Browsers::bundleIDs() {
    static const std::vector<std::string> ids = {
        "com.apple.Safari",
        "com.apple.SafariTechnologyPreview",
        "com.google.Chrome",
        "org.chromium.Chromium",
        "company.thebrowser.Browser",
        "org.mozilla.firefox",
        "org.mozilla.firefoxdeveloperedition",
        "org.mozilla.nightly",
        "com.microsoft.edgemac",
        "com.brave.Browser",
        "com.operasoftware.Opera",
        "com.operasoftware.OperaGX",
        "com.vivaldi.Vivaldi",
        "com.kagi.kagimacOS",
        "app.zen-browser.zen",
    };
    return ids;
}

bool Browsers::contains(std::string_view id) {
    auto matches = [id](const std::string& browser) {
        return id == browser ||
               (id.size() > browser.size() && id.substr(0, browser.size()) == browser &&
                id[browser.size()] == '.');
    };
    for (const auto& browser : bundleIDs()) {
        if (matches(browser)) return true;
        // The same browser's Linux ids, exactly (a Flatpak id's "." continues the id).
        for (const auto& linuxId : linuxAppIds(browser)) {
            if (id == linuxId) return true;
        }
    }
    return false;
}

const std::array<AutomaticGroup, 3>& allAutomaticGroups() {
    static const std::array<AutomaticGroup, 3> all = {AutomaticGroup::notifications,
                                                      AutomaticGroup::music, AutomaticGroup::calls};
    return all;
}

const char* rawValue(AutomaticGroup group) {
    return info(group).raw;
}

std::optional<AutomaticGroup> automaticGroupFromRawValue(std::string_view raw) {
    for (const auto& i : groupInfos()) {
        if (raw == i.raw) return i.group;
    }
    return std::nullopt;
}

const char* name(AutomaticGroup group) {
    return info(group).name;
}
const char* nameComment(AutomaticGroup group) {
    return info(group).comment;
}
const char* rule(AutomaticGroup group) {
    return info(group).rule;
}
int64_t hue(AutomaticGroup group) {
    return info(group).hue;
}

MixerGroup MixerGroup::automatic(AutomaticGroup group) {
    MixerGroup g;
    g.id = rawValue(group);
    g.name = ondrel::name(group);
    g.kind = Kind::automatic(group);
    g.level = 1;
    g.muted = false;
    g.hue = ondrel::hue(group);
    return g;
}

MixerSettings::MixerSettings(std::map<std::string, AppLevel> apps, std::vector<MixerGroup> groups)
    : apps(std::move(apps)), groups(std::move(groups)) {
    seedAutomaticGroups();
}

void MixerSettings::seedAutomaticGroups() {
    std::vector<MixerGroup> unique;
    std::set<std::string> seen;
    for (auto& g : groups) {
        if (seen.insert(g.id).second) unique.push_back(std::move(g));
    }

    std::vector<MixerGroup> seeded;
    std::vector<bool> used(unique.size(), false);
    for (AutomaticGroup kind : allAutomaticGroups()) {
        bool found = false;
        for (size_t i = 0; i < unique.size(); ++i) {
            if (!used[i] && unique[i].kind.group == kind) {
                MixerGroup g = unique[i];
                g.id = rawValue(kind);
                g.name = name(kind);
                seeded.push_back(std::move(g));
                used[i] = true;
                found = true;
                break;
            }
        }
        if (!found) seeded.push_back(MixerGroup::automatic(kind));
    }
    for (size_t i = 0; i < unique.size(); ++i) {
        if (!used[i] && unique[i].isCustom() && !isAutomaticID(unique[i].id)) {
            seeded.push_back(std::move(unique[i]));
        }
    }
    groups = std::move(seeded);
}

MixerGroup* MixerSettings::findGroup(std::string_view id) {
    for (auto& g : groups) {
        if (g.id == id) return &g;
    }
    return nullptr;
}

const MixerGroup* MixerSettings::findGroup(std::string_view id) const {
    for (const auto& g : groups) {
        if (g.id == id) return &g;
    }
    return nullptr;
}

double MixerSettings::clampLevel(double level) {
    if (std::isnan(level) || level < levelMin) return levelMin;
    return std::min(level, levelMax);
}

std::set<std::string> MixerSettings::ruleMembers(AutomaticGroup group) {
    std::set<std::string> out;
    for (const auto& id : info(group).members) {
        if (group != AutomaticGroup::notifications && Browsers::contains(id)) continue;
        out.insert(id);
        for (const auto& linuxId : linuxAppIds(id)) out.insert(linuxId);
    }
    return out;
}

std::set<std::string> MixerSettings::members(const MixerGroup& group) {
    if (group.isCustom()) return group.added;
    std::set<std::string> out = ruleMembers(*group.kind.group);
    out.insert(group.added.begin(), group.added.end());
    for (const auto& id : group.removed) out.erase(id);
    return out;
}

std::optional<MixerGroup> MixerSettings::group(std::string_view id) const {
    const MixerGroup* g = findGroup(id);
    return g ? std::optional<MixerGroup>(*g) : std::nullopt;
}

std::vector<MixerGroup> MixerSettings::groupsContaining(std::string_view app) const {
    std::vector<MixerGroup> out;
    const std::string key(app);
    for (const auto& g : groups) {
        if (members(g).count(key)) out.push_back(g);
    }
    return out;
}

double MixerSettings::level(std::string_view app) const {
    auto it = apps.find(std::string(app));
    return it == apps.end() ? 1.0 : it->second.level;
}

bool MixerSettings::isMuted(std::string_view app) const {
    auto it = apps.find(std::string(app));
    return it != apps.end() && it->second.muted;
}

std::optional<MixerGroup> MixerSettings::mutingGroup(std::string_view app) const {
    for (const auto& g : groupsContaining(app)) {
        if (g.muted) return g;
    }
    return std::nullopt;
}

std::vector<MixerGroup> MixerSettings::loweringGroups(std::string_view app) const {
    std::vector<MixerGroup> out;
    for (const auto& g : groupsContaining(app)) {
        if (!g.muted && g.level < 1.0) out.push_back(g);
    }
    return out;
}

double MixerSettings::played(std::string_view app) const {
    auto it = apps.find(std::string(app));
    if (it != apps.end() && it->second.muted) return 0;
    double gain = it == apps.end() ? 1.0 : it->second.level;
    for (const auto& g : groupsContaining(app)) {
        if (g.muted) return 0;
        gain *= g.level;
    }
    return gain;
}

bool MixerSettings::hasCorrections(std::string_view groupID) const {
    const MixerGroup* g = findGroup(groupID);
    return g && !g->isCustom() && (!g->added.empty() || !g->removed.empty());
}

void MixerSettings::setLevel(const std::string& app, double level,
                             const std::optional<std::string>& name) {
    AppLevel& entry = apps[app];
    entry.level = clampLevel(level);
    entry.muted = false;
    if (name) entry.name = name;
}

void MixerSettings::toggleMute(const std::string& app, const std::optional<std::string>& name) {
    auto it = apps.find(app);
    if (it == apps.end()) {
        apps[app] = AppLevel{1.0, true, name};
        return;
    }
    it->second.muted = !it->second.muted;
    if (name) it->second.name = name;
}

bool MixerSettings::remember(const std::string& app, const std::string& name) {
    auto it = apps.find(app);
    if (it == apps.end()) {
        apps[app] = AppLevel{1.0, false, name};
        return true;
    }
    if (it->second.name == name) return false;
    it->second.name = name;
    return true;
}

void MixerSettings::forget(const std::string& app) {
    apps.erase(app);
}

void MixerSettings::setGroupLevel(std::string_view groupID, double level) {
    if (MixerGroup* g = findGroup(groupID)) {
        g->level = clampLevel(level);
        g->muted = false;
    }
}

void MixerSettings::toggleGroupMute(std::string_view groupID) {
    if (MixerGroup* g = findGroup(groupID)) g->muted = !g->muted;
}

std::string MixerSettings::createGroup(const std::string& name, double level,
                                       const std::set<std::string>& members) {
    std::map<int64_t, int> uses;
    for (const auto& g : groups) ++uses[g.hue];
    int64_t chosen = 0;
    if (!groups.empty()) {
        // Least used of 0..4; ties go to the earlier of 0, 3, 2, 4, 1.
        for (int64_t candidate : {3, 2, 4, 1}) {
            if (uses[candidate] < uses[chosen]) chosen = candidate;
        }
    }
    MixerGroup g;
    g.id = randomUUIDText();
    g.name = trimmedWhitespace(name);
    g.kind = MixerGroup::Kind::custom();
    g.level = clampLevel(level);
    g.muted = false;
    g.added = members;
    g.hue = chosen;
    groups.push_back(g);
    return g.id;
}

void MixerSettings::renameGroup(std::string_view groupID, const std::string& name) {
    const std::string trimmed = trimmedWhitespace(name);
    MixerGroup* g = findGroup(groupID);
    if (trimmed.empty() || !g || !g->isCustom()) return;
    g->name = trimmed;
}

void MixerSettings::removeGroup(std::string_view groupID) {
    std::erase_if(groups, [&](const MixerGroup& g) { return g.isCustom() && g.id == groupID; });
}

void MixerSettings::setMember(const std::string& app, std::string_view groupID, bool isMember) {
    MixerGroup* g = findGroup(groupID);
    if (!g) return;
    if (g->isCustom()) {
        if (isMember) {
            g->added.insert(app);
        } else {
            g->added.erase(app);
        }
        return;
    }
    const bool inRule = ruleMembers(*g->kind.group).count(app) > 0;
    if (isMember) {
        g->removed.erase(app);
        if (!inRule) g->added.insert(app);
    } else {
        g->added.erase(app);
        if (inRule) g->removed.insert(app);
    }
}

void MixerSettings::setMembers(std::string_view groupID, const std::set<std::string>& wanted) {
    const MixerGroup* g = findGroup(groupID);
    if (!g) return;
    const std::set<std::string> current = members(*g);
    for (const auto& app : current) {
        if (!wanted.count(app)) setMember(app, groupID, false);
    }
    for (const auto& app : wanted) {
        if (!current.count(app)) setMember(app, groupID, true);
    }
}

void MixerSettings::resetGroup(std::string_view groupID) {
    MixerGroup* g = findGroup(groupID);
    if (!g || g->isCustom()) return;
    g->added.clear();
    g->removed.clear();
}

Json MixerSettings::toJson() const {
    Json appsOut = Json::object();
    for (const auto& [id, app] : apps) {
        Json entry = Json::object();
        entry["level"] = jsonNumber(app.level);
        entry["muted"] = app.muted;
        if (app.name) entry["name"] = *app.name;
        appsOut[id] = std::move(entry);
    }
    Json groupsOut = Json::array();
    for (const auto& g : groups) {
        Json entry = Json::object();
        entry["id"] = g.id;
        entry["name"] = g.name;
        entry["kind"] = g.kind.group ? rawValue(*g.kind.group) : "custom";
        entry["level"] = jsonNumber(g.level);
        entry["muted"] = g.muted;
        entry["added"] = stringArray(g.added);
        entry["removed"] = stringArray(g.removed);
        entry["hue"] = g.hue;
        groupsOut.push_back(std::move(entry));
    }
    Json out = Json::object();
    out["apps"] = std::move(appsOut);
    out["groups"] = std::move(groupsOut);
    return out;
}

std::optional<MixerSettings> MixerSettings::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    std::map<std::string, AppLevel> apps;
    if (const Json* appsIn = presentMember(value, "apps"); appsIn && appsIn->is_object()) {
        for (const auto& [id, entry] : appsIn->items()) {
            if (auto level = readAppLevel(entry)) apps[id] = std::move(*level);
        }
    }
    std::vector<MixerGroup> groups;
    if (const Json* groupsIn = presentMember(value, "groups"); groupsIn && groupsIn->is_array()) {
        for (const auto& element : *groupsIn) {
            if (auto group = readGroup(element)) groups.push_back(std::move(*group));
        }
    }
    return MixerSettings(std::move(apps), std::move(groups));
}

}  // namespace ondrel
