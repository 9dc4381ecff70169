#pragma once
// The calibration sheet's words: what each step says, built from the Calibrator and the model's
// row names. Names from outside sit between directional isolates and are never read as a
// format or as markup. Pure functions of their arguments; main thread (they read the model).

#include <optional>
#include <string>

#include "app/calibration/calibrator.h"

namespace ondrel::SheetTexts {

// The row's name between isolates; the isolates alone when the row is gone.
std::string named(const AppModel& model, std::optional<int> slot);
// The step area's identity: a new one slides the step out and the next in.
std::string stepIdentity(const CalibrationPhase& phase, CalibrationMethod method);
// "%.0f" without locale: -12.4 → "-12", 12.5 → "12", 13.5 → "14".
std::string wholeNumber(double value);

std::string header(const std::string& name);
std::string measuredAgainst(const std::string& referenceName);
std::string result(double ms, const std::string& referenceName);
std::string resultExplanation(bool replacesManualDelay);
std::string listening(const std::string& name);
// The tapping sentence as rich text: the translated sentence escaped, its starred run bold.
std::string tappingRichText(const std::string& name);
std::string tapCount(int taps);
// "· steady", "· keep going, a bit ragged", or none before the fourth tap or without a spread.
std::optional<std::string> tapStatus(int taps, std::optional<double> spreadMs, bool* ragged);
std::string round(int roundsDone);
// A candidate's value: "%.0f ms", never localised.
std::string candidateValue(double ms);

}  // namespace ondrel::SheetTexts
