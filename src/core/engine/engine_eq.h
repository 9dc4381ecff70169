#pragma once
// Passes an equaliser's settings to the ring engine.

#include <cstdint>

#include "ring_engine/ring_engine_types.h"

namespace ondrel {

class EQSettings;

// Enabled flag, preamp, then bands 0...5 (as many as the settings hold).
void pushSlotEQ(re_engine* eng, int32_t slot, const EQSettings& eq);
void pushMasterEQ(re_engine* eng, const EQSettings& eq);

}  // namespace ondrel
