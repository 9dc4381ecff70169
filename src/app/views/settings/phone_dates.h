#pragma once
// The iPhone tab's detail line: when the phone was paired (a medium date) and whether it is
// connected now or when it last was (a relative time in wide units), in the interface's
// language through ICU. Pure; any thread.

#include <QString>

namespace ondrel::PhoneDates {

// `calendarSec`: seconds since 1970. `locale`: an ICU locale name such as "he_IL".
QString mediumDate(double calendarSec, const QString& locale);
// How long ago `thenSec` was at `nowSec`, named where the language has a name ("yesterday"),
// in the largest whole unit from seconds to years.
QString relative(double thenSec, double nowSec, const QString& locale);
// "Connected now, paired %@", or "Last connected %@, paired %@".
QString detail(double pairedSec, double seenSec, bool connected, double nowSec,
               const QString& locale);

}  // namespace ondrel::PhoneDates
