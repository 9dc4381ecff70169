#pragma once
// The sheets style: every output as a filled band mirrored about its centre line, following
// the capture envelope of the last 1.4 s as that output plays it, staggered back to front,
// with a dashed marker joining the instant 0.7 s ago across the sheets. Main thread.

#include <functional>
#include <span>
#include <vector>

#include "app/views/visualisers/visualiser_view.h"
#include "core/visual/stack_animator.h"

namespace ondrel {

class WaveformStack : public VisualiserView {
  public:
    // Fills the buffer with the capture envelope of the last `spanSeconds`, oldest first.
    using Envelope = std::function<void(std::span<float> buffer, double spanSeconds)>;

    WaveformStack(StackAnimator& animator, Envelope envelope, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StackAnimator& animator_;
    Envelope envelope_;
    std::vector<StackGeometry> geometries_;
};

}  // namespace ondrel
