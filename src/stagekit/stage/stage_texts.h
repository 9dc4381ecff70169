#pragma once
// The stage's user-facing texts: looked up under their English text through a lookup the
// application installs at start (the English text without one), and filled in without the
// C locale. Any thread.

#include <string>
#include <string_view>

namespace ondrel::StageTexts {

using Lookup = std::string (*)(std::string_view english);
void setLookup(Lookup lookup);

std::string tr(std::string_view english);
// The first "%@" (or "%lld") of `text` replaced by `value`.
std::string fill(std::string text, std::string_view placeholder, std::string_view value);
// "%.1f" with a point as the decimal separator, whatever the locale ("0.0" when not finite).
std::string oneDecimal(double value);
// Rounded half away from zero, as a whole number of the int range (0 for a non-finite value).
long long wholeNumber(double value);

}  // namespace ondrel::StageTexts
