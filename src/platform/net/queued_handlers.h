#pragma once
// How the TCP connection, the TCP listener and the TLS connection hand their news to the owner:
// every handler runs on the owner's queue in the order it was posted, and none runs once the
// owner has gone (`silenced`), even one already queued. Internal to platform/net. The fields
// are guarded by `mutex`; the I/O thread and the owner's threads both post.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/dispatch.h"

namespace ondrel::net_detail {

template <class Self, class State>
struct QueuedHandlers : std::enable_shared_from_this<Self> {
    mutable std::mutex mutex;
    std::shared_ptr<Queue> queue;
    std::function<void(State state, const std::string& error)> stateHandler;
    State state = State::setup;
    bool silenced = false;  // the owner is gone: no handler runs any more

    // Runs `task` on the queue unless the owner has gone by then. Caller holds the mutex.
    void postLocked(std::function<void()> task) {
        if (!queue) return;
        queue->async([self = this->shared_from_this(), task = std::move(task)] {
            {
                std::lock_guard lock(self->mutex);
                if (self->silenced) return;
            }
            task();
        });
    }

    // Reports `next` unless it is the state already or the object was cancelled, after which
    // nothing more is news to the owner. Caller holds the mutex.
    void setStateLocked(State next, const std::string& error = {}) {
        if (state == next || state == State::cancelled) return;
        state = next;
        postLocked([self = this->shared_from_this(), next, error] {
            std::function<void(State, const std::string&)> handler;
            {
                std::lock_guard lock(self->mutex);
                handler = self->stateHandler;
            }
            if (handler) handler(next, error);
        });
    }

    // The owner is going: stops every further handler call, queued ones included.
    void silence() {
        std::lock_guard lock(mutex);
        silenced = true;
    }
};

// Waits for an I/O thread to end, or lets it go when the owner is released on that very thread
// (from one of its own handlers), which cannot wait for itself.
inline void joinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

}  // namespace ondrel::net_detail
