#include "engine_eq_presets.h"

#include "core/settings/eq_settings.h"

namespace ondrel::testkit {

void setBell(MultiOutputEngine& engine, int slot, double frequencyHz, double gainDb, double q) {
    EQSettings eq = EQSettings::flat();
    eq.enabled = true;
    eq.bands[0] = EQBand{EQKind::peak, frequencyHz, gainDb, q};
    engine.setEQ(slot, eq);
}

void setFlat(MultiOutputEngine& engine, int slot) {
    engine.setEQ(slot, EQSettings::flat());
}

}  // namespace ondrel::testkit
