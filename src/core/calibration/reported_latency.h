#pragma once
// When a device's reported latency is worth taking over as a row's measured latency.
// Pure; any thread.

#include <optional>

namespace ondrel::ReportedLatency {

// A report below this is treated as no latency at all, ms.
inline constexpr double worthCorrectingMs = 2.0;

// The measured latency to give a row from its device's report, or none to leave the row
// as it is. A report that is not a finite number counts as no report.
std::optional<double> seeded(std::optional<double> reportedMs, double currentMs,
                             bool currentIsReported, bool measuredByPerson, double userDelayMs);

}  // namespace ondrel::ReportedLatency
