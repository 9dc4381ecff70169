#pragma once
// The settings' choices as the palette and the settings card show them: each name and one-line
// description looked up in the application's language. Main thread.

#include <QString>

#include "core/settings/appearance.h"
#include "core/settings/playback_mode.h"
#include "core/settings/visualiser_style.h"

namespace ondrel::ChoiceTexts {

QString name(Appearance appearance);     // "Auto", "Light", "Dark"
QString tooltip(Appearance appearance);  // "Follow the system appearance", …
QString name(VisualiserStyle style);     // "Sheets", …
QString tooltip(VisualiserStyle style);  // "Each output's trace, pushed back by its delay", …
QString name(PlaybackMode mode);         // "Together", "Instant"
// What the mode means to the listener: "Every speaker waits for the slowest", …
QString meaning(PlaybackMode mode);

}  // namespace ondrel::ChoiceTexts
