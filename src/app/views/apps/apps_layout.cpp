#include "app/views/apps/apps_layout.h"

#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/apps/mixer_parts.h"
#include "core/mixer/mixer_texts.h"
#include "core/system/localized_text.h"

namespace ondrel::AppsLayout {

double stripWidth(double room, int count) {
    if (!(room > 0)) return maxStripWidth;
    const double share = std::floor(room / std::max(count, 1));
    return std::clamp(share, minStripWidth, maxStripWidth);
}

bool fits(double room, int count, bool addSlot) {
    if (!(room > 0)) return true;
    return stripWidth(room, count) * count + (addSlot ? addSlotWidth : 0) <= room;
}

std::string symbol(const MixerGroup& group) {
    if (std::optional<AutomaticGroup> automatic = group.automatic()) {
        switch (*automatic) {
            case AutomaticGroup::notifications:
                return "bell";
            case AutomaticGroup::music:
                return "music.note";
            case AutomaticGroup::calls:
                return "phone";
        }
    }
    std::string name = MixerTexts::groupName(group);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    struct Table {
        std::vector<const char*> words;
        const char* symbol;
    };
    static const std::vector<Table> tables{
        {{"evening", "night", "sleep", "late"}, "moon"},
        {{"music", "podcast", "listen"}, "music.note"},
        {{"call", "voice", "meeting", "chat"}, "phone"},
        {{"notif", "alert", "message"}, "bell"},
    };
    for (const Table& table : tables) {
        for (const char* word : table.words) {
            if (name.find(word) != std::string::npos) return table.symbol;
        }
    }
    return "tag";
}

std::vector<std::string> memberIDs(const AppModel& model, const MixerGroup& group) {
    return model.byName(MixerParts::groupMemberIDs(model, group));
}

std::string removalText(const AppModel& model, const MixerGroup& group) {
    const std::vector<std::string> ids = memberIDs(model, group);
    const size_t n = ids.size();
    if (n == 0) return tr("It has no apps, so nothing else changes.");
    std::vector<std::string> items;
    for (size_t i = 0; i < std::min<size_t>(n, 3); ++i) {
        items.push_back(trFormat("%@ at %@", {isolated(model.appName(ids[i])),
                                              AppModel::percent(model.mixer().level(ids[i]))}));
    }
    std::string list = items.size() < 3 ? andList(items)
                                        : trFormat("%@, %@ and %@", {items[0], items[1], items[2]});
    if (n >= 4)
        list = trFormat("%@, and %lld more at their own levels", {list, std::to_string(n - 3)});
    const std::string first = n == 1 ? trFormat("It keeps its own level: %@.", {list})
                                     : trFormat("Each keeps its own level: %@.", {list});
    std::string second;
    if (group.muted) {
        second = tr("The group's mute goes away, so they play again.");
    } else if (group.level >= 1.0) {
        second = tr("The group is at 100%, so nothing gets louder.");
    } else {
        const std::string level = AppModel::percent(group.level);
        second = n == 1 ? trFormat("Only the group's %@ goes away, so it gets louder.", {level})
                        : trFormat("Only the group's %@ goes away, so they get louder.", {level});
    }
    return first + " " + second;
}

Shown shownApps(const AppModel& model, const std::optional<MixerGroup>& selected) {
    Shown shown;
    std::vector<std::string> playingIDs;
    for (const AppSource& source : model.playingApps()) {
        playingIDs.push_back(source.bundleID);
        shown.playing.insert(source.bundleID);
    }
    if (!selected) {
        shown.ids = playingIDs;
        for (const std::string& id : model.rememberedApps()) shown.ids.push_back(id);
        return shown;
    }
    const std::vector<std::string> memberList = MixerParts::groupMemberIDs(model, *selected);
    const std::set<std::string> members(memberList.begin(), memberList.end());
    for (const std::string& id : playingIDs) {
        if (members.contains(id)) shown.ids.push_back(id);
    }
    std::vector<std::string> silent;
    for (const std::string& id : memberList) {
        if (!shown.playing.contains(id)) silent.push_back(id);
    }
    for (const std::string& id : AppModel::pinningAirPlay(model.byName(silent)))
        shown.ids.push_back(id);
    return shown;
}

}  // namespace ondrel::AppsLayout
