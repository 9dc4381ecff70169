#include "core/visual/spectrum_state.h"

#include <algorithm>

namespace ondrel {

void SpectrumState::prepare(int outputs) {
    outputs = std::max(outputs, 0);
    while (static_cast<int>(analysers.size()) < outputs) analysers.emplace_back(bandsPerOutput);
    const int rows = outputs * bandsPerOutput;
    if (rows == historyRows_) return;
    historyRows_ = rows;
    history.assign(static_cast<std::size_t>(rows) * historyColumns, 0.0f);
    pixels.assign(static_cast<std::size_t>(rows) * historyColumns * 4, 0);
    newest = 0;
    particles.clear();
}

double SpectrumState::nextRandom() {
    // Knuth's MMIX linear congruential step, wrapping modulo 2^64; the top 53 bits make the draw.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
}

}  // namespace ondrel
