#pragma once
// The decibels of a volume scalar. Both backends follow the sound server's own law: the
// scalar is pa_volume / PA_VOLUME_NORM and the gain it applies is the scalar cubed, so the
// decibels are 60 × log10(scalar). Silence reads as kSilenceDecibels, never as -infinity.

namespace ondrel {

inline constexpr float kSilenceDecibels = -200.0f;

// `scalar` is clamped to 0...1 first.
float volumeScalarToDecibels(float scalar);

}  // namespace ondrel
