#pragma once
// What the view benchmarks share: one offscreen QApplication with the bundled fonts, and a
// reporter that fails the run when a benchmark breaks its budget.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace ondrel::bench {

using Run = benchmark::BenchmarkReporter::Run;

// The run's mean CPU time per iteration, in milliseconds (the machine's other work does not
// count against it).
double cpuMs(const Run& run);

// Says why `run` broke its budget, or nothing when it kept it. Repeated runs reach it only as
// their mean, never as their spread.
using Verdict = std::function<std::string(const Run& run)>;

// A verdict for benchmarks whose mean CPU time must stay at or under `budgetMs`.
Verdict cpuBudget(double budgetMs);

// Runs the benchmarks named on the command line offscreen, animations at their end when
// `animationsOff`; exits 1 when a run failed or broke its budget.
int runViewBenchmarks(int argc, char** argv, const Verdict& verdict, bool animationsOff = false);

}  // namespace ondrel::bench
