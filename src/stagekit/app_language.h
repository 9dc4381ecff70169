#pragma once
// The user's language override (follow the computer, always English, always Hebrew), stored
// under "appLanguage" in the standard domain of the user defaults and used from the next
// start; the localisation it leads to, and whether the interface reads right to left.
// Main thread, except the pure functions.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace ondrel {

class Defaults;

enum class AppLanguage { automatic, english, hebrew };

namespace AppLanguages {

inline constexpr std::array<AppLanguage, 3> allCases{AppLanguage::automatic, AppLanguage::english,
                                                     AppLanguage::hebrew};
inline constexpr const char* defaultsKey = "appLanguage";

// "automatic", "en", "he".
QString rawValue(AppLanguage language);
std::optional<AppLanguage> fromRawValue(const QString& raw);
// The name the settings list shows: "Automatic" (localised), "English", "עברית".
QString name(AppLanguage language);

// The stored override: only the standard domain counts (an argument-domain value is not an
// override). Text beginning "he" is Hebrew, "en" English; anything else, absent or not text,
// is automatic.
AppLanguage chosen(const Defaults& defaults);
// Automatic removes the key; English and Hebrew store "en" or "he".
void setChosen(Defaults& defaults, AppLanguage language);
// chosen() as first read in this process, then fixed.
AppLanguage atLaunch(const Defaults& defaults);

// The localisation to run in: the override, else the first of the system's interface
// languages that begins "he" or "en", else "en".
QString localisation(AppLanguage override, const QStringList& uiLanguages);
// Whether that localisation reads right to left.
bool readsRightToLeft(const QString& localisation);

}  // namespace AppLanguages

}  // namespace ondrel
