#pragma once
// Processes this one did not start (or no longer holds), known only by their id: checking what
// one runs before signalling it, and ending it. Any thread.

#include <filesystem>
#include <string_view>
#include <vector>

namespace ondrel {

// A process id (pid_t on Linux).
using ProcessId = int;

ProcessId currentProcessId();

// Whether process `pid` runs `program` with `firstArgument` first: its executable is that file
// and its first two arguments are the file's path and `firstArgument`. Never this process.
bool runsProgram(ProcessId pid, const std::filesystem::path& program,
                 std::string_view firstArgument);

// The processes of this user, other than this one, whose environment sets `name` to exactly
// `value`.
std::vector<ProcessId> processesWithEnvironment(std::string_view name, std::string_view value);

// Sends SIGTERM and waits up to `seconds` (in 50 ms steps) for the process to go; a process
// that has ended but is not yet reaped counts as gone. True when it went. No stronger signal.
bool terminateAndWait(ProcessId pid, double seconds);

}  // namespace ondrel
