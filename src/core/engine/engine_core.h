#pragma once
// The ring engine block and the callback records the engine hands to device callbacks. Held by
// the engine object and by every open still in flight, so that a device callback started for an
// engine that has since gone never reads freed memory. Created and released on the main thread;
// the callbacks read it on their IO threads.

#include <array>
#include <memory>

#include "core/engine/multi_output_engine.h"
#include "ring_engine/hal_glue.h"

namespace ondrel {

struct MultiOutputEngine::Core {
    re_engine* eng = nullptr;
    std::unique_ptr<re_input_ctx> input;
    std::array<std::unique_ptr<re_output_ctx>, MultiOutputEngine::maxOutputs> outputs;

    // A failed ring-engine allocation ends the process: the engine cannot run without it.
    static std::shared_ptr<Core> make();
    ~Core();
};

}  // namespace ondrel
