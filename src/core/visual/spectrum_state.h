#pragma once
// The spectrum canvas's long-lived state: one analyser per output, the scratch block each
// output's samples are loaded into in turn, the time of the last frame, the spectrogram's
// history and pixels, the particles and their random generator. Kept by the main window so
// it survives redraws and changes of style.
//
// Main thread only.

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "core/visual/spectrum_analyser.h"

namespace ondrel {

class SpectrumState {
  public:
    static constexpr int bandsPerOutput = 48;
    static constexpr int historyColumns = 160;

    struct Particle {
        double x = 0, y = 0;    // position in points, y downward
        double vx = 0, vy = 0;  // points per second, negative vy upward
        double life = 1;        // 1 at birth, falling toward 0
        double size = 0;        // base radius, points
        int layer = 0;          // the output whose colour it takes
        double pitch = 0;       // the band it was born from over 47
    };

    // Analyser i belongs to output layer i. Never shrinks: analysers past the outputs shown
    // sit idle with their last values. References stay valid as analysers are added.
    std::deque<SpectrumAnalyser> analysers;
    std::vector<float> samples = std::vector<float>(SpectrumAnalyser::blockSize, 0.0f);
    // Monotonic seconds of the last frame; the distant past at first, so the first frame
    // takes the longest step its caller allows.
    double lastFrameSec = -std::numeric_limits<double>::infinity();
    // Column c holds historyRows() values from c × historyRows(); output j's bands from j × 48.
    std::vector<float> history;
    int newest = 0;
    std::vector<std::uint8_t> pixels;  // historyRows() × 160 × 4 bytes
    std::vector<Particle> particles;
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;

    // Ready for `outputs` layers: adds analysers as needed, and clears the spectrogram and
    // the particles when the number of rows changes.
    void prepare(int outputs);
    int historyRows() const { return historyRows_; }

    // The particles' generator: a uniform draw in [0, 1).
    double nextRandom();

  private:
    int historyRows_ = 0;
};

}  // namespace ondrel
