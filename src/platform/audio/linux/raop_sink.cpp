#include "platform/audio/linux/raop_sink.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <pipewire/impl.h>
#include <pipewire/pipewire.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/audio/linux/pipewire_loop.h"

namespace ondrel {

namespace {

constexpr const char* kModuleName = "libpipewire-module-raop-sink";

// A value as PipeWire's properties parser reads it back: quoted, with quotes and backslashes
// escaped, so a receiver's name or password cannot add properties of its own.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        // Control characters end a value in the parser; a name never needs them.
        out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
    return out + "\"";
}

// The inodes of this process's open sockets.
std::set<unsigned long> ownSocketInodes() {
    std::set<unsigned long> inodes;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return inodes;
    char link[64];
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(link, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
    }
    ::closedir(dir);
    return inodes;
}

std::filesystem::path moduleDirectory() {
    if (const char* dir = std::getenv("PIPEWIRE_MODULE_DIR"); dir && *dir) return dir;
#ifdef ONDREL_PIPEWIRE_MODULE_DIR
    return ONDREL_PIPEWIRE_MODULE_DIR;
#else
    return "/usr/lib/x86_64-linux-gnu/pipewire-0.3";
#endif
}

}  // namespace

std::string raopModuleArguments(const RaopSinkSetup& setup) {
    std::ostringstream args;
    args << "{ raop.hostname=" << quoted(setup.host) << " raop.port=" << setup.port
         << " raop.transport=" << quoted(setup.transport)
         << " raop.encryption.type=" << quoted(setup.encryption)
         << " raop.audio.codec=" << quoted(setup.codec) << " raop.latency.ms=" << setup.latencyMs;
    if (setup.password) args << " raop.password=" << quoted(*setup.password);
    if (!setup.remote.empty()) args << " remote.name=" << quoted(setup.remote);
    args << " node.name=" << quoted(setup.nodeName) << " node.description="
         << quoted(setup.description)
         // Newer modules name the sender to the receiver by this; older ones ignore it.
         << " raop.name=" << quoted(setup.senderName)
         << " stream.props={ application.name=" << quoted(setup.senderName)
         << " device.api=\"raop\" priority.session=1 priority.driver=1 } }";
    return args.str();
}

// ---- the loaded module ------------------------------------------------------------------------

struct RaopSink::Module {
    pw_impl_module* module = nullptr;
    spa_hook hook{};
    pw_impl_module_events events{};
    std::atomic<bool> ended{false};
};

RaopSink::RaopSink(std::shared_ptr<PipeWireLoop> loop, RaopSinkSetup setup)
    : loop_(std::move(loop)), setup_(std::move(setup)), module_(std::make_unique<Module>()) {}

RaopSink::~RaopSink() {
    if (!module_->module) return;
    PipeWireLock lock(*loop_);
    if (module_->ended.load()) return;
    spa_hook_remove(&module_->hook);
    pw_impl_module_destroy(module_->module);
}

bool RaopSink::ended() const {
    return module_->ended.load();
}

RaopSink::Link RaopSink::link(const RaopSockets& sockets) const {
    return sockets.linkTo(setup_.host, setup_.port);
}

// ---- this process's sockets -------------------------------------------------------------------

RaopSink::Link RaopSockets::linkTo(const std::string& host, int port) const {
    using Connection = RaopSink::Connection;
    RaopSink::Link link;
    in_addr wanted{};
    if (::inet_pton(AF_INET, host.c_str(), &wanted) != 1) return link;
    constexpr unsigned kEstablished = 0x01, kSynSent = 0x02;
    for (const Socket& socket : sockets) {
        if (socket.remoteAddress != wanted.s_addr) continue;
        const bool control = !socket.udp && socket.remotePort == port;
        if (control && socket.state == kEstablished) link.control = Connection::established;
        if (control && socket.state == kSynSent && link.control == Connection::none) {
            link.control = Connection::connecting;
        }
        if (!control && socket.state == kEstablished) link.audio = true;
    }
    return link;
}

RaopSockets RaopSockets::read() {
    const auto slurp = [](const char* path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::set<unsigned long> own = ownSocketInodes();
    if (own.empty()) return {};
    return parse(slurp("/proc/net/tcp"), slurp("/proc/net/udp"), own);
}

RaopSockets RaopSockets::parse(std::string_view tcpTable, std::string_view udpTable,
                               const std::set<unsigned long>& own) {
    RaopSockets found;
    for (const bool udp : {false, true}) {
        std::istringstream in(std::string(udp ? udpTable : tcpTable));
        std::string line;
        std::getline(in, line);  // the header
        while (std::getline(in, line)) {
            unsigned int slot = 0, localAddress = 0, localPort = 0, remoteAddress = 0,
                         remotePort = 0, state = 0;
            unsigned long inode = 0;
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
            if (std::sscanf(line.c_str(), " %u: %8X:%4X %8X:%4X %2X %*s %*s %*s %*s %*s %lu", &slot,
                            &localAddress, &localPort, &remoteAddress, &remotePort, &state,
                            &inode) != 7) {
                continue;
            }
            if (remoteAddress == 0 || !own.contains(inode)) continue;
            found.sockets.push_back({udp, remoteAddress, static_cast<uint16_t>(remotePort), state});
        }
    }
    return found;
}

// ---- the host ---------------------------------------------------------------------------------

bool RaopSinkHost::looksAvailable(const std::string& pulseAddress) {
    std::string remote;
    if (!pipewireRemoteFor(pulseAddress, remote)) return false;
    if (remote.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        std::error_code ignored;
        if (!std::filesystem::exists(std::string(runtime) + "/pipewire-0", ignored)) return false;
    }
    std::error_code ignored;
    return std::filesystem::exists(moduleDirectory() / (std::string(kModuleName) + ".so"), ignored);
}

std::unique_ptr<RaopSinkHost> RaopSinkHost::connect(const std::string& pulseAddress,
                                                    const std::string& clientName) {
    if (!looksAvailable(pulseAddress)) return nullptr;
    std::string remote;
    if (!pipewireRemoteFor(pulseAddress, remote)) return nullptr;
    std::shared_ptr<PipeWireLoop> loop = PipeWireLoop::connect(remote, clientName);
    if (!loop) return nullptr;
    return std::unique_ptr<RaopSinkHost>(new RaopSinkHost(std::move(loop), remote));
}

RaopSinkHost::~RaopSinkHost() = default;

bool RaopSinkHost::broken() const {
    return loop_->broken();
}

std::unique_ptr<RaopSink> RaopSinkHost::load(const RaopSinkSetup& setup, std::string& error) {
    if (loop_->broken()) {
        error = "the sound server went away";
        return nullptr;
    }
    RaopSinkSetup withRemote = setup;
    withRemote.remote = remote_;
    std::unique_ptr<RaopSink> sink(new RaopSink(loop_, withRemote));
    const std::string args = raopModuleArguments(withRemote);
    PipeWireLock lock(*loop_);
    pw_impl_module* module =
        pw_context_load_module(loop_->context(), kModuleName, args.c_str(), nullptr);
    if (!module) {
        error =
            std::string("the sound server's AirPlay module did not load: ") + std::strerror(errno);
        return nullptr;
    }
    RaopSink::Module& held = *sink->module_;
    held.module = module;
    held.events.version = PW_VERSION_IMPL_MODULE_EVENTS;
    held.events.destroy = [](void* data) {
        auto* self = static_cast<RaopSink::Module*>(data);
        spa_hook_remove(&self->hook);
        self->ended.store(true);
    };
    pw_impl_module_add_listener(module, &held.hook, &held.events, &held);
    return sink;
}

}  // namespace ondrel
