#pragma once
// A native connection to the PipeWire server that serves the PulseAudio API this layer talks
// to: its own thread loop, context and core, for the IO procs' streams only (devices, defaults
// and volumes stay on the PulseAudio API). The streams' process callbacks run on the context's
// real-time data thread, the rest of their events on this loop's thread.
//
// Lock order: a thread holding the PulseAudio loop's lock may take this one, never the other
// way round (nothing on this loop's thread waits for the PulseAudio loop).

#include <atomic>
#include <memory>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;

namespace ondrel {

class PipeWireLoop {
  public:
    // Connects to the server at `remote` (a socket path; empty: the user's own server) under
    // `clientName`; null when no PipeWire server answers there.
    static std::unique_ptr<PipeWireLoop> connect(const std::string& remote,
                                                 const std::string& clientName);
    ~PipeWireLoop();  // the streams made on it must be gone
    PipeWireLoop(const PipeWireLoop&) = delete;
    PipeWireLoop& operator=(const PipeWireLoop&) = delete;

    pw_core* core() const { return core_; }
    // The context, for loading modules into this connection (under the lock).
    pw_context* context() const { return context_; }
    // The graph group every stream made on this connection joins: the server then runs them all
    // in one driver's cycle, and the data thread wakes about twice a cycle (the outputs
    // together, then the capture once its sink has played) rather than once for each sink's own
    // clock. The other sinks follow that driver, the server matching their rates to it.
    const std::string& group() const { return group_; }
    // The connection failed after it was made (the server went away): no new stream starts.
    bool broken() const { return broken_.load(std::memory_order_relaxed); }

    // The loop's lock, around every call into the library from another thread.
    void lock();
    void unlock();
    // With the lock held, outside the loop's thread: sleeps until signal() or `timeoutSec`;
    // false on the timeout.
    bool wait(double timeoutSec);
    void signal();  // from the loop's thread

  private:
    PipeWireLoop() = default;
    struct CoreEvents;

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    std::unique_ptr<CoreEvents> events_;
    std::string group_;
    std::atomic<bool> broken_{false};
};

// The PipeWire socket that serves the PulseAudio server at `pulseAddress` ("unix:" and a
// socket path, as $PULSE_SERVER names it; empty: the user's own server): the server's own
// socket beside the PulseAudio one's folder ("pipewire-0" in the runtime folder that holds
// "pulse/native"). False for an address no local PipeWire socket can stand for.
bool pipewireRemoteFor(const std::string& pulseAddress, std::string& remote);

// Holds a PipeWireLoop's lock for a scope.
class PipeWireLock {
  public:
    explicit PipeWireLock(PipeWireLoop& loop) : loop_(loop) { loop_.lock(); }
    ~PipeWireLock() { loop_.unlock(); }
    PipeWireLock(const PipeWireLock&) = delete;
    PipeWireLock& operator=(const PipeWireLock&) = delete;

  private:
    PipeWireLoop& loop_;
};

}  // namespace ondrel
