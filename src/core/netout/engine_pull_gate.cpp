#include "core/netout/engine_pull_gate.h"

#include <algorithm>

namespace ondrel {

EnginePullGate::EnginePullGate(NetworkPull pull) : pull_(std::move(pull)) {}

void EnginePullGate::render(int slot, float* into, uint32_t frames) {
    std::lock_guard guard(lock_);
    if (pull_) {
        pull_(slot, into, frames);
    } else if (into) {
        std::fill(into, into + 2 * static_cast<size_t>(frames), 0.0f);
    }
}

void EnginePullGate::close() {
    NetworkPull released;
    {
        std::lock_guard guard(lock_);
        released = std::move(pull_);
        pull_ = nullptr;
    }
}

bool EnginePullGate::isOpen() const {
    std::lock_guard guard(lock_);
    return static_cast<bool>(pull_);
}

NetworkRender EnginePullGate::renderOf(std::shared_ptr<EnginePullGate> gate, int slot) {
    return [gate = std::move(gate), slot](float* into, uint32_t frames) {
        gate->render(slot, into, frames);
    };
}

}  // namespace ondrel
