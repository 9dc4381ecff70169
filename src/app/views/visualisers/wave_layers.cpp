#include "app/views/visualisers/wave_layers.h"

#include "app/model/app_model.h"
#include "app/views/kit/theme.h"
#include "app/views/visualisers/visual_colours.h"
#include "platform/clock/clock.h"

namespace ondrel {

std::vector<WaveLayer> waveLayers(const AppModel& model, double frameNow) {
    std::vector<WaveLayer> layers;
    const auto& rows = model.rows();
    const double earliest = model.earliestDelayMs();
    const double master = model.masterVolume();
    const auto& ramp = Desk::theme().palette.ramp;
    const double clockOffset = frameNow - monotonicNow();
    for (int slot = 0; slot < int(rows.size()); ++slot) {
        if (!model.drawsWaveform(slot)) continue;
        const RowState& row = rows[size_t(slot)];
        WaveLayer l;
        l.delaySeconds = (row.delayMs - earliest) / 1000;
        l.volume = row.volume * master;
        l.muted = row.muted;
        l.priming = model.isPriming(slot);
        const int hue = ((row.hue % 5) + 5) % 5;
        l.color = layerRgb(ramp[size_t(hue)]);
        if (row.bornAt) l.bornAt = *row.bornAt + clockOffset;
        layers.push_back(l);
    }
    return layers;
}

}  // namespace ondrel
