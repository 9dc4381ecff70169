#pragma once
// The computer's name as the user knows it: the pretty host name that the system's
// host-name settings keep (PRETTY_HOSTNAME in /etc/machine-info), else the host name.
// Tests fix it to a known value. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

// Absent when the system gives no name at all. Read afresh on every call.
std::optional<std::string> computerName();

// Fixes what computerName() answers (an absent name included) until unfixComputerName().
void fixComputerName(std::optional<std::string> name);
void unfixComputerName();

// PRETTY_HOSTNAME from the text of a machine-info file (shell-style KEY=value lines, values
// optionally quoted); absent when it is missing or blank.
std::optional<std::string> prettyHostnameFromMachineInfo(std::string_view text);

}  // namespace ondrel
