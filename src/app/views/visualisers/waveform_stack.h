#pragma once
// The sheets style: every output as a filled band mirrored about its centre line, following
// the capture envelope of the last 1.4 s as that output plays it, staggered back to front,
// with a dashed marker joining the instant 0.7 s ago across the sheets. Main thread.

#include <QImage>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/views/visualisers/visualiser_view.h"
#include "core/visual/shape_raster.h"
#include "core/visual/sheet_raster.h"
#include "core/visual/stack_animator.h"

class QPainter;

namespace ondrel {

class WaveformStack : public VisualiserView {
  public:
    // Fills the buffer with the capture envelope of the last `spanSeconds`, oldest first.
    using Envelope = std::function<void(std::span<float> buffer, double spanSeconds)>;

    WaveformStack(StackAnimator& animator, Envelope envelope, QWidget* parent = nullptr);

    // What lies beneath the view, painted in its coordinates (the painter scaled to the device).
    // With one the view covers every pixel itself, the frame laid over the backdrop in the same
    // pass that draws it, and nothing beneath is painted again for a frame.
    using Backdrop = std::function<void(QPainter&)>;
    void setBackdrop(Backdrop backdrop);
    // The backdrop looks different now (its colours); a move of the view is seen by itself.
    void backdropChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool frameChanges(double now) override;
    void frameTaken() override;

  private:
    // Draws the frame into the layer at `scale` device pixels a point; returns the layer's rows
    // that differ from the frame before.
    RowSpan drawFrame(double scale);
    StackAnimator& animator_;
    Envelope envelope_;
    std::vector<StackGeometry> geometries_;
    // What the last painted frame was drawn from, and the envelope a coming frame would read:
    // a steady or silent capture leaves the sheets as they are. A frame taken for a changed
    // envelope draws the one read (reading it costs as much as drawing a sheet).
    struct Drawn {
        std::vector<float> envelope;
        std::vector<WaveLayer> layers;
        QSize size;
    } drawn_;
    StackAnimator probe_;
    struct Probed {
        double at = 0, span = 0;  // the frame's time, the seconds read
    };
    std::optional<Probed> probed_;  // an envelope read for a frame and not yet drawn
    // The frame's sheets and marker, drawn in the device's pixels and laid down at once.
    QImage layer_;
    SheetRaster raster_;
    RowSpan shown_;  // the layer's rows that hold anything
    Backdrop backdrop_;
    QImage backdropImage_;  // the backdrop at the layer's size and scale
    QPoint backdropAt_;     // where in its window the view lay when it was painted
    bool backdropStale_ = true;
    bool layerFresh_ = false;  // the layer holds the last frame drawn
    bool prepared_ = false;    // a frame taken is drawn and waits for its paint
    // The marker, drawn by the raster engine only when its places or colours change and kept
    // as the pixels it covers, laid over the sheets by hand every frame.
    struct MarkerPixel {
        int x = 0, y = 0;
        std::uint32_t argb = 0;
    };
    struct MarkerColumn {
        int x = 0, top = 0, bottom = 0;
    };
    std::vector<double> markerKey_, markerDrawn_;  // what it is drawn from: this frame, drawn
    std::vector<MarkerPixel> marker_;
    std::vector<MarkerColumn> markerColumns_;
    // The fades at the left and right edges, made again only when the size or colour changes.
    QImage edges_[2];
    QSize edgesPixels_;
    double edgesScale_ = 0;
    LayerRgb edgesBacking_;

    void drawMarker(int n, QSize pixels, double scale, bool isPaper, const LayerRgb& ink,
                    const LayerRgb& backing);
    void paintEdges(QPainter& p, QSize pixels, double scale, const LayerRgb& backing);
};

}  // namespace ondrel
