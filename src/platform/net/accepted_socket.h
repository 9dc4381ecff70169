#pragma once
// One connected TCP socket that a server accepted, owned by value: destroying it closes the
// socket and gives back its place in the server's quota. Writes never raise SIGPIPE. Waits
// take a time limit in milliseconds (negative: no limit).
//
// Threads: one thread uses the socket; shutDown() may come from any other thread while it
// does (to end a wait), as long as the socket is not being destroyed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/net/peer_quota.h"

namespace ondrel {

class AcceptedSocket {
  public:
    enum class Status { data, ended, timedOut, failed };
    struct Received {
        Status status = Status::failed;
        std::size_t bytes = 0;  // with `data` only
    };
    struct Readiness {
        bool readable = false;  // bytes, the peer's end or an error wait to be read
        bool writable = false;
        bool failed = false;  // the wait itself failed
    };

    AcceptedSocket() = default;
    // Takes a connected stream socket; `peer` is its peer's address text.
    AcceptedSocket(int fd, std::string peer, PeerQuota::Place place = {});
    ~AcceptedSocket();
    AcceptedSocket(AcceptedSocket&& other) noexcept;
    AcceptedSocket& operator=(AcceptedSocket&& other) noexcept;
    AcceptedSocket(const AcceptedSocket&) = delete;
    AcceptedSocket& operator=(const AcceptedSocket&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The peer's address: dotted IPv4, or IPv6 text; empty when unknown.
    const std::string& peer() const { return peer_; }

    // Waits up to `timeoutMs` for bytes and reads at most `into.size()` of them.
    Received receive(std::span<uint8_t> into, int timeoutMs);
    // Reads what is there without waiting (`timedOut` when nothing is).
    Received receiveNow(std::span<uint8_t> into);
    // Waits until the socket is readable or, with `wantWrite`, writable.
    Readiness wait(bool wantWrite, int timeoutMs);
    // Writes every byte, waiting up to `timeoutMs` in all for room; false when the socket
    // failed or the time ran out.
    bool sendAll(std::span<const uint8_t> bytes, int timeoutMs);
    bool sendAll(std::string_view text, int timeoutMs);
    // Writes what the socket takes at once: the byte count (0 when it is full), or none when
    // the socket failed.
    std::optional<std::size_t> sendNow(std::span<const uint8_t> bytes);

    // The socket no longer counts towards its address's share of the server (it still counts
    // in the total): for a long-lived connection that another limit bounds.
    void leaveAddressShare() { place_.leaveAddressShare(); }

    // Small writes go out at once.
    void setNoDelay();
    // No more writes: the peer reads the end after what was written.
    void shutDownWrite();
    // Ends both directions; a wait on another thread returns.
    void shutDown();
    // Sends the end after what was written, then reads off what the peer still sends until it
    // closes, at most `lingerMs` and 64 KiB, so that closing does not reset the connection
    // and destroy the last bytes on their way. Then closes.
    void closeGracefully(int lingerMs);
    void close();

  private:
    int fd_ = -1;
    std::string peer_;
    PeerQuota::Place place_;
};

}  // namespace ondrel
