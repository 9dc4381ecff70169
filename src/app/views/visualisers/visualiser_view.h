#pragma once
// What every visualiser widget shares: frames from the kit's frame clock while it is on
// screen (60 a second, or every sixth tick while not sending when `slowWhenStopped`), the
// frame's monotonic time, the output layers and the running flag. A visualiser that is not
// shown takes no frames, nor one whose picture would not change; its state keeps its values.
// Main thread.

#include <QWidget>
#include <vector>

#include "core/visual/wave_layer.h"

namespace ondrel {

class VisualiserView : public QWidget {
  public:
    explicit VisualiserView(bool slowWhenStopped, QWidget* parent = nullptr);
    ~VisualiserView() override;

    void setLayers(std::vector<WaveLayer> layers);
    void setRunning(bool running);
    const std::vector<WaveLayer>& layers() const { return layers_; }
    bool running() const { return running_; }
    // Frames taken since creation (each one a repaint).
    long frames() const { return frames_; }
    // Ticks of the frame clock that came while the view was on screen, taken or not.
    long ticks() const { return ticks_; }

  protected:
    // The frame clock's time of the frame being drawn.
    double frameTime() const { return now_; }
    // Whether the frame at `now` would look different from the one last painted; a view whose
    // picture cannot be known ahead says yes.
    virtual bool frameChanges(double) { return true; }
    // A frame is taken: by default the whole view is repainted; a view that draws its frame
    // ahead may repaint only the part that changed.
    virtual void frameTaken() { update(); }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void tick(double now);

    bool slowWhenStopped_;
    std::vector<WaveLayer> layers_;
    bool running_ = false;
    double now_ = 0;
    long ticks_ = 0;
    long frames_ = 0;
};

}  // namespace ondrel
