#include "core/settings/eq_preset.h"

namespace ondrel {

namespace {

// Shelves and passes default to Q 0.707, bells to 1.
EQBand shelf(EQKind kind, double hz, double gainDb = 0) {
    return {kind, hz, gainDb, 0.707};
}
EQBand bell(double hz, double gainDb, double q = 1) {
    return {EQKind::peak, hz, gainDb, q};
}

EQPreset suggested(const char* id, const char* name, const char* detail,
                   std::vector<EQBand> bands) {
    EQSettings settings(true, 0, bands);
    settings.preampDb = settings.suggestedPreampDb(48000);
    return EQPreset{id, name, detail, settings};
}

std::vector<EQPreset> makePresets() {
    using K = EQKind;
    return {
        EQPreset{"flat", "Flat", "Nothing at all", EQSettings(true, 0, EQSettings::flatBands())},
        suggested("bass", "More bass", "A lift under 90 Hz, and the mud above it taken out",
                  {shelf(K::lowShelf, 90, 6), bell(260, -2), bell(650, 0), bell(1800, 0),
                   bell(5000, 0), shelf(K::highShelf, 10000, 1)}),
        suggested("small", "Small speaker", "Cuts what a little speaker cannot play anyway",
                  {shelf(K::highPass, 90), bell(220, -3), bell(650, 0), bell(2500, 3, 0.9),
                   bell(5000, 0), shelf(K::highShelf, 9000, 2)}),
        suggested("voice", "Voice", "For speech: the rumble gone and the words forward",
                  {shelf(K::highPass, 100), bell(300, -3, 1.2), bell(900, 0), bell(2600, 4),
                   bell(6000, 1, 1.2), shelf(K::highShelf, 11000, -3)}),
        suggested("bright", "Bright", "Air at the top, for a speaker that sounds covered",
                  {shelf(K::lowShelf, 80, 0), bell(220, 0), bell(650, -1), bell(3000, 2),
                   bell(5000, 0), shelf(K::highShelf, 7000, 5)}),
        suggested("warm", "Warm", "Softer at the top, fuller underneath",
                  {shelf(K::lowShelf, 150, 3), bell(400, 1, 0.8), bell(1200, 0), bell(3500, -2),
                   bell(5000, 0), shelf(K::highShelf, 8000, -4)}),
        suggested("night", "Late night", "Both ends lifted, so quiet still sounds full",
                  {shelf(K::lowShelf, 110, 6), bell(300, -2), bell(1000, -2, 0.8), bell(2500, 1),
                   bell(5000, 0), shelf(K::highShelf, 9000, 5)}),
    };
}

}  // namespace

const std::vector<EQPreset>& EQPreset::all() {
    static const std::vector<EQPreset> presets = makePresets();
    return presets;
}

}  // namespace ondrel
