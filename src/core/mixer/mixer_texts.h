#pragma once
// What the mixer says about an application's level (the visible sum and the spoken sentence),
// and the orders in which applications are listed. Pure functions of the settings; any thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/mixer/mixer_settings.h"

namespace ondrel::MixerTexts {

// A group's name as the user reads it: an automatic group's looked up in the application's
// language each time (it is stored in English), a custom group's as the user wrote it.
std::string groupName(const MixerGroup& group);
// The name of a pseudo application ("alerts", "airplay") in the application's language; none
// for any other id.
std::optional<std::string> sourceName(const std::string& id);

// The level as whole percent with halves away from zero, then "%" (0.125 gives "13%").
std::string percent(double level);
// "80% × ⁨Music⁩ 50% = 40%"; "Muted, returns to 80%" for an app muted itself; the own level
// alone for an app in no group. When `rightToLeft`, a sum is wrapped to read left to right.
std::string levelArithmetic(const MixerSettings& settings, const std::string& app,
                            bool rightToLeft);
// "80 percent, plays at 40 percent because of Music" and its siblings, for spoken labels.
std::string levelDescription(const MixerSettings& settings, const std::string& app);

// Ids ordered by display name under the locale's collation, digit runs compared as numbers
// ("App 2" before "App 10"); equal names keep their order. `locale` is an ICU locale id ("de",
// "he_IL"); empty for the process default.
std::vector<std::string> byName(const std::vector<std::string>& ids,
                                const std::function<std::string(const std::string&)>& nameOf,
                                const std::string& locale = {});
// "airplay" moved to the front when it stands anywhere else.
std::vector<std::string> pinningAirPlay(std::vector<std::string> ids);

}  // namespace ondrel::MixerTexts
