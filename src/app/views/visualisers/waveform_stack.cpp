#include "app/views/visualisers/waveform_stack.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/views/kit/theme.h"
#include "app/views/visualisers/visual_colours.h"

namespace ondrel {

namespace {

// Quadratic curves through the midpoints, each point the control of its curve.
void addSmooth(QPainterPath& path, const std::vector<StackPoint>& pts, bool reversed,
               bool startNew) {
    const size_t k = pts.size();
    auto at = [&](size_t i) {
        const StackPoint& s = pts[reversed ? k - 1 - i : i];
        return QPointF(s.x, s.y);
    };
    if (k == 0) return;
    if (startNew)
        path.moveTo(at(0));
    else
        path.lineTo(at(0));
    if (k < 3) {
        for (size_t i = 1; i < k; ++i) path.lineTo(at(i));
        return;
    }
    for (size_t i = 1; i + 1 < k; ++i) path.quadTo(at(i), (at(i) + at(i + 1)) / 2);
    path.lineTo(at(k - 1));
}

QPainterPath smoothPath(const std::vector<StackPoint>& pts) {
    QPainterPath path;
    addSmooth(path, pts, false, true);
    return path;
}

}  // namespace

WaveformStack::WaveformStack(StackAnimator& animator, Envelope envelope, QWidget* parent)
    : VisualiserView(true, parent), animator_(animator), envelope_(std::move(envelope)) {}

void WaveformStack::paintEvent(QPaintEvent*) {
    const double w = width(), h = height();
    const auto& layers = this->layers();
    const int n = int(layers.size());
    if (w <= 0 || h <= 0 || n == 0) return;
    const double now = frameTime();
    const Palette& palette = Desk::theme().palette;
    const LayerRgb backing = layerRgb(palette.backing), ink = layerRgb(palette.ink);
    const LayerRgb priming = layerRgb(palette.priming);

    const double span = StackAnimator::span(layers);
    const int samples = StackAnimator::pointCount(w);
    animator_.prepare(StackAnimator::buckets, samples);
    animator_.loadEnvelope(running(), span, envelope_);
    animator_.easeCount(n);
    geometries_.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        geometries_[size_t(i)] = StackAnimator::geometry(animator_.animatedCount, i, h);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = n - 1; i >= 0; --i) {
        const WaveLayer& layer = layers[size_t(i)];
        const StackGeometry& g = geometries_[size_t(i)];
        const double fade = StackAnimator::fade(layer.bornAt, now);
        double alpha = g.alpha * fade;
        double gain = layer.volume;
        if (layer.muted) alpha *= 0.3, gain = 0;
        animator_.fillValues(layer, gain, samples, span);
        animator_.outline(g, fade, w, samples);

        QPainterPath band;
        addSmooth(band, animator_.upper, false, true);
        band.lineTo(animator_.lower.back().x, animator_.lower.back().y);
        addSmooth(band, animator_.lower, true, false);  // one closed band
        band.closeSubpath();
        p.fillPath(band, qColor(backing, palette.isPaper ? 0.9 : 0.84));
        const LayerRgb colour = colour_rules::layerColour(layer, priming);
        QLinearGradient fill(0, g.baseY - g.amp, 0, g.baseY + g.amp);
        fill.setColorAt(0, qColor(colour, (palette.isPaper ? 0.3 : 0.26) * alpha));
        fill.setColorAt(0.45, qColor(colour, 0.1 * alpha));
        fill.setColorAt(1, qColor(colour, 0.03 * alpha));
        p.fillPath(band, fill);

        const QPainterPath top = smoothPath(animator_.upper);
        p.strokePath(top, QPen(qColor(colour, 0.14 * alpha), 5 * g.scale, Qt::SolidLine,
                               Qt::RoundCap, Qt::RoundJoin));
        p.strokePath(top, QPen(qColor(colour, 0.92 * alpha), 1.5 * g.scale, Qt::SolidLine,
                               Qt::RoundCap, Qt::RoundJoin));
        p.strokePath(smoothPath(animator_.lower), QPen(qColor(colour, 0.2 * alpha), 1));
    }

    if (n >= 2) {  // the marker: the same instant on every sheet
        QPainterPath marker;
        for (int i = n - 1; i >= 0; --i) {
            const QPointF at(StackAnimator::markerX(layers[size_t(i)].delaySeconds, w),
                             geometries_[size_t(i)].baseY);
            if (i == n - 1)
                marker.moveTo(at);
            else
                marker.lineTo(at);
        }
        QPen dashed(qColor(ink, palette.isPaper ? 0.4 : 0.45), 1.2, Qt::CustomDashLine,
                    Qt::RoundCap, Qt::MiterJoin);
        dashed.setMiterLimit(10);
        dashed.setDashPattern({2 / 1.2, 4 / 1.2});  // in pen widths
        p.strokePath(marker, dashed);
        p.setPen(Qt::NoPen);
        for (int i = n - 1; i >= 0; --i) {
            const QPointF at(StackAnimator::markerX(layers[size_t(i)].delaySeconds, w),
                             geometries_[size_t(i)].baseY);
            p.setBrush(qColor(backing, 0.8));
            p.drawEllipse(at, 4.5, 4.5);
            p.setBrush(qColor(layers[size_t(i)].color, geometries_[size_t(i)].alpha));
            p.drawEllipse(at, 3, 3);
        }
    }

    QLinearGradient left(0, 0, 36, 0);
    left.setColorAt(0, qColor(backing, 0.95));
    left.setColorAt(1, qColor(backing, 0));
    p.fillRect(QRectF(0, 0, 36, h), left);
    QLinearGradient right(w - 36, 0, w, 0);
    right.setColorAt(0, qColor(backing, 0));
    right.setColorAt(1, qColor(backing, 0.95));
    p.fillRect(QRectF(w - 36, 0, 36, h), right);
}

}  // namespace ondrel
