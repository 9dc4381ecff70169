#include "app/views/visualisers/spectrum_canvas.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/views/kit/theme.h"
#include "app/views/visualisers/visual_colours.h"
#include "core/visual/spectrum_history.h"

namespace ondrel {

using namespace colour_rules;

namespace {

void fillGradientRect(QPainter& p, const BarRect& r, double topOpacity, double bottomOpacity) {
    QLinearGradient g(0, r.y, 0, r.y + r.h);
    g.setColorAt(0, qColor(r.colour, topOpacity));
    g.setColorAt(1, qColor(r.colour, bottomOpacity));
    QPainterPath path;
    path.addRoundedRect(QRectF(r.x, r.y, r.w, r.h), r.corner, r.corner);
    p.fillPath(path, g);
}

void fillSolidRect(QPainter& p, const BarRect& r, double opacity) {
    QPainterPath path;
    path.addRoundedRect(QRectF(r.x, r.y, r.w, r.h), r.corner, r.corner);
    p.fillPath(path, qColor(r.colour, opacity));
}

void tracePolyline(QPolygonF& line, const std::vector<TracePoint>& points) {
    line.resize(qsizetype(points.size()));
    for (size_t i = 0; i < points.size(); ++i) line[qsizetype(i)] = {points[i].x, points[i].y};
}

// A trace drawn as its segments with square ends: the raster engine draws such lines directly,
// where a polyline with round joins goes through the general stroker, which costs over ten
// times as much for a trace of a thousand points. At about a pixel a segment the joins look
// the same.
void drawTrace(QPainter& p, const QPolygonF& line, const QColor& colour, double width,
               std::vector<QLineF>& segments) {
    segments.clear();
    for (qsizetype i = 1; i < line.size(); ++i) segments.emplace_back(line[i - 1], line[i]);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawLines(segments.data(), int(segments.size()));
}

}  // namespace

SpectrumCanvas::SpectrumCanvas(SpectrumState& state, Samples samples, QWidget* parent)
    : VisualiserView(true, parent), state_(state), samples_(std::move(samples)) {}

void SpectrumCanvas::setStyle(VisualiserStyle style) {
    style_ = style;
    update();
}

void SpectrumCanvas::load(const WaveLayer& layer) {
    std::span<float> buffer(state_.samples);
    if (!running() || !samples_) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return;
    }
    samples_(buffer, layer.delaySeconds);
    const float gain = layer.muted ? 0.0f : float(layer.volume);
    if (gain != 1.0f)
        for (float& s : buffer) s *= gain;
}

void SpectrumCanvas::paintEvent(QPaintEvent*) {
    const double w = width(), h = height();
    const auto& layers = this->layers();
    const int n = int(layers.size());
    if (w <= 0 || h <= 0 || n == 0) return;
    const double now = frameTime();
    const double dt = std::clamp(now - state_.lastFrameSec, 0.001, 0.1);
    state_.lastFrameSec = now;
    state_.prepare(n);
    bands_.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        load(layers[size_t(i)]);
        SpectrumAnalyser& a = state_.analysers[size_t(i)];
        a.analyse(state_.samples, dt);
        bands_[size_t(i)] = {a.levels(), a.peaks(), a.bass(), a.kick()};
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    switch (style_) {
        case VisualiserStyle::spectrum:
            drawSpectrum(p, w, h);
            break;
        case VisualiserStyle::radial:
            drawRadial(p, w, h, now);
            break;
        case VisualiserStyle::scope:
            drawScope(p, w, h);
            break;
        case VisualiserStyle::spectrogram:
            drawSpectrogram(p, w, h);
            break;
        case VisualiserStyle::particles:
            drawParticles(p, w, h, dt);
            break;
        case VisualiserStyle::sheets:
        case VisualiserStyle::dolphins:
            break;
    }
}

void SpectrumCanvas::drawSpectrum(QPainter& p, double w, double h) {
    const DrawPalette palette = drawPalette(Desk::theme());
    layoutBars(bars_, layers(), bands_, palette, w, h);
    if (!bars_.drawn) return;
    for (const BarRect& r : bars_.segments) fillGradientRect(p, r, 0.95, 0.5);
    for (const BarRect& r : bars_.floorMarks) fillSolidRect(p, r, 0.16);
    for (const BarRect& r : bars_.reflections) fillGradientRect(p, r, 0.18, 0);
    for (const BarRect& r : bars_.caps) fillSolidRect(p, r, 0.85);
    p.setPen(QPen(qColor(palette.ink, 0.12), 1));
    p.drawLine(QPointF(20, bars_.base + 1), QPointF(w - 20, bars_.base + 1));
}

void SpectrumCanvas::drawRadial(QPainter& p, double w, double h, double now) {
    const DrawPalette palette = drawPalette(Desk::theme());
    layoutRadial(radial_, layers(), bands_, palette, w, h, now);
    const RadialFrame& f = radial_;
    const QPointF centre(f.cx, f.cy);
    blur_.paint(p, size(), f.haloBlur, [&](QPainter& layer) {
        layer.setPen(QPen(qColor(f.glow, f.haloOpacity), f.haloWidth));
        layer.setBrush(Qt::NoBrush);
        layer.drawEllipse(centre, f.r0, f.r0);
    });
    for (const Spoke& s : f.spokes) {
        QLinearGradient g(s.x0, s.y0, s.x1, s.y1);
        g.setColorAt(0, qColor(s.colour, 0.95));
        g.setColorAt(1, qColor(s.colour, 0.45));
        p.setPen(QPen(QBrush(g), f.spokeW, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(s.x0, s.y0), QPointF(s.x1, s.y1));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(qColor(palette.ink, 0.85));
    for (const Dot& d : f.peakDots) p.drawEllipse(QPointF(d.x, d.y), 1.5, 1.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(qColor(palette.ink, f.innerOpacity), 1.5));
    p.drawEllipse(centre, f.r0, f.r0);
}

void SpectrumCanvas::drawScope(QPainter& p, double w, double h) {
    const DrawPalette palette = drawPalette(Desk::theme());
    const double mid = h / 2;
    QPainterPath grid;
    for (int k = 1; k <= 7; ++k) grid.moveTo(w * k / 8, 0), grid.lineTo(w * k / 8, h);
    for (int k = 1; k <= 3; ++k) grid.moveTo(0, h * k / 4), grid.lineTo(w, h * k / 4);
    p.strokePath(grid, QPen(qColor(palette.ink, 0.06), 1));
    p.setPen(QPen(qColor(palette.ink, 0.14), 1));
    p.drawLine(QPointF(0, mid), QPointF(w, mid));
    // Every trace's glow goes into one blurred layer under the sharp traces: one blur a frame
    // however many outputs there are.
    int start = 0;
    traces_.resize(layers().size());
    for (size_t j = 0; j < layers().size(); ++j) {
        load(layers()[j]);  // the frame step left only the last layer's samples
        if (j == 0) start = scopeTrigger(state_.samples);
        scopeTrace(trace_, state_.samples, start, w, h);
        tracePolyline(traces_[j], trace_);
    }
    const auto colourOf = [&](size_t j) {
        return colour_rules::layerColour(layers()[j], palette.priming);
    };
    const auto strength = [&](size_t j) { return layers()[j].muted ? 0.3 : 1.0; };
    blur_.paint(p, size(), 7, [&](QPainter& glow) {
        for (size_t j = 0; j < traces_.size(); ++j)
            drawTrace(glow, traces_[j], qColor(colourOf(j), 0.5 * strength(j)), 4, segments_);
    });
    for (size_t j = 0; j < traces_.size(); ++j)
        drawTrace(p, traces_[j], qColor(colourOf(j), 0.9 * strength(j)), 1.4, segments_);
}

void SpectrumCanvas::drawSpectrogram(QPainter& p, double w, double h) {
    const DrawPalette palette = drawPalette(Desk::theme());
    advanceSpectrogram(state_, layers(), bands_, palette);
    if (state_.pixels.size() < size_t(spectrogramStride) * spectrogramHeight) return;
    const QImage image(state_.pixels.data(), spectrogramWidth, spectrogramHeight, spectrogramStride,
                       QImage::Format_RGBX8888);  // no copy
    const QRectF rect(12, 12, w - 24, h - 24);
    if (rect.width() <= 0 || rect.height() <= 0) return;
    QPainterPath rounded;
    rounded.addRoundedRect(rect, 10, 10);
    p.save();
    p.setClipPath(rounded);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect, image);
    p.strokePath(rounded, QPen(qColor(palette.ink, 0.1), 1));
    p.restore();
}

void SpectrumCanvas::drawParticles(QPainter& p, double w, double h, double dt) {
    const DrawPalette palette = drawPalette(Desk::theme());
    stepParticles(state_, layers(), bands_, w, h, dt);
    const ParticleGlow glow = particleGlow(layers(), bands_, palette);
    const double bm = glow.bass;
    const double gw = w * (0.4 + 0.5 * bm), gh = 60 + 90 * bm;
    blur_.paint(p, size(), 24, [&](QPainter& layer) {
        layer.setPen(Qt::NoPen);
        layer.setBrush(qColor(glow.colour, 0.25 + 0.5 * bm));
        layer.drawEllipse(QRectF(w / 2 - gw / 2, h - 0.35 * gh, gw, gh));
    });
    const double floor = 26 * bm + 10;
    QLinearGradient g(0, h - floor, 0, h);
    g.setColorAt(0, qColor(glow.colour, 0));
    g.setColorAt(1, qColor(glow.colour, 0.22 + 0.3 * bm));
    p.fillRect(QRectF(0, h - floor, w, floor), g);

    const auto colourOf = [&](const SpectrumState::Particle& q) {
        return lifted(layerColour(layers()[size_t(q.layer)], palette.priming), q.pitch * 0.42);
    };
    p.setPen(Qt::NoPen);
    bool blooms = false;
    for (const auto& q : state_.particles) {
        const double r = q.size * (0.6 + 0.4 * q.life);
        p.setBrush(qColor(colourOf(q), std::clamp(q.life, 0.0, 1.0) * 0.95));
        p.drawEllipse(QPointF(q.x, q.y), r, r);
        blooms = blooms || q.size > 3.2;
    }
    if (!blooms) return;
    blur_.paint(p, size(), 5, [&](QPainter& layer) {
        layer.setPen(Qt::NoPen);
        for (const auto& q : state_.particles) {
            if (q.size <= 3.2) continue;
            layer.setBrush(qColor(colourOf(q), std::max(q.life, 0.0) * 0.35));
            layer.drawEllipse(QPointF(q.x, q.y), q.size * 1.6, q.size * 1.6);
        }
    });
}

}  // namespace ondrel
