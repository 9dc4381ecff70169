#pragma once
// The small HTTP/1.1 server a Cast device's Default Media Receiver fetches from: an endless
// live WAV stream at "/stream.wav" (44.1 kHz, 16-bit, stereo) and the current track's artwork
// at "/art". One stream client at a time; the newest stream request replaces the previous one.
// Audio handed to write() never blocks the pump: it queues in a backlog capped at 2 seconds,
// the oldest audio dropped beyond it.
//
// The server faces the local network, so it serves only the device it was started for (the
// allowed peer; other addresses are closed at once), serves at most `maxRequestThreads`
// requests at a time (more are answered 503), and never opens a file a request names: "/art"
// is whatever file the owner set.
//
// Threads: one accept thread "CastStreamAccept", one "CastStreamRequest" thread per request,
// the owner's pump calling write(), the owner's queue for the rest. Must be owned by a
// std::shared_ptr.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/net/socket_server.h"

namespace ondrel {

class CastStreamServer : public std::enable_shared_from_this<CastStreamServer> {
  public:
    // The server's only error: "socket: N" or "bind/listen: N" with the system's errno.
    class ServerError : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
        // socket("bind/listen: 98"), the form the sender reports.
        std::string describe() const { return std::string("socket(\"") + what() + "\")"; }
    };

    static constexpr int listenBacklog = 8;
    static constexpr int acceptPollMs = 250;
    static constexpr double requestTimeoutSec = 5.0;
    static constexpr size_t requestReadBytes = 4096;
    static constexpr size_t requestLimitBytes = 16'384;
    static constexpr size_t backlogCapBytes = 352'800;  // 2 s at 176,400 bytes per second
    static constexpr double bytesPerSecond = 176'400.0;
    static constexpr size_t tracedRequestChars = 400;
    static constexpr int maxRequestThreads = 8;
    // The ports a firewall is told to open: each Cast row's server takes the first free one
    // from defaultPort on, and any port only when all of these are taken.
    static constexpr uint16_t defaultPort = 7767;
    static constexpr int portsTried = 8;
    // Artwork larger than this, or not a regular file, is not served.
    static constexpr uintmax_t maxArtworkBytes = 32u << 20;

    // The tracing switch: "ONDREL_CAST_DEBUG" present, whatever its value; read once.
    static bool debug();
    // The 44-byte header of an endless 44.1 kHz 16-bit stereo WAV stream.
    static std::string wavHeader();

    CastStreamServer();
    ~CastStreamServer();

    // The one address (dotted IPv4) that may fetch: the Cast device's. Until it is set no
    // request is served. False when the text is not an IPv4 address. Any time.
    bool setAllowedPeer(const std::string& ipv4);

    // Opens the listener on "ONDREL_CAST_LISTEN_PORT" (when valid), else on the first free
    // port of `preferredPort` and the next ones (portsTried in all), else on a system-chosen
    // port, and starts the accept thread. Throws ServerError. A stopped server may start again.
    void start(uint16_t preferredPort = defaultPort);
    // Stops serving and drops the stream client; the listener closes within 250 ms.
    void stop();

    uint16_t port() const;
    // "ONDREL_CAST_ADVERTISE_PORT" when it reads as 0...65,535 (read at every call), else
    // port().
    uint16_t advertisedPort() const;

    // Hands whole 4-byte frames of 16-bit little-endian stereo to the stream client. Never
    // blocks on the network and never fails. Called from the owner's pump thread.
    void write(const uint8_t* bytes, size_t count);
    // As write(), for audio timed for the `client`-th stream client (clientsServed() when the
    // device was found playing it in time): a client that came since gets as much silence
    // instead, as its device starts over and is timed afresh.
    void writeFor(int client, const uint8_t* bytes, size_t count);

    // Bytes to drop from the front of a backlog of this size: none up to the cap, else the
    // excess rounded down to whole frames plus one frame (at most all of it).
    static size_t trimFor(size_t backlogBytes);

    // Read by the owner.
    int clientsServed() const;
    size_t backlogBytes() const;
    // Monotonic seconds that byte 0 after the WAV header of the current client maps to.
    std::optional<double> clientStart() const;
    int64_t droppedBytes() const;
    // Set by the owner: the artwork file of the current track, or none.
    void setArtwork(std::optional<std::string> path);
    // Set once, right after start(); runs on the request's thread after a new stream client
    // has been attached.
    std::function<void()> onStreamClient;

  private:
    bool admits(const std::string& peer) const;
    void serve(AcceptedSocket socket);
    static std::optional<std::string> readRequest(AcceptedSocket& socket);
    static bool writeAll(AcceptedSocket& socket, const std::string& bytes);
    void dropClientLocked();
    // Queues `count` bytes (silence when `bytes` is null) and sends what the client takes.
    void writeLocked(const uint8_t* bytes, size_t count);

    mutable std::mutex lock_;
    bool running_ = false;
    uint64_t run_ = 0;  // each start() begins a new run; an older accept thread ends
    std::shared_ptr<SocketServer> listener_;
    AcceptedSocket client_;
    std::optional<double> clientStart_;
    std::string backlog_;
    int clientsServed_ = 0;
    int64_t statSent_ = 0;
    int64_t statDropped_ = 0;
    int64_t statStalls_ = 0;
    double statAt_ = 0;
    std::optional<std::string> artwork_;
    uint16_t port_ = 0;
    std::optional<std::string> allowedPeer_;  // dotted IPv4
};

}  // namespace ondrel
