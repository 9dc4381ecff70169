#pragma once
// Whether a daemon listens on a Unix socket yet. Its file appears when the daemon binds it, a
// moment before the daemon listens, and a client that connects in between is refused: tests
// wait for this, not for the file.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace ondrel::testkit {

inline bool acceptsConnections(const std::filesystem::path& socketPath) {
    sockaddr_un address{};
    const std::string path = socketPath.string();
    if (path.size() >= sizeof address.sun_path) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool accepted =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

}  // namespace ondrel::testkit
