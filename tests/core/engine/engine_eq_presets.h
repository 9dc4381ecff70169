#pragma once
// Equaliser settings for tests that also use the audio layer (the equaliser vocabulary cannot
// share a file with the platform headers).

#include "core/engine/multi_output_engine.h"

namespace ondrel::testkit {

// One bell on band 0, the other bands off, enabled, no preamp.
void setBell(MultiOutputEngine& engine, int slot, double frequencyHz, double gainDb, double q);
void setFlat(MultiOutputEngine& engine, int slot);

}  // namespace ondrel::testkit
