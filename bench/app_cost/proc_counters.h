#pragma once
// What the kernel counts for a process, read from /proc: the CPU time and the context switches
// of all its threads (threads that ended before a reading are missed, so read a process whose
// threads live through the stretch), and one thread's switches by its name.

#include <sys/types.h>

#include <string>
#include <vector>

namespace ondrel::bench {

struct ProcessCounters {
    // Run time of every thread (schedstat, ns precision), and of the children it has waited
    // for (clock ticks).
    double cpuSec = 0;
    double switches = 0;  // voluntary and involuntary context switches of every thread
};

ProcessCounters readCounters(pid_t pid);
// The sum over several processes (a server made of several).
ProcessCounters readCounters(const std::vector<pid_t>& pids);
// The process and every process it started that still runs (helpers it keeps, such as a
// media-player watcher): their cost is its cost.
std::vector<pid_t> withDescendants(pid_t pid);
// Context switches of the threads of `pid` whose name begins with `prefix`; 0 when none.
double threadSwitches(pid_t pid, const std::string& prefix);
// Each thread's name and context switches so far, for a breakdown of wake-ups.
struct ThreadCount {
    std::string name;
    double switches = 0;
};
std::vector<ThreadCount> threadSwitchList(const std::vector<pid_t>& pids);

}  // namespace ondrel::bench
