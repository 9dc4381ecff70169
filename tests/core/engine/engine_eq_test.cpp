// The engine hands each equaliser to the ring engine band by band. Kept apart from the tests
// that use the audio layer: the equaliser vocabulary and the platform headers cannot share a
// file.

#include <gtest/gtest.h>

#include "core/engine/multi_output_engine.h"
#include "core/settings/eq_settings.h"

namespace ondrel {
namespace {

std::vector<EQBand> sevenBands() {
    std::vector<EQBand> bands;
    for (int i = 0; i < 7; ++i) {
        bands.push_back({static_cast<EQKind>(1 + i % 7), 100.0 * (i + 1), -3.0 + i, 0.5 + i});
    }
    return bands;
}

void expectBands(const re_eq& eq, const EQSettings& settings) {
    for (int i = 0; i < 6; ++i) {
        const re_eq_param& band = eq.bands[i];
        const EQBand& want = settings.bands[static_cast<size_t>(i)];
        EXPECT_EQ(band.kind.load(), static_cast<uint32_t>(want.kind)) << i;
        EXPECT_EQ(band.frequency.load(), want.frequency) << i;
        EXPECT_EQ(band.gain_db.load(), want.gainDb) << i;
        EXPECT_EQ(band.q.load(), want.q) << i;
    }
}

TEST(EngineEqualiserTest, SixBandsReachTheRingEngineAndASeventhIsIgnored) {
    MultiOutputEngine engine;
    const EQSettings eq(true, -6.0, sevenBands());
    engine.setEQ(4, eq);
    const re_reader& reader = engine.ringEngine()->readers[4];
    EXPECT_EQ(reader.eq.enabled.load(), 1);
    EXPECT_NEAR(reader.eq.preamp.load(), 0.501187, 1e-5);
    expectBands(reader.eq, eq);
    EXPECT_EQ(engine.ringEngine()->readers[3].eq.enabled.load(), 0);  // other slots untouched

    const EQSettings master(true, 0.0, sevenBands());
    engine.setMasterEQ(master);
    for (int slot = 0; slot < MultiOutputEngine::maxOutputs; ++slot) {
        expectBands(engine.ringEngine()->readers[slot].master_eq, master);
    }
    engine.setEQ(20, EQSettings::flat());
    engine.setEQ(-1, EQSettings::flat());
    EXPECT_FALSE(engine.takeEQClip(4));
    EXPECT_FALSE(engine.takeMasterEQClip());
}

}  // namespace
}  // namespace ondrel
