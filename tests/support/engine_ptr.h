#pragma once
// The ring engine owned by a test: destroyed when the pointer goes.

#include <memory>

#include "ring_engine/ring_engine.h"

namespace ondrel::testkit {

struct EngineDeleter {
    void operator()(re_engine* engine) const { re_engine_destroy(engine); }
};
using EnginePtr = std::unique_ptr<re_engine, EngineDeleter>;

}  // namespace ondrel::testkit
