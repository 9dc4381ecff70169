#include "core/engine/engine_core.h"

#include <cstdlib>

#include "core/engine/engine_log.h"
#include "ring_engine/ring_engine.h"

namespace ondrel {

std::shared_ptr<MultiOutputEngine::Core> MultiOutputEngine::Core::make() {
    auto core = std::make_shared<Core>();
    core->eng = re_engine_create();
    if (!core->eng) {
        engineLog("the ring engine could not be allocated");
        std::abort();
    }
    core->input = std::make_unique<re_input_ctx>();
    core->input->eng = core->eng;
    for (int slot = 0; slot < MultiOutputEngine::maxOutputs; ++slot) {
        core->outputs[slot] = std::make_unique<re_output_ctx>();
        core->outputs[slot]->eng = core->eng;
        core->outputs[slot]->slot = slot;
    }
    return core;
}

MultiOutputEngine::Core::~Core() {
    if (eng) re_engine_destroy(eng);
}

}  // namespace ondrel
