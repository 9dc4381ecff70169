#pragma once
// The few words the stage views share with the rest of the interface, and the reading
// direction they follow. Main thread.

#include <QString>

namespace ondrel {

namespace StageWords {

// Whether the interface reads right to left: the application's layout direction, which the
// start-up sets once from the chosen localisation before any widget exists.
bool rightToLeft();
// "%n speakers around you", localised.
QString speakersAround(long long count);

}  // namespace StageWords

namespace Transport {

// The five known transport words ("Built-in", "Aggregate", "Virtual", "Audio", "Guest"),
// compared exactly, come back localised; any other word comes back unchanged.
QString shown(const QString& word);

}  // namespace Transport

}  // namespace ondrel
