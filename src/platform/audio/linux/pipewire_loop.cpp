#include "platform/audio/linux/pipewire_loop.h"

#include <pipewire/pipewire.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <random>
#include <string>

namespace ondrel {

struct PipeWireLoop::CoreEvents {
    PipeWireLoop* owner = nullptr;
    spa_hook hook{};
    pw_core_events events{};
};

namespace {

bool isSocket(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The streams' process callbacks run on the context's data thread, which gets real time only
// where the client's configuration loads the real-time module: before PipeWire 1.0 only its
// configuration for real-time clients does; later releases load it by default and may drop
// that configuration, whose absence fails the first attempt.
pw_context* newContext(pw_loop* loop, const std::string& clientName) {
    for (const char* config : {"client-rt.conf", static_cast<const char*>(nullptr)}) {
        pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, clientName.c_str(), nullptr);
        if (config) pw_properties_set(props, PW_KEY_CONFIG_NAME, config);
        if (pw_context* context = pw_context_new(loop, props, 0)) return context;
    }
    return nullptr;
}

}  // namespace

bool pipewireRemoteFor(const std::string& pulseAddress, std::string& remote) {
    if (pulseAddress.empty()) {
        remote.clear();
        return true;
    }
    // PipeWire's PulseAudio server listens on <runtime>/pulse/native, the server itself on
    // <runtime>/pipewire-0.
    const std::string prefix = "unix:";
    const std::string suffix = "/pulse/native";
    if (pulseAddress.rfind(prefix, 0) != 0 ||
        pulseAddress.size() <= prefix.size() + suffix.size() ||
        pulseAddress.compare(pulseAddress.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string runtime =
        pulseAddress.substr(prefix.size(), pulseAddress.size() - prefix.size() - suffix.size());
    remote = runtime + "/pipewire-0";
    return isSocket(remote);
}

std::unique_ptr<PipeWireLoop> PipeWireLoop::connect(const std::string& remote,
                                                    const std::string& clientName) {
    pw_init(nullptr, nullptr);
    std::unique_ptr<PipeWireLoop> self(new PipeWireLoop());
    // Unique on the server: the process id alone may repeat across containers.
    static std::atomic<unsigned> connections{0};
    self->group_ = "ondrel." + std::to_string(getpid()) + "." +
                   std::to_string(std::random_device{}()) + "." + std::to_string(++connections);
    self->loop_ = pw_thread_loop_new("ondrel-pipewire", nullptr);
    if (!self->loop_) return nullptr;
    self->context_ = newContext(pw_thread_loop_get_loop(self->loop_), clientName);
    if (!self->context_ || pw_thread_loop_start(self->loop_) != 0) return nullptr;
    PipeWireLock lock(*self);
    pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, clientName.c_str(), nullptr);
    if (!remote.empty()) pw_properties_set(props, PW_KEY_REMOTE_NAME, remote.c_str());
    self->core_ = pw_context_connect(self->context_, props, 0);
    if (!self->core_) return nullptr;
    self->events_ = std::make_unique<CoreEvents>();
    self->events_->owner = self.get();
    self->events_->events.version = PW_VERSION_CORE_EVENTS;
    self->events_->events.error = [](void* data, uint32_t id, int, int, const char*) {
        // An error on the core itself is the connection's end; a stream's own errors come to
        // the stream.
        auto* events = static_cast<CoreEvents*>(data);
        if (id == PW_ID_CORE) events->owner->broken_.store(true, std::memory_order_relaxed);
        events->owner->signal();
    };
    pw_core_add_listener(self->core_, &self->events_->hook, &self->events_->events,
                         self->events_.get());
    return self;
}

PipeWireLoop::~PipeWireLoop() {
    if (loop_) pw_thread_loop_stop(loop_);
    if (events_) spa_hook_remove(&events_->hook);
    if (core_) pw_core_disconnect(core_);
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
}

void PipeWireLoop::lock() {
    pw_thread_loop_lock(loop_);
}
void PipeWireLoop::unlock() {
    pw_thread_loop_unlock(loop_);
}
void PipeWireLoop::signal() {
    pw_thread_loop_signal(loop_, false);
}

bool PipeWireLoop::wait(double timeoutSec) {
    timespec deadline{};
    pw_thread_loop_get_time(loop_, &deadline, static_cast<int64_t>(timeoutSec * 1e9));
    return pw_thread_loop_timed_wait_full(loop_, &deadline) == 0;
}

}  // namespace ondrel
