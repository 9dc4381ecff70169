#pragma once
// Starting this program again once it has ended (the settings card's Restart after a language
// change): a small shell left behind waits for the old process to go, then starts the program.
// Main thread.

#include <filesystem>
#include <string>

#include "platform/process/other_processes.h"

namespace ondrel {

// This program as it would be started again: the AppImage when $APPIMAGE names one, else this
// process's own executable. Empty when neither can be read.
std::filesystem::path relaunchTarget();

// Leaves /bin/sh behind, detached from this process, testing every 0.2 s whether process `pid`
// still exists and then exec'ing `program` (passed as the shell's $0, never read as script
// text). True when the shell started.
bool startAfterExit(ProcessId pid, const std::filesystem::path& program);

// Starts `program` with no arguments, detached: it belongs to nobody, outlives this process
// and its output goes nowhere. False, with the reason in `error`, when it is not an executable
// file or cannot be started.
bool startDetached(const std::filesystem::path& program, std::string* error = nullptr);

}  // namespace ondrel
