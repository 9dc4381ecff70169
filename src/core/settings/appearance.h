#pragma once
// The appearance choice, persisted by its raw value. Display texts are English source strings
// that the views translate. Any thread.

#include <array>
#include <optional>
#include <string_view>

namespace ondrel {

enum class Appearance { autoMode, light, dark };

const std::array<Appearance, 3>& allAppearances();
const char* rawValue(Appearance appearance);  // "Auto", "Light", "Dark"
// Exact, case-sensitive match of the raw value.
std::optional<Appearance> appearanceFromRawValue(std::string_view raw);
const char* displayName(Appearance appearance);
const char* title(Appearance appearance);

}  // namespace ondrel
