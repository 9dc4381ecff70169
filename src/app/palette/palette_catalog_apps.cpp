// The apps the per-app mixer knows and the app groups, each with its actions.

#include <cmath>

#include "app/model/app_model.h"
#include "app/palette/catalog_support.h"
#include "app/palette/palette_catalog.h"
#include "app/views/apps/mixer_parts.h"
#include "core/mixer/mixer_texts.h"
#include "core/system/localized_text.h"

namespace ondrel {

using catalog::entry;
using catalog::q;
using Section = PaletteItem::Section;

namespace {

// "85%", halves away from zero; "Muted" whatever the level while muted.
std::string levelText(const MixerSettings& settings, const std::string& app) {
    if (settings.isMuted(app)) return tr("Muted");
    return std::to_string(static_cast<long long>(std::round(settings.level(app) * 100))) + "%";
}

std::string countText(size_t members) {
    if (members == 1) return tr("1 app");
    return trFormat("%lld apps", {std::to_string(members)});
}

}  // namespace

std::vector<PaletteItem> PaletteCatalog::apps() const {
    std::vector<std::string> ids;
    for (const AppSource& source : model_.playingApps()) ids.push_back(source.bundleID);
    for (const std::string& id : model_.rememberedApps()) ids.push_back(id);
    std::vector<PaletteItem> items;
    for (const std::string& id : ids) {
        const bool playing = model_.isPlaying(id);
        PaletteItem item = entry(q("app:" + id), q(model_.appName(id)), Section::apps, "", {"app"});
        const std::string level = levelText(model_.mixer(), id);
        item.subtitle = playing ? q(trFormat("Playing · %@", {level}))
                                : q(trFormat("Not playing · %@", {level}));
        item.icon = PaletteItem::App{q(id), model_.appIcon(id)};
        item.children = appActions(id, playing);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<PaletteItem> PaletteCatalog::appActions(const std::string& app, bool playing) const {
    AppModel* model = &model_;
    std::vector<PaletteItem> actions;
    auto add = [&](QString id, QString title, const char* icon, QStringList keywords,
                   std::function<void()> run) -> PaletteItem& {
        actions.push_back(entry(std::move(id), std::move(title), Section::apps, icon,
                                std::move(keywords), std::move(run)));
        return actions.back();
    };
    auto showApps = [model] { model->showTab(MixerTab::apps); };
    if (mixerPermissionMissing()) {
        add("allow", q(tr("Allow Ondrel to change app volumes")), "lock.open", {"permission"},
            [model] { requestMixerPermission(*model); });
        add("show", q(tr("Show in Apps")), "square.grid.2x2", {}, showApps);
        return actions;
    }
    const MixerSettings& settings = model_.mixer();
    const bool muted = settings.isMuted(app);
    add("mute", muted ? q(tr("Unmute")) : q(tr("Mute")), muted ? "speaker.wave.2" : "speaker.slash",
        {"silence"}, [model, app] { model->toggleAppMute(app); });
    const bool soloed = model_.soloedApp() == app;
    add("solo", soloed ? q(tr("Unmute the others")) : q(tr("Hear only this")), "headphones",
        {"solo"}, [model, app] {
            model->setSoloedApp(model->soloedApp() == app ? std::nullopt
                                                          : std::optional<std::string>(app));
        });
    for (const MixerGroup& group : settings.groups) {
        add(q("group:" + group.id),
            q(trFormat("In group %@", {isolated(MixerTexts::groupName(group))})), "tag", {"group"},
            [model, app, groupID = group.id] {
                // The group as it is now; one removed since the list was built is left alone.
                const std::optional<MixerGroup> now = model->mixer().group(groupID);
                if (!now) return;
                std::set<std::string> members = MixerSettings::members(*now);
                if (!members.erase(app)) members.insert(app);
                model->setGroupMembers(groupID, members);
            })
            .checked = MixerSettings::members(group).count(app) > 0;
    }
    if (!playing && settings.apps.count(app) && app != MixerSource::airplay)
        add("forget", q(trFormat("Forget %@", {isolated(model_.appName(app))})), "trash", {},
            [model, app] { model->forgetApp(app); });
    add("show", q(tr("Show in Apps")), "square.grid.2x2", {}, showApps);
    return actions;
}

std::vector<PaletteItem> PaletteCatalog::groups() const {
    AppModel* model = &model_;
    const PaletteRoutes routes = routes_;
    std::vector<PaletteItem> items;
    for (const MixerGroup& group : model_.mixer().groups) {
        PaletteItem item = entry(q("group:" + group.id), q(MixerTexts::groupName(group)),
                                 Section::groups, MixerParts::groupSymbol(group), {"group"});
        const std::string count = countText(MixerSettings::members(group).size());
        item.subtitle = group.muted ? q(trFormat("Muted · %@", {count})) : q(count);

        const std::string id = group.id;
        auto add = [&](const char* key, QString title, const char* icon,
                       std::function<void()> run) -> PaletteItem& {
            item.children.push_back(entry(QString::fromLatin1(key), std::move(title),
                                          Section::groups, icon, {}, std::move(run)));
            return item.children.back();
        };
        add("mute", group.muted ? q(tr("Unmute group")) : q(tr("Mute group")),
            group.muted ? "speaker.wave.2" : "speaker.slash",
            [model, id] { model->toggleGroupMute(id); });
        add("members", q(tr("Edit members…")), "person.2", [model, routes, id] {
            model->showTab(MixerTab::apps);
            if (routes.openGroupSheet) routes.openGroupSheet(GroupSheetRequest::edit(id));
        });
        if (group.isCustom()) {
            add("remove", q(tr("Remove group")), "trash", [model, id] {
                model->removeGroup(id);
            }).destructive = true;
        } else if (const std::optional<MixerGroup> now = model_.mixer().group(id);
                   now && !now->isCustom() && (!now->added.empty() || !now->removed.empty())) {
            add("reset", q(tr("Reset to automatic")), "arrow.counterclockwise",
                [model, id] { model->resetGroup(id); });
        }
        items.push_back(std::move(item));
    }
    return items;
}

bool PaletteCatalog::mixerPermissionMissing() const {
    return model_.mixerPermission() != AudioCapturePermission::Status::granted;
}

void PaletteCatalog::requestMixerPermission(AppModel& model) {
    model.requestMixerPermission();
}

}  // namespace ondrel
