#pragma once
// The engine's system-log lines ("Ondrel capture: <message>") and the way it writes numbers in
// them. Main thread; never from a device callback.

#include <string>
#include <string_view>

namespace ondrel {

void engineLog(std::string_view message);

// A number as the engine reports it: whole numbers keep one decimal ("44100.0"), others their
// shortest exact form ("44100.5"); "nan", "inf" and "-inf" as they are.
std::string engineNumberText(double value);

}  // namespace ondrel
