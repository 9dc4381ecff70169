#pragma once
// The output layers every visualiser draws, built from the application model: one per row
// that draws a waveform, in the rows' order, the first being the front sheet. Main thread.

#include <vector>

#include "core/visual/wave_layer.h"

namespace ondrel {

class AppModel;

// `frameNow` is the frame clock's time, to which each row's birth is carried over, so that a
// new sheet's growth is measured on the clock the frames run on.
std::vector<WaveLayer> waveLayers(const AppModel& model, double frameNow);

}  // namespace ondrel
