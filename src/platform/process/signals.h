#pragma once
// The signals this program sends to its children or handles itself, by name, so that code
// above the platform layer needs no system header. Linux's numbers (checked where the system
// header is included).

namespace ondrel::process_signal {

inline constexpr int hangUp = 1;
inline constexpr int interrupt = 2;
inline constexpr int kill = 9;
inline constexpr int terminate = 15;

}  // namespace ondrel::process_signal
