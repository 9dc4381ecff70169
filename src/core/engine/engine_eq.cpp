#include "core/engine/engine_eq.h"

#include "core/settings/eq_settings.h"
#include "ring_engine/ring_engine.h"

namespace ondrel {

namespace {

constexpr int kEngineBands = 6;

int bandsToSet(const EQSettings& eq) {
    return static_cast<int>(eq.bands.size()) < kEngineBands ? static_cast<int>(eq.bands.size())
                                                            : kEngineBands;
}

}  // namespace

void pushSlotEQ(re_engine* eng, int32_t slot, const EQSettings& eq) {
    re_engine_set_eq_enabled(eng, slot, eq.enabled);
    re_engine_set_eq_preamp_db(eng, slot, eq.preampDb);
    for (int band = 0; band < bandsToSet(eq); ++band) {
        const EQBand& b = eq.bands[static_cast<size_t>(band)];
        re_engine_set_eq_band(eng, slot, band, static_cast<int32_t>(b.kind), b.frequency, b.gainDb,
                              b.q);
    }
}

void pushMasterEQ(re_engine* eng, const EQSettings& eq) {
    re_engine_set_master_eq_enabled(eng, eq.enabled);
    re_engine_set_master_eq_preamp_db(eng, eq.preampDb);
    for (int band = 0; band < bandsToSet(eq); ++band) {
        const EQBand& b = eq.bands[static_cast<size_t>(band)];
        re_engine_set_master_eq_band(eng, band, static_cast<int32_t>(b.kind), b.frequency, b.gainDb,
                                     b.q);
    }
}

}  // namespace ondrel
