#pragma once
// The desk's shared words and constants: the computer's short name for the master strip, the
// one reference instant of every meter's frames, and levels written and spoken in decibels.
// Main thread (the pure functions: any thread).

#include <QString>
#include <optional>
#include <string>

namespace ondrel::Desk {

// The part of a computer name after its owner's "’s " (or, when there is none, "'s "), first
// occurrence; the whole name without either; "This computer" (localised) when there is none.
QString shortName(const std::optional<std::string>& computerName);
// shortName() of the computer's name as first read in this process.
const QString& macName();

// A level as the desk shows it: "−∞" up to 0.004, "0.0" for a rounded 0, else a signed
// one-decimal dB text with U+2212 for minus, wrapped in U+2066…U+2069 when right to left.
QString db(double level, bool rightToLeft);
QString db(double level);  // in the interface's own direction
// The text accessibility speaks: "silent", "minus 6.0 decibels", "6.0 decibels".
QString spokenDb(double level);

}  // namespace ondrel::Desk
