#pragma once
// The one way network outputs pull audio from the engine. The engine's owner makes the gate
// over the engine's pull, gives each sender a render of one slot through it, and closes it
// before the engine goes: a sender's stop may return before its pump thread has ended, and a
// render through a closed gate gives silence instead of touching a destroyed engine.
//
// Threads: renders come from any pump thread; close() from the owner's. A render holds the
// gate's lock while it pulls, so once close() returns no pull is in progress or will start.

#include <memory>
#include <mutex>

#include "core/netout/network_render.h"

namespace ondrel {

class EnginePullGate {
  public:
    explicit EnginePullGate(NetworkPull pull);

    // Fills `frames` stereo frames of `slot` at `into`; silence once the gate is closed.
    void render(int slot, float* into, uint32_t frames);
    void close();
    bool isOpen() const;

    // A render of `slot` through `gate`, for a sender's pump; it keeps the gate alive.
    static NetworkRender renderOf(std::shared_ptr<EnginePullGate> gate, int slot);

  private:
    mutable std::mutex lock_;
    NetworkPull pull_;  // empty once closed
};

}  // namespace ondrel
