#pragma once
// The equaliser vocabulary shared by every output's equaliser, the master one, the presets, the
// stored records and the drawn curves: band kinds, one band, one six-band equaliser. Pure values
// and functions, any thread.
//
// User-facing texts (titles, details, labels) are English source strings; the views translate
// them with the English text as the key.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remotekit/room/json_values.h"

namespace ondrel {

// The case order is the ring engine's kind number (0 to 7).
enum class EQKind { off, peak, lowShelf, highShelf, lowPass, highPass, notch, bandPass };

const std::array<EQKind, 8>& allEQKinds();
const char* rawValue(EQKind kind);
std::optional<EQKind> eqKindFromRawValue(std::string_view raw);
const char* title(EQKind kind);
const char* detail(EQKind kind);
bool usesGain(EQKind kind);
bool usesQ(EQKind kind);
const char* frequencyLabel(EQKind kind);

struct ClosedRange {
    double lower;
    double upper;

    // A value outside the range takes the nearer bound; a value that is not a number takes the
    // lower bound.
    double clamp(double value) const;
};

struct EQBand {
    static constexpr ClosedRange gainRange{-24, 24};
    static constexpr ClosedRange frequencyRange{20, 20000};
    static constexpr ClosedRange qRange{0.1, 18};

    EQKind kind = EQKind::off;
    double frequency = 1000;  // Hz
    double gainDb = 0;
    double q = 0.707;

    bool operator==(const EQBand&) const = default;

    // Off, or a bell or shelf at exactly 0 dB.
    bool isIdentity() const;
    // This band's response at atHz, exactly as the engine's filter plays it.
    double magnitudeDb(double atHz, double sampleRate) const;

    Json toJson() const;  // throws JsonEncodeError for a number that is not finite
    // Lenient, key by key: a missing or unreadable member takes its default, then its limits.
    static EQBand fromJson(const Json& object);
};

class EQSettings {
  public:
    static constexpr int bandCount = 6;
    static constexpr ClosedRange preampRange{-24, 24};
    using Bands = std::array<EQBand, bandCount>;

    EQSettings() : EQSettings(flat()) {}
    EQSettings(bool enabled, double preampDb, const std::vector<EQBand>& bands)
        : enabled(enabled), preampDb(preampDb), bands(sized(bands)) {}
    EQSettings(bool enabled, double preampDb, const Bands& bands)
        : enabled(enabled), preampDb(preampDb), bands(bands) {}

    bool enabled = false;
    double preampDb = 0;
    Bands bands;

    bool operator==(const EQSettings&) const = default;

    static const Bands& flatBands();
    // Disabled, no preamp, the flat bands: an equaliser that has never been touched.
    static const EQSettings& flat();
    // Exactly six bands: the first six of a longer list; a shorter one completed with the flat
    // bands at the missing positions.
    static Bands sized(const std::vector<EQBand>& bands);

    // No preamp and every band an identity; `enabled` is not looked at.
    bool isFlat() const;
    double responseDb(double atHz, double sampleRate) const;
    // The preamp that keeps the bands' summed boost from clipping: 0, or minus the peak boost
    // over 20 Hz..20 kHz rounded to whole dB, never below -24.
    double suggestedPreampDb(double sampleRate) const;

    Json toJson() const;  // throws JsonEncodeError for a number that is not finite
    // Lenient, key by key; nullopt only when the value is not an object.
    static std::optional<EQSettings> fromJson(const Json& value);
};

}  // namespace ondrel
