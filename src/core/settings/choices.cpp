// The small persisted enumerations: appearance, visualiser style and playback mode.
#include "core/settings/appearance.h"
#include "core/settings/playback_mode.h"
#include "core/settings/visualiser_style.h"

namespace ondrel {

namespace {

struct AppearanceInfo {
    const char* raw;
    const char* title;
};
constexpr AppearanceInfo kAppearances[] = {
    {"Auto", "Follow the system appearance"},
    {"Light", "Bone \u2014 the light appearance"},
    {"Dark", "Onyx \u2014 the dark appearance"},
};

struct StyleInfo {
    const char* raw;
    const char* title;
};
constexpr StyleInfo kStyles[] = {
    {"Sheets", "Each output's trace, pushed back by its delay"},
    {"Spectrum", "Frequency bars, low on the left, with peak caps"},
    {"Radial", "The spectrum wrapped round a ring that beats with the bass"},
    {"Scope", "The waveform itself, as an oscilloscope draws it"},
    {"Spectrogram", "Frequency over time, as a scrolling heat map"},
    {"Particles", "Sparks thrown up by the beat, coloured by pitch"},
    {"Dolphins",
     "Dolphins swimming in depth on a dot matrix, as a Pioneer head unit drew them, faster on "
     "the beat"},
};

constexpr const char* kModes[] = {"Together", "Instant"};

}  // namespace

const std::array<Appearance, 3>& allAppearances() {
    static const std::array<Appearance, 3> all = {Appearance::autoMode, Appearance::light,
                                                  Appearance::dark};
    return all;
}

const char* rawValue(Appearance appearance) {
    return kAppearances[static_cast<int>(appearance)].raw;
}

std::optional<Appearance> appearanceFromRawValue(std::string_view raw) {
    for (Appearance a : allAppearances()) {
        if (raw == rawValue(a)) return a;
    }
    return std::nullopt;
}

const char* displayName(Appearance appearance) {
    return rawValue(appearance);
}

const char* title(Appearance appearance) {
    return kAppearances[static_cast<int>(appearance)].title;
}

const std::array<VisualiserStyle, 7>& allVisualiserStyles() {
    static const std::array<VisualiserStyle, 7> all = {
        VisualiserStyle::sheets,  VisualiserStyle::spectrum,    VisualiserStyle::radial,
        VisualiserStyle::scope,   VisualiserStyle::spectrogram, VisualiserStyle::particles,
        VisualiserStyle::dolphins};
    return all;
}

const char* rawValue(VisualiserStyle style) {
    return kStyles[static_cast<int>(style)].raw;
}

std::optional<VisualiserStyle> visualiserStyleFromRawValue(std::string_view raw) {
    for (VisualiserStyle s : allVisualiserStyles()) {
        if (raw == rawValue(s)) return s;
    }
    return std::nullopt;
}

const char* displayName(VisualiserStyle style) {
    return rawValue(style);
}

const char* title(VisualiserStyle style) {
    return kStyles[static_cast<int>(style)].title;
}

const std::array<PlaybackMode, 2>& allPlaybackModes() {
    static const std::array<PlaybackMode, 2> all = {PlaybackMode::together, PlaybackMode::instant};
    return all;
}

const char* rawValue(PlaybackMode mode) {
    return kModes[static_cast<int>(mode)];
}

std::optional<PlaybackMode> playbackModeFromRawValue(std::string_view raw) {
    for (PlaybackMode m : allPlaybackModes()) {
        if (raw == rawValue(m)) return m;
    }
    return std::nullopt;
}

const char* displayName(PlaybackMode mode) {
    return rawValue(mode);
}

}  // namespace ondrel
