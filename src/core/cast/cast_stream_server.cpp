#include "core/cast/cast_stream_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/log/log.h"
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

constexpr int requestTimeoutMs = static_cast<int>(CastStreamServer::requestTimeoutSec * 1000);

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
    if (listener_) listener_->stop();
}

bool CastStreamServer::setAllowedPeer(const std::string& ipv4) {
    auto address = canonicalIPv4(ipv4);
    if (!address) return false;
    std::lock_guard guard(lock_);
    allowedPeer_ = std::move(address);
    return true;
}

void CastStreamServer::start(uint16_t preferredPort) {
    // Only the device's address is admitted, so the per-address share is the whole quota.
    SocketServer::Options options{.acceptThread = "CastStreamAccept",
                                  .serveThread = "CastStreamRequest",
                                  .maxOpen = maxRequestThreads,
                                  .maxPerPeer = maxRequestThreads,
                                  .backlog = listenBacklog,
                                  .acceptPollMs = acceptPollMs,
                                  .refusal =
                                      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: "
                                      "0\r\nConnection: close\r\n\r\n"};
    const std::optional<uint16_t> forced = portFromEnvironment("ONDREL_CAST_LISTEN_PORT");
    auto opened = forced ? SocketServer::open("", *forced, std::move(options))
                         : SocketServer::openPreferring("", preferredPort, portsTried, options);
    if (!opened.server) throw ServerError(opened.failure);
    {
        std::lock_guard guard(lock_);
        if (listener_) listener_->stop();
        listener_ = opened.server;
        port_ = listener_->port();
        running_ = true;
    }
    std::weak_ptr<CastStreamServer> weak = weak_from_this();
    const bool started = opened.server->start(
        [weak](const std::string& peer) {
            auto server = weak.lock();
            return server && server->admits(peer);
        },
        [weak](AcceptedSocket socket) {
            if (auto server = weak.lock()) server->serve(std::move(socket));
        });
    if (!started) {
        std::lock_guard guard(lock_);
        running_ = false;
        throw ServerError("socket: 11");  // EAGAIN: no thread for the listener
    }
}

bool CastStreamServer::admits(const std::string& peer) const {
    std::lock_guard guard(lock_);
    return running_ && allowedPeer_ && peer == *allowedPeer_;
}

std::optional<std::string> CastStreamServer::readRequest(AcceptedSocket& socket) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(requestTimeoutMs);
    std::string data;
    uint8_t buffer[requestReadBytes];
    while (data.size() < requestLimitBytes && data.find("\r\n\r\n") == std::string::npos) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) break;
        const auto got = socket.receive(buffer, static_cast<int>(left));
        if (got.status != AcceptedSocket::Status::data) break;  // closed, an error or the time-out
        data.append(reinterpret_cast<const char*>(buffer), got.bytes);
    }
    if (data.empty()) return std::nullopt;
    return decodeUtf8Lossy(data);
}

bool CastStreamServer::writeAll(AcceptedSocket& socket, const std::string& bytes) {
    // A peer that stops reading a reply must not hold this thread for ever.
    return socket.sendAll(bytes, requestTimeoutMs);
}

void CastStreamServer::serve(AcceptedSocket socket) {
    const std::optional<std::string> request = readRequest(socket);
    if (!request) return;
    const std::string line = request->substr(0, request->find_first_of("\r\n"));
    std::vector<std::string> pieces;
    for (size_t pos = 0; pos < line.size();) {
        const size_t space = line.find(' ', pos);
        const size_t end = space == std::string::npos ? line.size() : space;
        if (end > pos) pieces.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (pieces.size() < 2) return;
    const std::string& method = pieces[0];
    const std::string path = pieces[1].substr(0, pieces[1].find('?'));
    if (debug()) {
        const std::string head = request->substr(0, tracedRequestChars);
        traceLine("ONDREL_CAST_DEBUG", "[cast-http] " + head);
    }

    if (path == "/stream.wav") {
        if (!writeAll(socket, kStreamReply) || method == "HEAD" || !writeAll(socket, wavHeader())) {
            return;
        }
        AcceptedSocket old;
        {
            std::lock_guard guard(lock_);
            if (!running_) return;
            old = std::exchange(client_, std::move(socket));
            clientStart_.reset();
            backlog_.clear();
            ++clientsServed_;
        }
        old.close();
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
            writeAll(socket, kNotFound);
        } else {
            const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                                     (endsWithPng(*artwork) ? "image/png" : "image/jpeg") +
                                     "\r\nContent-Length: " + std::to_string(bytes->size()) +
                                     "\r\nConnection: close\r\n\r\n";
            if (writeAll(socket, head) && method != "HEAD") writeAll(socket, *bytes);
        }
        return;
    }
    writeAll(socket, kNotFound);
}

void CastStreamServer::dropClientLocked() {
    client_.close();
    clientStart_.reset();
    backlog_.clear();
}

void CastStreamServer::write(const uint8_t* bytes, size_t count) {
    std::lock_guard guard(lock_);
    writeLocked(bytes, count);
}

void CastStreamServer::writeFor(int client, const uint8_t* bytes, size_t count) {
    std::lock_guard guard(lock_);
    writeLocked(client == clientsServed_ ? bytes : nullptr, count);
}

void CastStreamServer::writeLocked(const uint8_t* bytes, size_t count) {
    if (!client_.isOpen()) return;
    if (!clientStart_) clientStart_ = monotonicNow();
    if (bytes) {
        backlog_.append(reinterpret_cast<const char*>(bytes), count);
    } else {
        backlog_.append(count, '\0');
    }
    if (const size_t drop = trimFor(backlog_.size()); drop > 0) {
        // Keep the most recent 2 seconds; the client's start moves with the audio it will
        // never get, so its media time still maps to the right moment.
        backlog_.erase(0, drop);
        if (clientStart_) *clientStart_ += static_cast<double>(drop) / bytesPerSecond;
        statDropped_ += static_cast<int64_t>(drop);
    }
    size_t written = 0;
    while (written < backlog_.size()) {
        const auto sent =
            client_.sendNow(std::span(reinterpret_cast<const uint8_t*>(backlog_.data()) + written,
                                      backlog_.size() - written));
        if (!sent) {
            dropClientLocked();  // the device's own status reveals the stall
            return;
        }
        if (*sent == 0) break;
        written += *sent;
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
    AcceptedSocket client;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        if (listener_) listener_->stop();
        client = std::move(client_);
        clientStart_.reset();
        backlog_.clear();
    }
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
