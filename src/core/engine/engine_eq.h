#pragma once
// Passes an equaliser's settings to the ring engine. Kept in its own file because the
// equaliser vocabulary and the platform layer's headers cannot share one translation unit
// (both declare an `ondrel::detail`).

#include <cstdint>

#include "ring_engine/ring_engine_types.h"

namespace ondrel {

class EQSettings;

// Enabled flag, preamp, then bands 0...5 (as many as the settings hold).
void pushSlotEQ(re_engine* eng, int32_t slot, const EQSettings& eq);
void pushMasterEQ(re_engine* eng, const EQSettings& eq);

}  // namespace ondrel
