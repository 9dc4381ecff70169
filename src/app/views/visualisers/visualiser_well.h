#pragma once
// The main window's visualiser well while sending: it keeps the long-lived state of every
// visualiser (one SpectrumState, one StackAnimator and one DolphinState for the window's life) and
// shows the widget of the chosen style. The window feeds it the layers (see waveLayers()), the
// running flag and the engine's samples and envelope. Main thread.

#include <QStackedLayout>
#include <QWidget>
#include <vector>

#include "app/views/visualisers/dolphin_layer.h"
#include "app/views/visualisers/spectrum_canvas.h"
#include "app/views/visualisers/waveform_stack.h"
#include "core/visual/dolphin_state.h"
#include "core/visual/spectrum_state.h"
#include "core/visual/stack_animator.h"

namespace ondrel {

class VisualiserWell : public QWidget {
  public:
    struct Sources {
        SpectrumCanvas::Samples samples;   // MultiOutputEngine::fillRecentSamples (both scenes)
        WaveformStack::Envelope envelope;  // MultiOutputEngine::fillCaptureEnvelope
    };

    explicit VisualiserWell(Sources sources, QWidget* parent = nullptr);

    void setStyle(VisualiserStyle style);
    void setLayers(const std::vector<WaveLayer>& layers);
    void setRunning(bool running);

    VisualiserStyle style() const { return style_; }
    // The widget that draws the current style.
    VisualiserView* current() const;
    SpectrumCanvas* canvas() const { return canvas_; }
    WaveformStack* stack() const { return stack_; }
    DolphinLayer* dolphins() const { return dolphins_; }
    const SpectrumState& spectrumState() const { return spectrumState_; }
    const StackAnimator& stackAnimator() const { return stackAnimator_; }
    DolphinState& dolphinState() { return dolphinState_; }

  private:
    SpectrumState spectrumState_;
    StackAnimator stackAnimator_;
    DolphinState dolphinState_;
    VisualiserStyle style_ = VisualiserStyle::sheets;
    QStackedLayout* layout_;
    SpectrumCanvas* canvas_;
    WaveformStack* stack_;
    DolphinLayer* dolphins_;
};

}  // namespace ondrel
