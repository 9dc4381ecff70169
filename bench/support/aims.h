#pragma once
// A benchmark's aim, said where scripts/bench gathers the aims for its summary: one line
//   "aim | <benchmark> | <figure> <unit> | <bound> <unit> | within" (or "over")
// on standard output for every figure checked. A smoke run (ONDREL_BENCH_SMOKE set: the tests
// run every benchmark once for a moment, in the test build) checks no aim: the figures of a
// sanitized build say nothing of the product's speed.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ondrel::bench {

inline bool smokeRun() {
    const char* text = std::getenv("ONDREL_BENCH_SMOKE");
    return text && *text && std::string(text) != "0";
}

// Says `value` against its upper bound; true when it is within (always in a smoke run).
inline bool sayAim(const std::string& benchmark, const std::string& figure, double value,
                   double bound, const char* unit) {
    if (smokeRun()) return true;
    const bool within = value <= bound;
    std::printf("aim | %s | %s %.3g %s | %.3g %s | %s\n", benchmark.c_str(), figure.c_str(), value,
                unit, bound, unit, within ? "within" : "over");
    std::fflush(stdout);
    return within;
}

}  // namespace ondrel::bench
