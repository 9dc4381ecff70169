#pragma once
// A blurred layer drawn every frame: what `draw` paints is rendered at reduced resolution, blurred
// with the kit's Gaussian and scaled back smoothly. Only the part of the widget that can hold
// some of it is rendered and blurred. The image is kept between frames.

#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/visual/shape_raster.h"

class QPainter;

namespace ondrel {

class BlurLayer {
  public:
    // A premultiplied pixel as four floats 0 … 255 in the order of its bytes: b, g, r, a.
    using Pixel4 = float __attribute__((vector_size(16)));

    // `radius`: the blur in points; `draw` paints in the widget's coordinates; `area`: where in
    // the widget of `size` it paints (what lies outside is lost), or all of it when empty.
    void paint(QPainter& painter, QSizeF size, double radius,
               const std::function<void(QPainter&)>& draw, QRectF area = {});

    // The same, drawing straight into the layer's pixels (premultiplied ARGB): a point (x, y)
    // of the widget lies at (x × scale − origin.x, y × scale − origin.y) of `layer`.
    using PixelDraw = std::function<void(QImage& layer, QPointF origin, double scale)>;
    void paintPixels(QPainter& painter, QSizeF size, double radius, const PixelDraw& draw,
                     QRectF area = {});

    // A drawing with QPainter as a PixelDraw.
    static PixelDraw painted(const std::function<void(QPainter&)>& draw);

    // Renders and blurs the layer as paintPixels() does without laying it anywhere; false
    // when none of it lies in the widget. `sigmaPixels`: how many of the layer's pixels the
    // blur's σ spans (see reduction()).
    bool render(QSizeF size, double radius, const PixelDraw& draw, QRectF area = {},
                double sigmaPixels = 2);
    // Lays what render() made, scaled back bilinearly, into `target` (premultiplied ARGB,
    // `scale` device pixels a point): in place of what the target holds there when `replace`
    // (the target is clear there), else over it. Returns the rows written.
    RowSpan layInto(const PixelTarget& target, double scale, bool replace);
    // As layInto() in place, but every pixel of the rows it returns is written, clear where the
    // layer holds nothing, whatever the target held there; the other rows are left alone.
    RowSpan layWholeRowsInto(const PixelTarget& target, double scale);

    // Which build blurs and scales back: −1 the widest this processor runs, 0 four pixels at a
    // time (runs everywhere), 1 with AVX2. All give the same pixels.
    void useBuild(int build) { build_ = build; }

    // How much smaller than the widget a layer blurred by `radius` is drawn: small enough that
    // the blur's σ spans `sigmaPixels` of its pixels. Two lose next to nothing scaled back
    // smoothly; one and a half, a few steps of a channel at the peak of a blob drawn back.
    static double reduction(double radius, double sigmaPixels = 2);

    // Where a blur of `radius` spreads what is drawn inside `bounds`.
    static QRectF spread(const QRectF& bounds, double radius);

  private:
    QImage image_;
    int build_ = -1;
    QRect part_;  // the part of image_ render() drew, in its pixels
    double reduction_ = 1;
    double sigma_ = -1;
    std::vector<float> kernel_;
    std::vector<Pixel4> plane_, blurred_;  // the part after the first pass and after both
    struct Span {
        int from = 0, to = 0;  // columns; empty when from >= to
    };
    std::vector<Span> planeSpans_, blurredSpans_;  // where each row of each holds anything
    std::vector<Pixel4> row_;                      // scratch for a row
    std::vector<const Pixel4*> sources_;           // blur()'s scratch: the lines of a sum
    std::vector<float> sourceWeights_;
    std::vector<int> columns_;
    std::vector<float> weights_;
    struct WideRow {  // a layer row widened to the target's columns, in 64ths of a step
        std::vector<std::int16_t> values;  // b, g, r, a of each column
        int row = -1, from = 0, to = 0;    // the layer row, and the columns it holds
    };
    WideRow wide_[2];

    enum class Laying { over, inPlace, wholeRows };
    RowSpan lay(const PixelTarget& target, double scale, Laying laying);
    void blur(double sigma);
    void storeBlurred();
};

// Draws rows [from, to) of `image` (`scale` pixels a point) with its top left corner at `at`
// (points), in bands of fewer rows than the raster engine hands to its thread pool: waking the
// pool's threads for a plain blend costs more than the blend.
void drawRowsInBands(QPainter& painter, QPointF at, const QImage& image, int from, int to,
                     double scale);

// A widget-sized image of device pixels drawn by hand, laid over the widget in one go: only the
// rows drawn in a frame go down, and only they are cleared for the next.
class PixelLayer {
  public:
    // Starts a frame on the painter's device at the widget's `size`: all of the image is clear.
    PixelTarget begin(QPainter& painter, QSizeF size);
    // The same, leaving the image as the last frame left it, for a frame that writes every pixel
    // of each row it marks drawn (a size that changes still starts clear).
    PixelTarget beginUncleared(QPainter& painter, QSizeF size);
    double scale() const { return scale_; }
    void drawn(const RowSpan& rows) { drawn_.include(rows); }
    // Lays the rows drawn since begin() over the painter.
    void paint(QPainter& painter);

  private:
    PixelTarget start(QPainter& painter, QSizeF size, bool clear);
    QImage image_;
    RowSpan drawn_;
    double scale_ = 1;
};

}  // namespace ondrel
