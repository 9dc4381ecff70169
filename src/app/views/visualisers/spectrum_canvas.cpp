#include "app/views/visualisers/spectrum_canvas.h"

#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/views/kit/theme.h"
#include "app/views/visualisers/visual_colours.h"
#include "core/visual/premultiplied_pixel.h"
#include "core/visual/ring_raster.h"
#include "core/visual/shape_raster.h"
#include "core/visual/sheet_raster.h"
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

PixelTarget pixelsOf(QImage& image) {
    return {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
            int(image.bytesPerLine() / 4)};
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
    settleVectorState();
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
    // Everything goes into the canvas's own pixels, in order, and down in one piece: the
    // blurred halo, the spokes, the peak dots and the inner circle.
    const PixelTarget target = pixels_.begin(p, size());
    if (target.pixels == nullptr) return;
    const double scale = pixels_.scale();
    const double haloReach = f.r0 + f.haloWidth / 2;
    if (blur_.render(
            size(), f.haloBlur,
            [&](QImage& layer, QPointF origin, double reduction) {
                strokeRing(pixelsOf(layer), f.cx * reduction - origin.x(),
                           f.cy * reduction - origin.y(), f.r0 * reduction,
                           f.haloWidth / 2 * reduction, premultipliedArgb(f.glow, f.haloOpacity));
            },
            BlurLayer::spread(
                QRectF(f.cx - haloReach, f.cy - haloReach, 2 * haloReach, 2 * haloReach),
                f.haloBlur)))
        pixels_.drawn(blur_.layInto(target, scale, true));
    for (const Spoke& s : f.spokes)
        pixels_.drawn(fillSpoke(target, s.x0 * scale, s.y0 * scale, s.x1 * scale, s.y1 * scale,
                                f.spokeW / 2 * scale, s.colour, 0.95, 0.45));
    const std::uint32_t dot = premultipliedArgb(palette.ink, 0.85);
    for (const Dot& d : f.peakDots)
        pixels_.drawn(fillDisc(target, d.x * scale, d.y * scale, 1.5 * scale, dot));
    pixels_.drawn(strokeRing(target, f.cx * scale, f.cy * scale, f.r0 * scale, 0.75 * scale,
                             premultipliedArgb(palette.ink, f.innerOpacity)));
    pixels_.paint(p);
}

void SpectrumCanvas::drawScope(QPainter& p, double w, double h) {
    const DrawPalette palette = drawPalette(Desk::theme());
    const double mid = h / 2;
    // The traces go into the canvas's own pixels, over their glow: every trace's glow in one
    // blurred layer (one blur a frame however many outputs there are), scaled back into those
    // pixels, then the sharp traces; the rows drawn go down in one piece.
    int start = 0;
    traces_.resize(layers().size());
    // How far the traces reach, for the glow's layer: two running extremes each way, two
    // points at a time, as one alone waits on every comparison before.
    double top0 = mid, top1 = mid, bottom0 = mid, bottom1 = mid;
    for (size_t j = 0; j < layers().size(); ++j) {
        load(layers()[j]);  // the frame step left only the last layer's samples
        if (j == 0) start = scopeTrigger(state_.samples);
        scopeTrace(traces_[j], state_.samples, start, w, h);
        const std::vector<TracePoint>& trace = traces_[j];
        size_t i = 0;
        for (; i + 2 <= trace.size(); i += 2) {
            top0 = std::min(top0, trace[i].y), bottom0 = std::max(bottom0, trace[i].y);
            top1 = std::min(top1, trace[i + 1].y), bottom1 = std::max(bottom1, trace[i + 1].y);
        }
        if (i < trace.size())
            top0 = std::min(top0, trace[i].y), bottom0 = std::max(bottom0, trace[i].y);
    }
    const double top = std::min(top0, top1), bottom = std::max(bottom0, bottom1);
    const auto colourOf = [&](size_t j) {
        return colour_rules::layerColour(layers()[j], palette.priming);
    };
    const auto strength = [&](size_t j) { return layers()[j].muted ? 0.3 : 1.0; };
    // Every row is written below, so the last frame's pixels need no clearing first.
    const PixelTarget target = pixels_.beginUncleared(p, size());
    if (target.pixels == nullptr) return;
    const double scale = pixels_.scale();
    // The grid of 7 lines up and 3 across, and the centre line, a point wide.
    const double columns[7] = {w / 8 * scale,     w * 2 / 8 * scale, w * 3 / 8 * scale,
                               w * 4 / 8 * scale, w * 5 / 8 * scale, w * 6 / 8 * scale,
                               w * 7 / 8 * scale};
    const double rows[3] = {h / 4 * scale, h * 2 / 4 * scale, h * 3 / 4 * scale};
    const double centre = mid * scale;
    const GridUnderlay::Lines grid[2] = {
        {columns, rows, scale / 2, premultipliedArgb(palette.ink, 0.06)},
        {{}, std::span<const double>(&centre, 1), scale / 2, premultipliedArgb(palette.ink, 0.14)}};
    grid_.prepare(target.width, target.height, grid);
    pixels_.drawn({0, target.height});
    const bool glowing = blur_.render(
        size(), 7,
        [&](QImage& glow, QPointF origin, double reduction) {
            const PixelTarget layer{reinterpret_cast<std::uint32_t*>(glow.bits()), glow.width(),
                                    glow.height(), int(glow.bytesPerLine() / 4)};
            for (size_t j = 0; j < traces_.size(); ++j)
                glowTrace(layer, origin.x(), origin.y(), reduction, traces_[j], 2 * reduction,
                          qPremultiply(qColor(colourOf(j), 0.5 * strength(j)).rgba()),
                          glowScratch_);
        },
        BlurLayer::spread(QRectF(0, top - 2, w, bottom - top + 4), 7));
    // The glow goes in place of what the pixels held, the rows without it are cleared, and the
    // grid goes under it all, as if laid first.
    const RowSpan glow = glowing ? blur_.layWholeRowsInto(target, scale) : RowSpan{};
    const auto clear = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            std::uint32_t* row = target.pixels + size_t(y) * size_t(target.stride);
            std::fill(row, row + target.width, 0u);
        }
    };
    if (glow.top < glow.bottom)
        clear(0, glow.top), clear(glow.bottom, target.height);
    else
        clear(0, target.height);
    grid_.layUnder(target);
    for (size_t j = 0; j < traces_.size(); ++j)
        pixels_.drawn(strokeTrace(target, traces_[j], scale, 0.7 * scale,
                                  premultipliedArgb(colourOf(j), 0.9 * strength(j)),
                                  traceScratch_));
    pixels_.paint(p);
}

void SpectrumCanvas::drawSpectrogram(QPainter& p, double w, double h) {
    const DrawPalette palette = drawPalette(Desk::theme());
    advanceSpectrogram(state_, layers(), bands_, palette);
    if (state_.pixels.size() < size_t(spectrogramStride) * spectrogramHeight) return;
    const QRectF rect(12, 12, w - 24, h - 24);
    if (rect.width() <= 0 || rect.height() <= 0) return;
    QPainterPath rounded;
    rounded.addRoundedRect(rect, 10, 10);
    p.save();
    p.setClipPath(rounded);
    // The history scaled up smoothly over the inset, laid by hand and put down in one go.
    const QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : p.device();
    const double scale = device ? device->devicePixelRatioF() : 1.0;
    if (spectrogram_.lay(state_.pixels.data(), rect, scale))
        drawRowsInBands(p, spectrogram_.origin(), spectrogram_.image(), 0,
                        spectrogram_.image().height(), scale);
    p.strokePath(rounded, QPen(qColor(palette.ink, 0.1), 1));
    p.restore();
}

void SpectrumCanvas::drawParticles(QPainter& p, double w, double h, double dt) {
    const DrawPalette palette = drawPalette(Desk::theme());
    stepParticles(state_, layers(), bands_, w, h, dt);
    const ParticleGlow glow = particleGlow(layers(), bands_, palette);
    // Everything goes into the canvas's own pixels, in order, and down in one piece: the
    // blurred back glow, the floor's fade, the particles and their blurred bloom.
    const PixelTarget target = pixels_.begin(p, size());
    if (target.pixels == nullptr) return;
    const double scale = pixels_.scale();
    const double bm = glow.bass;
    const double gw = w * (0.4 + 0.5 * bm), gh = 60 + 90 * bm;
    const QRectF backGlow(w / 2 - gw / 2, h - 0.35 * gh, gw, gh);
    if (blur_.render(size(), 24, BlurLayer::painted([&](QPainter& layer) {
                         layer.setPen(Qt::NoPen);
                         layer.setBrush(qColor(glow.colour, 0.25 + 0.5 * bm));
                         layer.drawEllipse(backGlow);
                     }),
                     BlurLayer::spread(backGlow, 24)))
        pixels_.drawn(blur_.layInto(target, scale, true));
    const double floor = 26 * bm + 10;
    pixels_.drawn(
        fadeRows(target, (h - floor) * scale, h * scale, glow.colour, 0, 0.22 + 0.3 * bm));

    const auto colourOf = [&](const SpectrumState::Particle& q) {
        return lifted(layerColour(layers()[size_t(q.layer)], palette.priming), q.pitch * 0.42);
    };
    QRectF blooms;  // where the blooms lie
    for (const auto& q : state_.particles) {
        const double r = q.size * (0.6 + 0.4 * q.life);
        pixels_.drawn(
            fillDisc(target, q.x * scale, q.y * scale, r * scale,
                     premultipliedArgb(colourOf(q), std::clamp(q.life, 0.0, 1.0) * 0.95)));
        if (q.size > 3.2) {
            const double b = q.size * 1.6;
            blooms |= QRectF(q.x - b, q.y - b, 2 * b, 2 * b);
        }
    }
    if (!blooms.isEmpty() &&
        bloom_.render(
            size(), 5,
            [&](QImage& layer, QPointF origin, double reduction) {
                const PixelTarget bloom = pixelsOf(layer);
                for (const auto& q : state_.particles) {
                    if (q.size <= 3.2) continue;
                    fillDisc(bloom, q.x * reduction - origin.x(), q.y * reduction - origin.y(),
                             q.size * 1.6 * reduction,
                             premultipliedArgb(colourOf(q), std::max(q.life, 0.0) * 0.35));
                }
            },
            BlurLayer::spread(blooms, 5), 1.5))
        pixels_.drawn(bloom_.layInto(target, scale, false));
    pixels_.paint(p);
}

}  // namespace ondrel
