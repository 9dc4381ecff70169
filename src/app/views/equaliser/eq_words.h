#pragma once
// The equaliser's words as the sheet shows them: filter kinds, preset names and details, the
// frequency label, the preamp text. Main thread (translation).

#include <QString>

#include "core/settings/eq_preset.h"
#include "core/settings/eq_settings.h"

namespace ondrel::EQWords {

QString kindTitle(EQKind kind);
QString kindDetail(EQKind kind);
QString frequencyLabel(EQKind kind);  // "Centre" or "Corner"
QString presetName(const EQPreset& preset);
QString presetDetail(const EQPreset& preset);
// "0 dB", "+6 dB" or "−6 dB" (U+2212) for the preamp rounded to whole dB (halves away from
// zero); not translated.
QString preampText(double preampDb);

}  // namespace ondrel::EQWords
