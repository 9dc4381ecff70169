#pragma once
// The spectrogram's and the particles' frame steps on the spectrum state: one new history
// column and the 160 × 48 image bytes; particle births, moves and the glow under them. Both
// work in the state's preallocated buffers. Main thread.

#include <span>

#include "core/visual/spectrum_drawings.h"
#include "core/visual/spectrum_state.h"

namespace ondrel {

inline constexpr int spectrogramWidth = 160;
inline constexpr int spectrogramHeight = 48;
inline constexpr int spectrogramStride = spectrogramWidth * 4;  // bytes a line (RGBX)

// Writes the newest column and rebuilds the image in the first 30,720 bytes of `pixels`:
// oldest column at the left, band 0 in the bottom row. Needs `state.prepare(layers)` first.
void advanceSpectrogram(SpectrumState& state, std::span<const WaveLayer> layers,
                        std::span<const BandView> bands, const DrawPalette& palette);

inline constexpr std::size_t maxParticles = 700;

// Births from loud bands, then gravity, drag and fading; the draws follow a fixed order so
// the same seed and inputs give the same particles.
void stepParticles(SpectrumState& state, std::span<const WaveLayer> layers,
                   std::span<const BandView> bands, double w, double h, double dt);

struct ParticleGlow {
    LayerRgb colour;
    double bass = 0;  // the summed bass, 0 … 1
};
ParticleGlow particleGlow(std::span<const WaveLayer> layers, std::span<const BandView> bands,
                          const DrawPalette& palette);

}  // namespace ondrel
