#include "core/settings/eq_settings.h"

#include <cmath>

#include "ring_engine/ring_engine.h"

namespace ondrel {

namespace {

struct KindInfo {
    EQKind kind;
    const char* raw;
    const char* title;
    const char* detail;
};

constexpr KindInfo kKinds[] = {
    {EQKind::off, "off", "Off", "This band does nothing"},
    {EQKind::peak, "peak", "Bell", "Lifts or cuts around one frequency"},
    {EQKind::lowShelf, "lowShelf", "Low shelf", "Lifts or cuts everything below the corner"},
    {EQKind::highShelf, "highShelf", "High shelf", "Lifts or cuts everything above the corner"},
    {EQKind::lowPass, "lowPass", "Low pass", "Keeps the bottom, drops the top"},
    {EQKind::highPass, "highPass", "High pass",
     "Keeps the top, drops the bottom \u2014 for a speaker with no woofer"},
    {EQKind::notch, "notch", "Notch", "Takes out one narrow frequency, for a hum or a whistle"},
    {EQKind::bandPass, "bandPass", "Band pass", "Keeps only what is around the frequency"},
};

const KindInfo& info(EQKind kind) {
    return kKinds[static_cast<int>(kind)];
}

// Reads a number member, or nullopt when it is missing or not a number.
std::optional<double> numberMember(const Json& object, const char* key) {
    const Json* member = presentMember(object, key);
    return member ? readDouble(*member) : std::nullopt;
}

}  // namespace

const std::array<EQKind, 8>& allEQKinds() {
    static const std::array<EQKind, 8> kinds = {
        EQKind::off,     EQKind::peak,     EQKind::lowShelf, EQKind::highShelf,
        EQKind::lowPass, EQKind::highPass, EQKind::notch,    EQKind::bandPass};
    return kinds;
}

const char* rawValue(EQKind kind) {
    return info(kind).raw;
}

std::optional<EQKind> eqKindFromRawValue(std::string_view raw) {
    for (const auto& k : kKinds) {
        if (raw == k.raw) return k.kind;
    }
    return std::nullopt;
}

const char* title(EQKind kind) {
    return info(kind).title;
}
const char* detail(EQKind kind) {
    return info(kind).detail;
}

bool usesGain(EQKind kind) {
    return kind == EQKind::peak || kind == EQKind::lowShelf || kind == EQKind::highShelf;
}

bool usesQ(EQKind kind) {
    return kind != EQKind::off;
}

const char* frequencyLabel(EQKind kind) {
    switch (kind) {
        case EQKind::lowShelf:
        case EQKind::highShelf:
        case EQKind::lowPass:
        case EQKind::highPass:
            return "Corner";
        default:
            return "Centre";
    }
}

double ClosedRange::clamp(double value) const {
    if (std::isnan(value)) return lower;
    if (value < lower) return lower;
    if (value > upper) return upper;
    return value;
}

bool EQBand::isIdentity() const {
    return kind == EQKind::off || (usesGain(kind) && gainDb == 0);
}

double EQBand::magnitudeDb(double atHz, double sampleRate) const {
    return re_eq_band_magnitude_db(static_cast<int32_t>(kind), sampleRate, frequency, gainDb, q,
                                   atHz);
}

Json EQBand::toJson() const {
    Json out = Json::object();
    out["kind"] = rawValue(kind);
    out["frequency"] = jsonNumber(frequency);
    out["gainDb"] = jsonNumber(gainDb);
    out["q"] = jsonNumber(q);
    return out;
}

EQBand EQBand::fromJson(const Json& object) {
    EQBand band;
    if (const Json* kind = presentMember(object, "kind")) {
        auto raw = readString(*kind);
        band.kind = raw ? eqKindFromRawValue(*raw).value_or(EQKind::off) : EQKind::off;
    }
    band.frequency = frequencyRange.clamp(numberMember(object, "frequency").value_or(1000));
    band.gainDb = gainRange.clamp(numberMember(object, "gainDb").value_or(0));
    band.q = qRange.clamp(numberMember(object, "q").value_or(0.707));
    return band;
}

const EQSettings::Bands& EQSettings::flatBands() {
    static const Bands bands = {
        EQBand{EQKind::lowShelf, 80, 0, 0.707}, EQBand{EQKind::peak, 220, 0, 1},
        EQBand{EQKind::peak, 650, 0, 1},        EQBand{EQKind::peak, 1800, 0, 1},
        EQBand{EQKind::peak, 5000, 0, 1},       EQBand{EQKind::highShelf, 10000, 0, 0.707},
    };
    return bands;
}

const EQSettings& EQSettings::flat() {
    static const EQSettings settings(false, 0, flatBands());
    return settings;
}

EQSettings::Bands EQSettings::sized(const std::vector<EQBand>& bands) {
    Bands out = flatBands();
    for (size_t i = 0; i < out.size() && i < bands.size(); ++i) out[i] = bands[i];
    return out;
}

bool EQSettings::isFlat() const {
    if (preampDb != 0) return false;
    for (const auto& band : bands) {
        if (!band.isIdentity()) return false;
    }
    return true;
}

double EQSettings::responseDb(double atHz, double sampleRate) const {
    if (!enabled) return 0;
    double sum = preampDb;
    for (const auto& band : bands) sum += band.magnitudeDb(atHz, sampleRate);
    return sum;
}

double EQSettings::suggestedPreampDb(double sampleRate) const {
    double peak = 0;
    for (int i = 0; i <= 120; ++i) {
        const double hz = 20.0 * std::pow(1000.0, i / 120.0);
        double sum = 0;
        for (const auto& band : bands) sum += band.magnitudeDb(hz, sampleRate);
        if (sum > peak) peak = sum;
    }
    if (peak <= 0.5) return 0;
    return std::max(-std::round(peak), -24.0);
}

Json EQSettings::toJson() const {
    Json out = Json::object();
    out["enabled"] = enabled;
    out["preampDb"] = jsonNumber(preampDb);
    Json list = Json::array();
    for (const auto& band : bands) list.push_back(band.toJson());
    out["bands"] = std::move(list);
    return out;
}

std::optional<EQSettings> EQSettings::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    EQSettings settings = flat();
    if (const Json* enabled = presentMember(value, "enabled")) {
        settings.enabled = readBool(*enabled).value_or(false);
    }
    settings.preampDb = preampRange.clamp(numberMember(value, "preampDb").value_or(0));

    const Json* bands = presentMember(value, "bands");
    bool usable = bands && bands->is_array();
    if (usable) {
        for (const auto& element : *bands) usable = usable && element.is_object();
    }
    if (usable) {
        std::vector<EQBand> read;
        for (const auto& element : *bands) read.push_back(EQBand::fromJson(element));
        settings.bands = sized(read);
    } else {
        settings.bands = flatBands();
    }
    return settings;
}

}  // namespace ondrel
