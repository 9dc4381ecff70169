#pragma once
// The seven visualisers, persisted by their raw values. Display texts are English source strings
// that the views translate. Any thread.

#include <array>
#include <optional>
#include <string_view>

namespace ondrel {

enum class VisualiserStyle { sheets, spectrum, radial, scope, spectrogram, particles, dolphins };

const std::array<VisualiserStyle, 7>& allVisualiserStyles();
const char* rawValue(VisualiserStyle style);  // "Sheets", "Spectrum", ...
// Exact, case-sensitive match of the raw value.
std::optional<VisualiserStyle> visualiserStyleFromRawValue(std::string_view raw);
const char* displayName(VisualiserStyle style);
const char* title(VisualiserStyle style);

}  // namespace ondrel
