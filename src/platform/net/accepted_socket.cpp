#include "platform/net/accepted_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace ondrel {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `end`, for poll(); -1 without an end.
int msLeft(std::optional<Clock::time_point> end) {
    if (!end) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::optional<Clock::time_point> endAfter(int timeoutMs) {
    if (timeoutMs < 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

AcceptedSocket::AcceptedSocket(int fd, std::string peer, PeerQuota::Place place)
    : fd_(fd), peer_(std::move(peer)), place_(std::move(place)) {}

AcceptedSocket::~AcceptedSocket() {
    close();
}

AcceptedSocket::AcceptedSocket(AcceptedSocket&& other) noexcept
    : fd_(other.fd_), peer_(std::move(other.peer_)), place_(std::move(other.place_)) {
    other.fd_ = -1;
}

AcceptedSocket& AcceptedSocket::operator=(AcceptedSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        peer_ = std::move(other.peer_);
        place_ = std::move(other.place_);
        other.fd_ = -1;
    }
    return *this;
}

AcceptedSocket::Readiness AcceptedSocket::wait(bool wantWrite, int timeoutMs) {
    Readiness out;
    if (fd_ < 0) {
        out.failed = true;
        return out;
    }
    pollfd watch{fd_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    const int ready = ::poll(&watch, 1, timeoutMs);
    if (ready < 0) {
        out.failed = errno != EINTR;
        return out;
    }
    out.readable = (watch.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    out.writable = (watch.revents & POLLOUT) != 0;
    return out;
}

AcceptedSocket::Received AcceptedSocket::receiveNow(std::span<uint8_t> into) {
    if (fd_ < 0) return {Status::failed, 0};
    for (;;) {
        const ssize_t got = ::recv(fd_, into.data(), into.size(), MSG_DONTWAIT);
        if (got > 0) return {Status::data, static_cast<std::size_t>(got)};
        if (got == 0) return {Status::ended, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Status::timedOut, 0};
        return {Status::failed, 0};
    }
}

AcceptedSocket::Received AcceptedSocket::receive(std::span<uint8_t> into, int timeoutMs) {
    const auto end = endAfter(timeoutMs);
    for (;;) {
        const Received got = receiveNow(into);
        if (got.status != Status::timedOut) return got;
        const int left = msLeft(end);
        if (left == 0) return got;
        const Readiness ready = wait(false, left);
        if (ready.failed) return {Status::failed, 0};
        if (!ready.readable && msLeft(end) == 0) return {Status::timedOut, 0};
    }
}

std::optional<std::size_t> AcceptedSocket::sendNow(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return std::nullopt;
    if (bytes.empty()) return 0;
    for (;;) {
        const ssize_t wrote = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote >= 0) return static_cast<std::size_t>(wrote);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return std::nullopt;
    }
}

bool AcceptedSocket::sendAll(std::span<const uint8_t> bytes, int timeoutMs) {
    const auto end = endAfter(timeoutMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto wrote = sendNow(bytes.subspan(done));
        if (!wrote) return false;
        done += *wrote;
        if (done == bytes.size()) break;
        if (*wrote > 0) continue;
        const int left = msLeft(end);
        if (left == 0) return false;
        pollfd watch{fd_, POLLOUT, 0};
        if (::poll(&watch, 1, left) < 0 && errno != EINTR) return false;
    }
    return true;
}

bool AcceptedSocket::sendAll(std::string_view text, int timeoutMs) {
    return sendAll(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                   timeoutMs);
}

void AcceptedSocket::setNoDelay() {
    if (fd_ < 0) return;
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void AcceptedSocket::shutDownWrite() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void AcceptedSocket::shutDown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void AcceptedSocket::closeGracefully(int lingerMs) {
    if (fd_ < 0) return;
    shutDownWrite();
    const auto end = endAfter(lingerMs);
    uint8_t buffer[4096];
    std::size_t drained = 0;
    while (drained < 65'536) {
        const int left = msLeft(end);
        if (left == 0) break;
        const Received got = receive(buffer, left);
        if (got.status != Status::data) break;
        drained += got.bytes;
    }
    close();
}

void AcceptedSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    place_ = PeerQuota::Place();
}

}  // namespace ondrel
