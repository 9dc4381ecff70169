#include "app/views/visualisers/waveform_stack.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/views/kit/theme.h"
#include "app/views/visualisers/blur_layer.h"
#include "app/views/visualisers/visual_colours.h"
#include "core/visual/premultiplied_pixel.h"

namespace ondrel {

WaveformStack::WaveformStack(StackAnimator& animator, Envelope envelope, QWidget* parent)
    : VisualiserView(true, parent), animator_(animator), envelope_(std::move(envelope)) {}

void WaveformStack::setBackdrop(Backdrop backdrop) {
    backdrop_ = std::move(backdrop);
    setAttribute(Qt::WA_OpaquePaintEvent, bool(backdrop_));
    backdropChanged();
}

void WaveformStack::backdropChanged() {
    backdropStale_ = true;
    prepared_ = false;
    update();
}

// A frame taken on screen is drawn at once at the window's scale, and only the rows it changed
// (those it draws in and those the last frame drew in) are repainted: the well beneath and the
// window's flush to the display server skip the rest.
void WaveformStack::frameTaken() {
    prepared_ = false;
    const QRect whole = rect();
    const RowSpan rows = drawFrame(devicePixelRatioF());
    if (!layerFresh_) return update();
    prepared_ = true;
    if (rows.top >= rows.bottom) return;
    const double scale = layer_.devicePixelRatio();
    const int top = int(std::floor(rows.top / scale));
    const int bottom = int(std::ceil(rows.bottom / scale));
    update(QRect(0, top, whole.width(), bottom - top).intersected(whole));
}

void WaveformStack::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The device actually painted: a window's backing store, or an image a caller renders the
    // widget into at its own scale. The sheets are drawn in its pixels.
    const QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const double scale = device ? device->devicePixelRatioF() : devicePixelRatioF();
    // A frame drawn ahead for this device is laid as it is; any other paint draws one now.
    if (!prepared_ || layer_.isNull() || layer_.devicePixelRatio() != scale ||
        drawn_.size != size())
        drawFrame(scale);
    prepared_ = false;
    if (!layerFresh_ || layer_.isNull()) {
        if (backdrop_) backdrop_(p);  // nothing drawn over it
        return;
    }
    const QSize pixels = layer_.size();
    // Over a backdrop the layer is the whole picture; else only the rows drawn go down, the
    // rest of the layer being clear.
    const QRect asked = event->rect();
    const RowSpan rows = backdrop_ ? RowSpan{0, pixels.height()} : shown_;
    const int from = std::max(rows.top, int(std::floor(asked.top() * scale)));
    const int to = std::min(rows.bottom, int(std::ceil((asked.bottom() + 1) * scale)));
    if (from < to) drawRowsInBands(p, QPointF(0, 0), layer_, from, to, scale);
    paintEdges(p, pixels, scale, layerRgb(Desk::theme().palette.backing));
}

RowSpan WaveformStack::drawFrame(double scale) {
    layerFresh_ = false;
    const double w = width(), h = height();
    const auto& layers = this->layers();
    const int n = int(layers.size());
    if (w <= 0 || h <= 0 || n == 0) return {};
    const double now = frameTime();
    const Palette& palette = Desk::theme().palette;
    const LayerRgb backing = layerRgb(palette.backing), ink = layerRgb(palette.ink);
    const LayerRgb priming = layerRgb(palette.priming);

    const double span = StackAnimator::span(layers);
    const int samples = StackAnimator::pointCount(w);
    animator_.prepare(StackAnimator::buckets, samples);
    if (probed_ && probed_->at == now && probed_->span == span &&
        probe_.envelope.size() == animator_.envelope.size())
        std::swap(animator_.envelope, probe_.envelope);
    else
        animator_.loadEnvelope(running(), span, envelope_);
    probed_.reset();
    animator_.easeCount(n);
    drawn_.envelope.assign(animator_.envelope.begin(), animator_.envelope.end());
    drawn_.layers = layers;
    drawn_.size = size();
    geometries_.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        geometries_[size_t(i)] = StackAnimator::geometry(animator_.animatedCount, i, h);

    const QSize pixels(int(std::ceil(w * scale)), int(std::ceil(h * scale)));
    RowSpan changed = shown_;
    // Over a backdrop every pixel is opaque: the layer is laid by a plain copy.
    const QImage::Format format =
        backdrop_ ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (layer_.size() != pixels || layer_.devicePixelRatio() != scale ||
        layer_.format() != format) {
        layer_ = QImage(pixels, format);
        shown_ = {};
        if (layer_.isNull()) return {};
        layer_.setDevicePixelRatio(scale);
        changed = {0, pixels.height()};
    }
    raster_.begin(reinterpret_cast<std::uint32_t*>(layer_.bits()), pixels.width(), pixels.height(),
                  int(layer_.bytesPerLine() / 4));
    if (backdrop_) {
        const QPoint at = mapTo(window(), QPoint(0, 0));
        if (backdropStale_ || backdropImage_.size() != pixels ||
            backdropImage_.devicePixelRatio() != scale || backdropAt_ != at) {
            backdropImage_ = QImage(pixels, QImage::Format_RGB32);
            if (backdropImage_.isNull()) return {};
            backdropImage_.setDevicePixelRatio(scale);
            backdropImage_.fill(Qt::black);
            QPainter under(&backdropImage_);
            backdrop_(under);
            backdropStale_ = false, backdropAt_ = at;
            raster_.setBackdrop(reinterpret_cast<const std::uint32_t*>(backdropImage_.constBits()),
                                int(backdropImage_.bytesPerLine() / 4));
            changed = {0, pixels.height()};
        }
    } else if (!backdropImage_.isNull()) {
        backdropImage_ = QImage();
        raster_.setBackdrop(nullptr, 0);
    }
    SheetStyle style;
    style.underlay = backing;
    style.underlayOpacity = palette.isPaper ? 0.9 : 0.84;
    const double fillOpacity = palette.isPaper ? 0.3 : 0.26;
    for (int i = n - 1; i >= 0; --i) {
        const WaveLayer& layer = layers[size_t(i)];
        const StackGeometry& g = geometries_[size_t(i)];
        const double fade = StackAnimator::fade(layer.bornAt, now);
        double alpha = g.alpha * fade;
        double gain = layer.volume;
        if (layer.muted) alpha *= 0.3, gain = 0;
        animator_.fillValues(layer, gain, samples, span);
        animator_.outline(g, fade, w, samples);

        // The band between the upper outline and its mirror, the lower one: the backing hides
        // the sheets behind, then the colour fades downwards. Lines: a glow and the line itself
        // along the top, a hairline along the bottom.
        style.colour = colour_rules::layerColour(layer, priming);
        style.gradientTop = (g.baseY - g.amp) * scale;
        style.gradientBottom = (g.baseY + g.amp) * scale;
        style.stops[0] = {0, fillOpacity * alpha};
        style.stops[1] = {0.45, 0.1 * alpha};
        style.stops[2] = {1, 0.03 * alpha};
        style.glowHalf = 2.5 * g.scale * scale, style.glowOpacity = 0.14 * alpha;
        style.lineHalf = 0.75 * g.scale * scale, style.lineOpacity = 0.92 * alpha;
        // One pixel at the device's own scale is a hairline; above it, a line of that width.
        style.lowerHalf = 0.5 * scale, style.lowerOpacity = 0.2 * alpha;
        style.lowerAcross = scale > 1;
        sampleSmoothPath(animator_.upper, scale, raster_.addSheet(g.baseY * scale, style));
    }
    raster_.draw();

    if (n >= 2) {  // the marker: the same instant on every sheet
        markerKey_.clear();
        for (const double v : {w, h, scale, ink.r, ink.g, ink.b, backing.r, backing.g, backing.b,
                               palette.isPaper ? 1.0 : 0.0})
            markerKey_.push_back(v);
        for (int i = 0; i < n; ++i) {
            const WaveLayer& layer = layers[size_t(i)];
            for (const double v :
                 {StackAnimator::markerX(layer.delaySeconds, w), geometries_[size_t(i)].baseY,
                  layer.color.r, layer.color.g, layer.color.b, geometries_[size_t(i)].alpha})
                markerKey_.push_back(v);
        }
        if (markerKey_ != markerDrawn_) {
            markerDrawn_ = markerKey_;
            drawMarker(n, pixels, scale, palette.isPaper, ink, backing);
        }
        auto* bits = reinterpret_cast<std::uint32_t*>(layer_.bits());
        const ptrdiff_t stride = layer_.bytesPerLine() / 4;
        for (const MarkerPixel& m : marker_) {
            std::uint32_t& d = bits[ptrdiff_t(m.y) * stride + m.x];
            d = over(m.argb, d);
        }
        for (const MarkerColumn& c : markerColumns_) raster_.markDrawn(c.x, c.top, c.bottom);
    }
    shown_ = {raster_.drawnTop(), raster_.drawnBottom()};
    layerFresh_ = true;
    changed.include(shown_);
    return changed;
}

bool WaveformStack::frameChanges(double now) {
    probed_.reset();
    const auto& layers = this->layers();
    if (layers != drawn_.layers || size() != drawn_.size) return true;
    if (animator_.animatedCount != double(layers.size())) return true;  // the stack still eases
    for (const WaveLayer& layer : layers)
        if (StackAnimator::fade(layer.bornAt, now) < 1) return true;
    probe_.prepare(StackAnimator::buckets, StackAnimator::pointCount(width()));
    const double span = StackAnimator::span(layers);
    probe_.loadEnvelope(running(), span, envelope_);
    if (probe_.envelope.size() != drawn_.envelope.size()) return true;
    // A sheet is at most a quarter of the well high: a step of 1/512 of full scale moves its
    // outline by less than a tenth of a pixel.
    constexpr float unseen = 1.0f / 512;
    for (size_t i = 0; i < probe_.envelope.size(); ++i) {
        if (std::fabs(probe_.envelope[i] - drawn_.envelope[i]) > unseen) {
            probed_ = Probed{now, span};
            return true;
        }
    }
    return false;
}

void WaveformStack::drawMarker(int n, QSize pixels, double scale, bool isPaper, const LayerRgb& ink,
                               const LayerRgb& backing) {
    marker_.clear(), markerColumns_.clear();
    // Each point at its place on its sheet: the key holds them from its tenth value on.
    const auto at = [&](int i) {
        const double* k = markerKey_.data() + 10 + 6 * i;
        return QPointF(k[0], k[1]);
    };
    double left = width(), right = 0, top = height(), bottom = 0;
    for (int i = 0; i < n; ++i) {
        left = std::min(left, at(i).x()), right = std::max(right, at(i).x());
        top = std::min(top, at(i).y()), bottom = std::max(bottom, at(i).y());
    }
    // The marker drawn alone over whole device pixels around it, as the raster engine draws it.
    const int x0 = std::max(int(std::floor((left - 6) * scale)), 0);
    const int y0 = std::max(int(std::floor((top - 6) * scale)), 0);
    const int x1 = std::min(int(std::ceil((right + 6) * scale)), pixels.width());
    const int y1 = std::min(int(std::ceil((bottom + 6) * scale)), pixels.height());
    if (x1 <= x0 || y1 <= y0) return;
    QImage image(x1 - x0, y1 - y0, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter m(&image);
        m.setRenderHint(QPainter::Antialiasing);
        m.translate(-x0 / scale, -y0 / scale);
        QPainterPath marker;
        for (int i = n - 1; i >= 0; --i) {
            if (i == n - 1)
                marker.moveTo(at(i));
            else
                marker.lineTo(at(i));
        }
        QPen dashed(qColor(ink, isPaper ? 0.4 : 0.45), 1.2, Qt::CustomDashLine, Qt::RoundCap,
                    Qt::MiterJoin);
        dashed.setMiterLimit(10);
        dashed.setDashPattern({2 / 1.2, 4 / 1.2});  // in pen widths
        m.strokePath(marker, dashed);
        m.setPen(Qt::NoPen);
        for (int i = n - 1; i >= 0; --i) {
            const double* k = markerKey_.data() + 10 + 6 * i;
            m.setBrush(qColor(backing, 0.8));
            m.drawEllipse(at(i), 4.5, 4.5);
            m.setBrush(qColor(LayerRgb{k[2], k[3], k[4]}, k[5]));
            m.drawEllipse(at(i), 3, 3);
        }
    }
    // Kept as the pixels it covers, and the rows it covers in each column.
    for (int x = 0; x < image.width(); ++x) {
        MarkerColumn column{x0 + x, y1, y0};
        for (int y = 0; y < image.height(); ++y) {
            const std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(image.scanLine(y))[x];
            if (argb == 0) continue;
            marker_.push_back({x0 + x, y0 + y, argb});
            column.top = std::min(column.top, y0 + y), column.bottom = y0 + y + 1;
        }
        if (column.top < column.bottom) markerColumns_.push_back(column);
    }
}

void WaveformStack::paintEdges(QPainter& p, QSize pixels, double scale, const LayerRgb& backing) {
    const double w = width();
    // 36 points at each side, from 95 % of the backing to none; the same every frame.
    const int inset = int(std::floor((w - 36) * scale));  // the right fade's first pixel column
    if (edgesPixels_ != pixels || edgesScale_ != scale || edgesBacking_ != backing) {
        edgesPixels_ = pixels, edgesScale_ = scale, edgesBacking_ = backing;
        const int wide = int(std::ceil(36 * scale)) + 1;
        for (int side = 0; side < 2; ++side) {
            QImage& image = edges_[side];
            image = QImage(wide, pixels.height(), QImage::Format_ARGB32_Premultiplied);
            if (image.isNull()) continue;
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
            const int stride = int(image.bytesPerLine() / 4);
            if (side == 0)
                fadeColumns(bits, image.width(), image.height(), stride, 0, 36 * scale, backing,
                            0.95, 0);
            else
                fadeColumns(bits, image.width(), image.height(), stride, (w - 36) * scale - inset,
                            w * scale - inset, backing, 0, 0.95);
        }
    }
    for (int side = 0; side < 2; ++side)
        if (!edges_[side].isNull())
            drawRowsInBands(p, QPointF(side == 0 ? 0 : inset / scale, 0), edges_[side], 0,
                            edges_[side].height(), scale);
}

}  // namespace ondrel
