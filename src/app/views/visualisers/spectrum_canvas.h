#pragma once
// The view behind five visualiser styles: spectrum bars, radial, scope, spectrogram and
// particles. Each frame loads every output's latest samples at its delay and volume, runs its
// analyser in the shared state, and draws the chosen style with QPainter. Main thread.

#include <QPolygonF>
#include <functional>
#include <span>
#include <vector>

#include "app/views/visualisers/blur_layer.h"
#include "app/views/visualisers/spectrogram_picture.h"
#include "app/views/visualisers/visualiser_view.h"
#include "core/settings/visualiser_style.h"
#include "core/visual/spectrum_drawings.h"
#include "core/visual/spectrum_state.h"

namespace ondrel {

class SpectrumCanvas : public VisualiserView {
  public:
    // Fills the buffer with the newest mono samples of the output `delaySeconds` behind.
    using Samples = std::function<void(std::span<float> buffer, double delaySeconds)>;

    SpectrumCanvas(SpectrumState& state, Samples samples, QWidget* parent = nullptr);

    void setStyle(VisualiserStyle style);
    VisualiserStyle style() const { return style_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void load(const WaveLayer& layer);
    void drawSpectrum(QPainter& p, double w, double h);
    void drawRadial(QPainter& p, double w, double h, double now);
    void drawScope(QPainter& p, double w, double h);
    void drawSpectrogram(QPainter& p, double w, double h);
    void drawParticles(QPainter& p, double w, double h, double dt);

    SpectrumState& state_;
    Samples samples_;
    VisualiserStyle style_ = VisualiserStyle::spectrum;
    std::vector<BandView> bands_;
    BarsFrame bars_;
    RadialFrame radial_;
    std::vector<std::vector<TracePoint>> traces_;
    TraceScratch traceScratch_;
    GridUnderlay grid_;
    PixelLayer pixels_;  // the scope's and the particles' own pixels
    BlurLayer blur_;
    GlowScratch glowScratch_;
    BlurLayer bloom_;  // the particles' second blurred layer, at its own size
    SpectrogramPicture spectrogram_;
};

}  // namespace ondrel
