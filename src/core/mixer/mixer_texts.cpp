#include "core/mixer/mixer_texts.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/system/localized_text.h"

namespace ondrel::MixerTexts {

namespace {

constexpr const char* kTimes = " \u00D7 ";
constexpr const char* kLeftToRightIsolate = "\u2066";
constexpr const char* kPopIsolate = "\u2069";

long long wholePercent(double level) {
    return static_cast<long long>(std::round(level * 100));
}

}  // namespace

std::string groupName(const MixerGroup& group) {
    if (!group.kind.group) return group.name;
    switch (*group.kind.group) {
        case AutomaticGroup::notifications:
            return tr("Notifications", "An automatic app group");
        case AutomaticGroup::music:
            return tr("Music", "An automatic app group");
        case AutomaticGroup::calls:
            return tr("Voice", "An automatic app group, for calls");
    }
    return group.name;
}

std::optional<std::string> sourceName(const std::string& id) {
    if (id == MixerSource::alerts) return tr("Alert sounds");
    if (id == MixerSource::airplay) return tr("AirPlay to this computer");
    return std::nullopt;
}

std::string percent(double level) {
    return std::to_string(wholePercent(level)) + "%";
}

std::string levelArithmetic(const MixerSettings& settings, const std::string& app,
                            bool rightToLeft) {
    const double own = settings.level(app);
    if (settings.isMuted(app)) {
        return trFormat("Muted, returns to %@", {percent(own)}, "An app's own mute");
    }
    const std::vector<MixerGroup> groups = settings.groupsContaining(app);
    if (groups.empty()) return percent(own);
    std::string sum = percent(own);
    for (const MixerGroup& group : groups) {
        sum += kTimes;
        sum += isolated(groupName(group)) + " ";
        sum +=
            group.muted ? tr("muted", "A muted group in an app's level sum") : percent(group.level);
    }
    sum += " = " + percent(settings.played(app));
    if (rightToLeft) sum = kLeftToRightIsolate + sum + kPopIsolate;
    return sum;
}

std::string levelDescription(const MixerSettings& settings, const std::string& app) {
    const std::string own =
        trFormat("%lld percent", {std::to_string(wholePercent(settings.level(app)))},
                 "An app's own level, spoken");
    if (settings.isMuted(app)) return trFormat("%@, muted", {own}, "An app muted itself, spoken");
    if (auto group = settings.mutingGroup(app)) {
        return trFormat("%@, muted by %@", {own, groupName(*group)},
                        "An app muted by a group, spoken");
    }
    const std::vector<MixerGroup> lowering = settings.loweringGroups(app);
    if (lowering.empty()) return own;
    std::vector<std::string> names;
    for (const MixerGroup& group : lowering) names.push_back(groupName(group));
    return trFormat("%@, plays at %lld percent because of %@",
                    {own, std::to_string(wholePercent(settings.played(app))), andList(names)},
                    "An app lowered by groups, spoken");
}

std::vector<std::string> byName(const std::vector<std::string>& ids,
                                const std::function<std::string(const std::string&)>& nameOf,
                                const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(locale.c_str());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
    if (U_SUCCESS(status)) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    std::vector<std::pair<icu::UnicodeString, std::string>> keyed;
    keyed.reserve(ids.size());
    for (const std::string& id : ids) {
        keyed.emplace_back(icu::UnicodeString::fromUTF8(nameOf(id)), id);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (!collator || U_FAILURE(status)) return static_cast<bool>(a.first < b.first);
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(a.first, b.first, compareStatus) == UCOL_LESS;
    });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& entry : keyed) out.push_back(std::move(entry.second));
    return out;
}

std::vector<std::string> pinningAirPlay(std::vector<std::string> ids) {
    auto it = std::find(ids.begin(), ids.end(), MixerSource::airplay);
    if (it != ids.end() && it != ids.begin()) std::rotate(ids.begin(), it, it + 1);
    return ids;
}

}  // namespace ondrel::MixerTexts
