#include "core/airplay/airplay_debug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ondrel {

namespace {

struct DebugState {
    std::mutex mutex;
    std::optional<bool> forced;
    std::function<void(std::string_view)> sink;
};

DebugState& debugState() {
    static DebugState state;
    return state;
}

bool fromEnvironment() {
    static const bool present = std::getenv("ONDREL_AIRPLAY_DEBUG") != nullptr;
    return present;
}

}  // namespace

bool airplayDebug() {
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    return state.forced.value_or(fromEnvironment());
}

void writeAirPlayDebug(std::string_view text) {
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    if (state.sink) {
        state.sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void setAirPlayDebugForTesting(std::optional<bool> enabled,
                               std::function<void(std::string_view)> sink) {
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    state.forced = enabled;
    state.sink = std::move(sink);
}

}  // namespace ondrel
