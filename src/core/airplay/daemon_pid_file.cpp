#include "core/airplay/daemon_pid_file.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/files/file_read.h"
#include "platform/files/file_write.h"

namespace ondrel {

bool DaemonPidFile::write(ProcessId pid) const {
    return replaceFileAtomically(path_, std::to_string(pid) + "\n", 0600);
}

std::optional<ProcessId> DaemonPidFile::read() const {
    const FileContents file = readRegularFile(path_, {.maxBytes = 64});
    if (file.status != FileContents::Status::read) return std::nullopt;
    const std::string_view text = file.bytes;
    const std::string_view digits = text.substr(0, text.find('\n'));
    long value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || stop != digits.data() + digits.size() || value <= 1 ||
        value > 0x3FFFFFFF) {
        return std::nullopt;
    }
    return static_cast<ProcessId>(value);
}

void DaemonPidFile::remove() const {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace ondrel
