#pragma once
// Turns blocks of 2,048 mono samples at 48 kHz into band levels from 0 to 1, spaced
// logarithmically from 40 Hz to 16 kHz, with quick rise and slower fall, a falling peak per
// band, a smoothed bass level and a kick that jumps when the bass rises. One analyser
// follows one signal.
//
// Main thread only (the visualisers' and the equaliser editor's drawing); never shared with
// the audio threads, which hand their samples over by copy. An analysis step allocates
// nothing.

#include <span>
#include <vector>

#include "platform/fft/fft.h"

namespace ondrel {

class SpectrumAnalyser {
  public:
    static constexpr int blockSize = 2048;
    static constexpr double sampleRate = 48000;
    // Brings a mean band power to the scale of the decibel mapping (2^20).
    static constexpr float fullScale = 1048576.0f;

    // bands ≥ 0 (48 for the visualisers, 64 for the equaliser editor); a negative count
    // throws std::invalid_argument.
    explicit SpectrumAnalyser(int bands);

    // Reads the first 2,048 samples (a shorter block is padded with silence; samples that are
    // not numbers count as silence). dt: seconds since the previous step; a step that is not
    // a number, or negative, counts as none.
    void analyse(std::span<const float> samples, double dt);

    int bands() const { return bands_; }
    // Bin at which each band starts; band i covers edges[i] up to edges[i + 1].
    const std::vector<int>& edges() const { return edges_; }
    const std::vector<float>& levels() const { return levels_; }
    const std::vector<float>& peaks() const { return peaks_; }
    // Each peak's falling speed, level units per second.
    const std::vector<float>& peakFall() const { return peakFall_; }
    float bass() const { return bass_; }
    float kick() const { return kick_; }

  private:
    int bands_;
    Fft fft_;
    std::vector<float> window_;
    std::vector<float> power_;
    std::vector<int> edges_;
    std::vector<float> levels_;
    std::vector<float> peaks_;
    std::vector<float> peakFall_;
    float bass_ = 0;
    float kick_ = 0;
};

}  // namespace ondrel
