#pragma once
// An AirPlay (RAOP) receiver as a sink of the PipeWire server that serves the sound: PipeWire's
// RAOP sink module loaded into a connection of this process's own, so the sink lives exactly as
// long as the RaopSink object (and this process). Audio played into the sink goes to the
// receiver; the sink's latency report carries the receiver's buffer.
//
// The module opens its connection to the receiver only once something plays into the sink, and
// does not notice when that connection breaks: link() looks for the module's RTSP connection
// among this process's own sockets (RaopSockets, read once for every sink), so the owner can
// tell a receiver that went away and make the sink again.
//
// Threads: any thread, one call at a time per object (the host's loop lock is taken inside).

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

class PipeWireLoop;

struct RaopSinkSetup {
    std::string host;  // dotted IPv4
    int port = 0;
    std::string transport = "udp";    // "udp" or "tcp"
    std::string encryption = "none";  // "none" or "RSA"
    std::string codec = "PCM";
    std::optional<std::string> password;
    std::string nodeName;     // the sink's name: its device UID
    std::string description;  // the sink's shown name
    std::string senderName;   // who plays, as the receiver may show it
    // How far ahead the receiver is asked to play. Longer than a receiver's own output buffer
    // (shairport-sync's 0.35 s by default), or it gives up sync. Modules before PipeWire 1.0
    // take no such argument and ask for 250 ms.
    int latencyMs = 500;
    // The PipeWire socket the module connects to when the context offers it no connection
    // (empty: the user's own server).
    std::string remote;
};

struct RaopSockets;

class RaopSink {
  public:
    // The state of the sink's RTSP connection to its receiver.
    enum class Connection { none, connecting, established };
    struct Link {
        Connection control = Connection::none;
        // The receiver took the stream: the audio socket the module opens after the session's
        // setup is there (connected UDP, or a second TCP connection).
        bool audio = false;
    };

    ~RaopSink();  // unloads the module: the sink goes away
    RaopSink(const RaopSink&) = delete;
    RaopSink& operator=(const RaopSink&) = delete;

    const RaopSinkSetup& setup() const { return setup_; }
    // The module ended by itself (its stream failed, or the server went away).
    bool ended() const;
    Link link(const RaopSockets& sockets) const;

  private:
    friend class RaopSinkHost;
    struct Module;
    RaopSink(std::shared_ptr<PipeWireLoop> loop, RaopSinkSetup setup);
    std::shared_ptr<PipeWireLoop> loop_;
    RaopSinkSetup setup_;
    std::unique_ptr<Module> module_;
};

// This process's own IPv4 sockets that have a peer, as the kernel lists them: one read of
// /proc serves every sink's link().
struct RaopSockets {
    struct Socket {
        bool udp = false;
        uint32_t remoteAddress = 0;  // network byte order
        uint16_t remotePort = 0;
        unsigned state = 0;  // the kernel's TCP state (UDP: 1 when connected)
    };
    std::vector<Socket> sockets;

    static RaopSockets read();
    // What these sockets say of a sink's connection to the receiver at host:port.
    RaopSink::Link linkTo(const std::string& host, int port) const;
    // The rows of /proc/net/tcp and /proc/net/udp texts whose socket inode is in `own`.
    static RaopSockets parse(std::string_view tcpTable, std::string_view udpTable,
                             const std::set<unsigned long>& own);
};

class RaopSinkHost {
  public:
    // A connection to the PipeWire server behind the PulseAudio server at `pulseAddress` (as
    // $PULSE_SERVER names it; empty: the user's own), when that server is PipeWire's and has the
    // RAOP module; else null.
    static std::unique_ptr<RaopSinkHost> connect(const std::string& pulseAddress,
                                                 const std::string& clientName);
    // The same test without connecting: the server's socket is there and the module installed.
    static bool looksAvailable(const std::string& pulseAddress);
    ~RaopSinkHost();  // every sink made here must be gone
    RaopSinkHost(const RaopSinkHost&) = delete;
    RaopSinkHost& operator=(const RaopSinkHost&) = delete;

    // Loads a sink for the receiver; null with `error` set when the module refused.
    std::unique_ptr<RaopSink> load(const RaopSinkSetup& setup, std::string& error);
    bool broken() const;

  private:
    RaopSinkHost(std::shared_ptr<PipeWireLoop> loop, std::string remote)
        : loop_(std::move(loop)), remote_(std::move(remote)) {}
    std::shared_ptr<PipeWireLoop> loop_;
    std::string remote_;
};

// The module's arguments for `setup`, as a PipeWire properties string (values quoted).
std::string raopModuleArguments(const RaopSinkSetup& setup);

}  // namespace ondrel
