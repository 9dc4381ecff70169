#pragma once
// The application's language at start: the Qt translator for the chosen localisation (from
// the resources' translations folder) and the lookup that the model's texts go through.
// Main thread, before any window is built.

#include <QString>
#include <filesystem>
#include <optional>

namespace ondrel {

// The context under which the model's and services' texts are kept.
inline constexpr const char* sharedTextContext = "Ondrel";

// Installs the translator of `localisation` ("he"; English needs none) when its file is in
// `resources`/translations, and routes ondrel::tr through Qt. True when a translation loaded.
bool installTranslations(const QString& localisation,
                         const std::optional<std::filesystem::path>& resources);

}  // namespace ondrel
