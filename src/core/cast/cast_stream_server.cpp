#include "core/cast/cast_stream_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/net/listening_socket.h"
#include "platform/text/utf8.h"

namespace ondrel {
namespace {

constexpr const char* kStreamReply =
    "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n";
constexpr const char* kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

void putLE(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void setTimeout(int fd, int option, double seconds) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool endsWithPng(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".png";
}

// The artwork's bytes, or none when it is not a readable regular file of a sane size.
std::optional<std::string> readArtwork(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > CastStreamServer::maxArtworkBytes) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

bool CastStreamServer::debug() {
    static const bool on = std::getenv("ONDREL_CAST_DEBUG") != nullptr;
    return on;
}

std::string CastStreamServer::wavHeader() {
    std::string header = "RIFF";
    putLE(header, 0xFFFFFFFFu, 4);  // no real size: the stream has no end
    header += "WAVEfmt ";
    putLE(header, 16, 4);
    putLE(header, 1, 2);  // PCM
    putLE(header, 2, 2);
    putLE(header, 44'100, 4);
    putLE(header, 176'400, 4);
    putLE(header, 4, 2);
    putLE(header, 16, 2);
    header += "data";
    putLE(header, 0xFFFFFFFFu, 4);
    return header;
}

CastStreamServer::CastStreamServer() = default;

CastStreamServer::~CastStreamServer() {
    // Request threads hold the server while they serve and the accept thread finds it gone,
    // so only the stream client's socket is left to close.
    std::lock_guard guard(lock_);
    running_ = false;
    if (clientFD_ >= 0) ::close(clientFD_);
}

bool CastStreamServer::setAllowedPeer(const std::string& ipv4) {
    in_addr address{};
    if (inet_pton(AF_INET, ipv4.c_str(), &address) != 1) return false;
    std::lock_guard guard(lock_);
    allowedPeer_ = address.s_addr;
    return true;
}

void CastStreamServer::start() {
    const ListeningSocket listener = openListeningSocket(
        htonl(INADDR_ANY), portFromEnvironment("ONDREL_CAST_LISTEN_PORT").value_or(0),
        listenBacklog);
    if (listener.fd < 0) throw ServerError(listener.failure);
    uint64_t run = 0;
    {
        std::lock_guard guard(lock_);
        port_ = listener.port;
        running_ = true;
        run = ++run_;
    }
    const bool started = startAcceptThread(
        "CastStreamAccept", weak_from_this(), listener.fd, acceptPollMs,
        [run](CastStreamServer& server) {
            std::lock_guard guard(server.lock_);
            return server.running_ && server.run_ == run;
        },
        [](CastStreamServer& server, int fd, const sockaddr_in& peer) { server.admit(fd, peer); });
    if (!started) {
        ::close(listener.fd);
        std::lock_guard guard(lock_);
        running_ = false;
        throw ServerError("socket: " + std::to_string(EAGAIN));
    }
}

void CastStreamServer::admit(int fd, const sockaddr_in& peer) {
    {
        std::lock_guard guard(lock_);
        const bool allowed =
            peer.sin_family == AF_INET && allowedPeer_ && peer.sin_addr.s_addr == *allowedPeer_;
        if (!allowed || activeRequests_ >= maxRequestThreads) {
            ::close(fd);
            return;
        }
        ++activeRequests_;
    }
    // Linux has no per-socket no-SIGPIPE option; every write here passes MSG_NOSIGNAL.
    const bool started = startServingThread("CastStreamRequest", weak_from_this(), fd,
                                            [](CastStreamServer& server, int client) {
                                                server.serve(client);
                                                std::lock_guard guard(server.lock_);
                                                --server.activeRequests_;
                                            });
    if (!started) {
        std::lock_guard guard(lock_);
        --activeRequests_;
    }
}

std::optional<std::string> CastStreamServer::readRequest(int fd) {
    std::string data;
    char buffer[requestReadBytes];
    while (data.size() < requestLimitBytes && data.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;  // closed, an error or the receive time-out
        data.append(buffer, static_cast<size_t>(got));
    }
    if (data.empty()) return std::nullopt;
    return decodeUtf8Lossy(data);
}

bool CastStreamServer::writeAll(int fd, const std::string& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        offset += static_cast<size_t>(sent);
    }
    return true;
}

void CastStreamServer::serve(int fd) {
    setTimeout(fd, SO_RCVTIMEO, requestTimeoutSec);
    // A peer that stops reading a reply must not hold this thread for ever.
    setTimeout(fd, SO_SNDTIMEO, requestTimeoutSec);
    const std::optional<std::string> request = readRequest(fd);
    if (!request) {
        ::close(fd);
        return;
    }
    const std::string line = request->substr(0, request->find_first_of("\r\n"));
    std::vector<std::string> pieces;
    for (size_t pos = 0; pos < line.size();) {
        const size_t space = line.find(' ', pos);
        const size_t end = space == std::string::npos ? line.size() : space;
        if (end > pos) pieces.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (pieces.size() < 2) {
        ::close(fd);
        return;
    }
    const std::string& method = pieces[0];
    const std::string path = pieces[1].substr(0, pieces[1].find('?'));
    if (debug()) {
        const std::string head = request->substr(0, tracedRequestChars);
        traceLine("ONDREL_CAST_DEBUG", "[cast-http] " + head);
    }

    if (path == "/stream.wav") {
        if (!writeAll(fd, kStreamReply) || method == "HEAD" || !writeAll(fd, wavHeader())) {
            ::close(fd);
            return;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int old = -1;
        {
            std::lock_guard guard(lock_);
            if (!running_) {
                ::close(fd);
                return;
            }
            old = clientFD_;
            clientFD_ = fd;
            clientStart_.reset();
            backlog_.clear();
            ++clientsServed_;
        }
        if (old >= 0) ::close(old);
        if (onStreamClient) onStreamClient();
        return;
    }
    if (path == "/art") {
        std::optional<std::string> artwork;
        {
            std::lock_guard guard(lock_);
            artwork = artwork_;
        }
        const std::optional<std::string> bytes =
            artwork ? readArtwork(*artwork) : std::optional<std::string>();
        if (!bytes) {
            writeAll(fd, kNotFound);
        } else {
            const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                                     (endsWithPng(*artwork) ? "image/png" : "image/jpeg") +
                                     "\r\nContent-Length: " + std::to_string(bytes->size()) +
                                     "\r\nConnection: close\r\n\r\n";
            if (writeAll(fd, head) && method != "HEAD") writeAll(fd, *bytes);
        }
        ::close(fd);
        return;
    }
    writeAll(fd, kNotFound);
    ::close(fd);
}

void CastStreamServer::dropClientLocked() {
    if (clientFD_ >= 0) ::close(clientFD_);
    clientFD_ = -1;
    clientStart_.reset();
    backlog_.clear();
}

void CastStreamServer::write(const uint8_t* bytes, size_t count) {
    std::lock_guard guard(lock_);
    if (clientFD_ < 0) return;
    if (!clientStart_) clientStart_ = monotonicNow();
    backlog_.append(reinterpret_cast<const char*>(bytes), count);
    if (const size_t drop = trimFor(backlog_.size()); drop > 0) {
        // Keep the most recent 2 seconds; the client's start moves with the audio it will
        // never get, so its media time still maps to the right moment.
        backlog_.erase(0, drop);
        if (clientStart_) *clientStart_ += static_cast<double>(drop) / bytesPerSecond;
        statDropped_ += static_cast<int64_t>(drop);
    }
    size_t written = 0;
    while (written < backlog_.size()) {
        const ssize_t sent = ::send(clientFD_, backlog_.data() + written, backlog_.size() - written,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            written += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        dropClientLocked();  // the device's own status reveals the stall
        return;
    }
    backlog_.erase(0, written);
    if (!debug()) return;
    statSent_ += static_cast<int64_t>(written);
    if (!backlog_.empty()) ++statStalls_;
    const double now = monotonicNow();
    if (now - statAt_ >= 1.0) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "[cast-http] %.3f sent=%lld backlog=%zu dropped=%lld stalledWrites=%lld", now,
                      static_cast<long long>(statSent_), backlog_.size(),
                      static_cast<long long>(statDropped_), static_cast<long long>(statStalls_));
        traceLine("ONDREL_CAST_DEBUG", line);
        statSent_ = 0;
        statStalls_ = 0;
        statAt_ = now;
    }
}

size_t CastStreamServer::trimFor(size_t backlogBytes) {
    if (backlogBytes <= backlogCapBytes) return 0;
    const size_t excess = backlogBytes - backlogCapBytes;
    return std::min(excess - excess % 4 + 4, backlogBytes);
}

void CastStreamServer::stop() {
    int fd = -1;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        fd = clientFD_;
        clientFD_ = -1;
        clientStart_.reset();
        backlog_.clear();
    }
    if (fd >= 0) ::close(fd);
}

uint16_t CastStreamServer::port() const {
    std::lock_guard guard(lock_);
    return port_;
}

uint16_t CastStreamServer::advertisedPort() const {
    return portFromEnvironment("ONDREL_CAST_ADVERTISE_PORT").value_or(port());
}

int CastStreamServer::clientsServed() const {
    std::lock_guard guard(lock_);
    return clientsServed_;
}

std::optional<double> CastStreamServer::clientStart() const {
    std::lock_guard guard(lock_);
    return clientStart_;
}

size_t CastStreamServer::backlogBytes() const {
    std::lock_guard guard(lock_);
    return backlog_.size();
}

int64_t CastStreamServer::droppedBytes() const {
    std::lock_guard guard(lock_);
    return statDropped_;
}

void CastStreamServer::setArtwork(std::optional<std::string> path) {
    std::lock_guard guard(lock_);
    artwork_ = std::move(path);
}

}  // namespace ondrel
