#include "app/views/apps/mixer_parts.h"

#include <cmath>

#include "app/model/app_model.h"
#include "core/mixer/mixer_texts.h"
#include "core/system/localized_text.h"

namespace ondrel {

MixerCount::MixerCount(const std::vector<std::string>& members,
                       const std::set<std::string>& unavailable) {
    total = static_cast<int>(members.size());
    for (const std::string& id : members) {
        if (!unavailable.contains(id)) ++adjustable;
    }
}

std::string MixerCount::line() const {
    if (adjustable >= total) {
        return total == 1 ? tr("1 app") : trFormat("%lld apps", {std::to_string(total)});
    }
    return trFormat("%lld of %lld members adjustable",
                    {std::to_string(adjustable), std::to_string(total)});
}

namespace MixerUnavailableCopy {

const std::string& note() {
    static const std::string text = tr("plays at normal level");
    return text;
}

const std::string& tooltip() {
    static const std::string text = tr(
        "The sound server would not let Ondrel change this app, so it plays at its normal level");
    return text;
}

}  // namespace MixerUnavailableCopy

namespace MixerParts {

std::optional<AppNote> appNote(const AppModel& model, const std::string& id) {
    if (model.mixerUnavailable().contains(id)) return AppNote{MixerUnavailableCopy::note(), true};
    const MixerSettings& mixer = model.mixer();
    if (mixer.isMuted(id)) return std::nullopt;
    if (std::optional<std::string> muted = mutingGroupNote(model, id)) return AppNote{*muted, true};
    if (!mixer.loweringGroups(id).empty())
        return AppNote{trFormat("plays %@", {AppModel::percent(mixer.played(id))}), false};
    return std::nullopt;
}

std::optional<std::string> mutingGroupNote(const AppModel& model, const std::string& id) {
    const std::optional<MixerGroup> group = model.mixer().mutingGroup(id);
    if (!group) return std::nullopt;
    return trFormat("muted by %@", {isolated(MixerTexts::groupName(*group))});
}

std::string appMuteHelp(const AppModel& model, const std::string& id) {
    const std::string name = isolated(model.appName(id));
    if (model.mixer().isMuted(id))
        return trFormat("Unmute %@, back to %@",
                        {name, AppModel::percent(model.mixer().level(id))});
    return trFormat("Mute %@", {name});
}

AppTrackStyle appTrackStyle(const AppModel& model, const std::string& id, const Theme& theme) {
    const MixerSettings& mixer = model.mixer();
    if (mixer.isMuted(id) || mixer.mutingGroup(id))
        return {theme.palette.ink.color(0.16), std::nullopt, true};
    AppTrackStyle style{theme.accent().color(), std::nullopt, false};
    if (!mixer.loweringGroups(id).empty()) style.played = mixer.played(id);
    return style;
}

std::vector<std::string> groupMemberIDs(const AppModel& model, const MixerGroup& group) {
    std::vector<std::string> out;
    std::optional<std::set<std::string>> installed;
    for (const std::string& id : MixerSettings::members(group)) {
        bool shown = model.appSource(id).has_value() || model.mixer().apps.contains(id) ||
                     id == MixerSource::alerts || id == MixerSource::airplay;
        if (!shown) {
            if (!installed) {
                const std::vector<std::string> apps = model.installedApps();
                installed.emplace(apps.begin(), apps.end());
            }
            shown = installed->contains(id);
        }
        if (shown) out.push_back(id);
    }
    return out;
}

std::string groupAccessibilityLabel(const MixerGroup& group, const MixerCount& count) {
    const std::string level =
        group.muted ? tr("muted")
                    : trFormat("%lld percent", {std::to_string(std::llround(group.level * 100))});
    return group.isCustom() ? trFormat("%@, custom group, %@, %@",
                                       {MixerTexts::groupName(group), count.line(), level})
                            : trFormat("%@, automatic group, %@, %@",
                                       {MixerTexts::groupName(group), count.line(), level});
}

std::optional<MixerBlock> currentBlock(const AppModel& model) {
    switch (model.mixerPermission()) {
        case AudioCapturePermission::Status::denied:
            return MixerBlock::denied;
        case AudioCapturePermission::Status::unknown:
            return MixerBlock::needsPermission;
        case AudioCapturePermission::Status::granted:
            break;
    }
    if (model.mixerStopped()) return MixerBlock::stopped;
    if (model.mixerSilent()) return MixerBlock::silent;
    return std::nullopt;
}

MixerBlockCopy panelCopy(MixerBlock block) {
    switch (block) {
        case MixerBlock::unsupported:
            return {"info.circle", tr("App volumes need a newer system"),
                    tr("Outputs, sync and AirPlay work as usual."), std::nullopt, false};
        case MixerBlock::needsPermission:
            return {"lock.fill", tr("Let Ondrel set app volumes"),
                    tr("Allow it once in Ondrel's window; the system asks there. Outputs work "
                       "without it."),
                    tr("Open Ondrel to allow"), false};
        case MixerBlock::denied:
            return {"lock.fill", tr("App volumes are off"),
                    tr("Ondrel isn't allowed to hear app audio, so every app plays at its normal "
                       "level. Outputs work as before."),
                    tr("Open Ondrel"), true};
        case MixerBlock::stopped:
            return {"exclamationmark.triangle", tr("App volumes stopped"),
                    tr("The sound server stopped answering. Every app goes back to its normal "
                       "level as soon as it answers again."),
                    tr("Try again"), true};
        case MixerBlock::silent:
            return {"exclamationmark.triangle", tr("App volumes stopped"),
                    tr("Ondrel couldn't hear the apps it was set to change, so every app plays "
                       "at its normal level. If you just allowed it, quit and reopen Ondrel."),
                    tr("Try again"), true};
    }
    return {"info.circle", "", "", std::nullopt, false};
}

const char* groupSymbol(const MixerGroup& group) {
    if (!group.kind.group) return "tag";
    switch (*group.kind.group) {
        case AutomaticGroup::notifications:
            return "bell";
        case AutomaticGroup::music:
            return "music.note";
        case AutomaticGroup::calls:
            return "iphone";
    }
    return "tag";
}

}  // namespace MixerParts

}  // namespace ondrel
