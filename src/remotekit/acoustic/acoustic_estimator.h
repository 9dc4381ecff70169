#pragma once
// Finds when a known test sound arrives in a recording. The recording is correlated with
// the sound by generalised cross-correlation with phase transform (GCC-PHAT): every
// frequency of the cross-spectrum is brought to unit magnitude, so the correlation peaks
// sharply where the sound starts whatever the room and the microphone colour it with.
// Reports the arrival (onset) time, how far reflections smear it, and how far the peak
// stands above the correlation's noise floor.
//
// Recording samples that are not finite numbers are read as silence. The forms that take a
// `Chirp` make the sweep at the recording's rate first, so a microphone at any rate can be
// searched for a sweep made for the player's rate.
//
// Pure functions; any thread.

#include <optional>
#include <span>
#include <vector>

#include "remotekit/acoustic/chirp.h"
#include "remotekit/acoustic/frequency_band.h"

namespace ondrel::AcousticEstimator {

// An arrival starts at the first correlation value that reaches this fraction of the peak.
inline constexpr float onsetFraction = 0.15f;
// An arrival whose onset lies at most this far before its peak is not smeared by reflections.
inline constexpr double trustedSpreadMs = 8.0;
// The least peak-to-median ratio of the correlation at which the sound counts as found.
inline constexpr float minimumStrength = 14.0f;
// How far before the peak the onset is looked for when searching near the peak, seconds.
inline constexpr double directWindow = 0.05;

struct Detection {
    double seconds = 0;   // the onset, from the start of the recording
    double spreadMs = 0;  // how far the peak lies after the onset
    float strength = 0;   // the peak over the median of the correlation

    bool operator==(const Detection&) const = default;
};

struct Arrival {
    double seconds = 0;
    double spreadMs = 0;

    bool operator==(const Arrival&) const = default;
};

// Value i tells how well the sound matches the recording when it starts at sample i, for
// every sample of the recording. With a band, frequencies outside 0.9 × low … 1.1 × high
// (at `sampleRate`) take no part. Empty when the transform cannot be made.
std::vector<float> phatCorrelation(std::span<const float> recording, std::span<const float> sound,
                                   std::optional<FrequencyBand> band, double sampleRate);

// The sound is at the recording's rate in these forms.
std::optional<Arrival> arrival(std::span<const float> sound, std::span<const float> recording,
                               double sampleRate);
std::optional<Detection> detect(std::span<const float> sound, std::span<const float> recording,
                                double sampleRate);
// The onset is looked for only `directWindow` before the peak, above both 15 % of the peak
// and eight times the correlation's median.
std::optional<Detection> detectNearPeak(std::span<const float> sound,
                                        std::span<const float> recording, double sampleRate,
                                        std::optional<FrequencyBand> band);

// The same, with the sweep made at the recording's rate.
std::optional<Arrival> arrival(const Chirp& sound, std::span<const float> recording,
                               double sampleRate);
std::optional<Detection> detect(const Chirp& sound, std::span<const float> recording,
                                double sampleRate);
std::optional<Detection> detectNearPeak(const Chirp& sound, std::span<const float> recording,
                                        double sampleRate, std::optional<FrequencyBand> band);

}  // namespace ondrel::AcousticEstimator
