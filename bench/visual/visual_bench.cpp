// The visualisers' frame costs in a 1000 × 300 well with 1, 8 and 20 layers carrying a tone
// over a bass line: the whole frame of each style, the dolphins included (target: under 2 ms),
// and its parts apart, loading with analysis and the frame steps without drawing. The stack also
// runs with a 10-s delay spread, its longest envelope reading (from a real capture ring).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

#include "app/views/kit/theme.h"
#include "app/views/visualisers/blur_layer.h"
#include "app/views/visualisers/visual_colours.h"
#include "app/views/visualisers/visualiser_well.h"
#include "core/visual/dolphin_state.h"
#include "core/visual/shape_raster.h"
#include "core/visual/spectrum_history.h"
#include "core/visual/stack_animator.h"
#include "ring_engine/ring_engine.h"
#include "uikit/motion.h"

namespace {

using namespace ondrel;

constexpr int wellW = 1000, wellH = 300;

// Twelve seconds of a tone over a bass line, made once; each call copies the newest 2,048
// samples at the layer's delay out of it, as the engine copies out of its capture ring, so the
// loading costs what it costs there rather than two sines a sample.
const std::vector<float>& signal() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(size_t(48000 * 12));
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / 48000;
            s[i] = float(0.3 * std::sin(2 * std::numbers::pi * 1000 * t) +
                         0.4 * std::sin(2 * std::numbers::pi * 60 * t));
        }
        return s;
    }();
    return samples;
}

void music(std::span<float> out, double delay) {
    static size_t written = 48000 * 11;  // the newest sample's index, advanced 800 a call
    const std::vector<float>& s = signal();
    written = written + 800 >= s.size() ? 48000 * 11 : written + 800;
    const size_t end = written - std::min(written - out.size(), size_t(delay * 48000));
    std::copy(s.begin() + std::ptrdiff_t(end - out.size()), s.begin() + std::ptrdiff_t(end),
              out.begin());
}

// The capture ring with the twelve seconds written into it once, as both channels.
re_engine* captured() {
    static re_engine* const engine = [] {
        re_engine* e = re_engine_create();
        const std::vector<float>& s = signal();
        std::vector<float> block(2 * 512);
        for (size_t at = 0; at + 512 <= s.size(); at += 512) {
            for (size_t i = 0; i < 512; ++i) block[2 * i] = block[2 * i + 1] = s[at + i];
            re_engine_write(e, block.data(), 512);
        }
        return e;
    }();
    return engine;
}

// The stack's envelope: the engine's reading of the span, as the main window's closure pays
// for it, then a fixed wavy shape to draw, the same whatever the span.
void envelope(std::span<float> out, double span) {
    const double bucket = std::max(1.0, std::round(span * 48000 / double(out.size())));
    re_engine_envelope(captured(), out.data(), uint32_t(out.size()), uint32_t(bucket));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(0.12 + 0.1 * std::sin(double(i) / 23) + 0.08 * std::sin(double(i) / 7));
}

std::vector<WaveLayer> layersOf(int count, double spread) {
    const auto& ramp = Desk::theme().palette.ramp;
    std::vector<WaveLayer> layers;
    for (int i = 0; i < count; ++i) {
        WaveLayer l;
        l.color = layerRgb(ramp[size_t(i % 5)]);
        l.delaySeconds = count > 1 ? spread * i / (count - 1) : 0;
        layers.push_back(l);
    }
    return layers;
}

// One whole frame of a style, drawn into the well's image.
void WholeFrame(benchmark::State& state, VisualiserStyle style, double spread) {
    VisualiserWell well({music, envelope});
    well.resize(wellW, wellH);
    well.setStyle(style);
    well.setLayers(layersOf(int(state.range(0)), spread));
    well.setRunning(true);
    well.show();
    QImage image(wellW, wellH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        FrameClock::shared().advance(1.0 / 60);
        image.fill(Qt::black);
        well.current()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}
// The process's CPU time: the raster engine hands large fills to its thread pool.
BENCHMARK_CAPTURE(WholeFrame, sheets, VisualiserStyle::sheets, 1.0)
    ->MeasureProcessCPUTime()
    ->Arg(1)
    ->Arg(8)
    ->Arg(20);
BENCHMARK_CAPTURE(WholeFrame, sheets_10s_spread, VisualiserStyle::sheets, 10.0)
    ->MeasureProcessCPUTime()
    ->Arg(8)
    ->Arg(20);
BENCHMARK_CAPTURE(WholeFrame, spectrum, VisualiserStyle::spectrum, 1.0)
    ->MeasureProcessCPUTime()
    ->Arg(1)
    ->Arg(8)
    ->Arg(20);
BENCHMARK_CAPTURE(WholeFrame, radial, VisualiserStyle::radial, 1.0)
    ->MeasureProcessCPUTime()
    ->Arg(1)
    ->Arg(8)
    ->Arg(20);
BENCHMARK_CAPTURE(WholeFrame, scope, VisualiserStyle::scope, 1.0)
    ->MeasureProcessCPUTime()
    ->Arg(1)
    ->Arg(8)
    ->Arg(20);
BENCHMARK_CAPTURE(WholeFrame, spectrogram, VisualiserStyle::spectrogram, 1.0)
    ->MeasureProcessCPUTime()
    ->Arg(1)
    ->Arg(8)
    ->Arg(20);
BENCHMARK_CAPTURE(WholeFrame, particles, VisualiserStyle::particles, 1.0)
    ->MeasureProcessCPUTime()
    ->Arg(1)
    ->Arg(8)
    ->Arg(20);
BENCHMARK_CAPTURE(WholeFrame, dolphins, VisualiserStyle::dolphins, 1.0)
    ->MeasureProcessCPUTime()
    ->Arg(1)
    ->Arg(8)
    ->Arg(20);

// The parts of a canvas frame: loading and analysis of every layer, then the steps without
// drawing.
void LoadAndAnalyse(benchmark::State& state) {
    SpectrumState s;
    const auto layers = layersOf(int(state.range(0)), 1.0);
    s.prepare(int(layers.size()));
    for (auto _ : state)
        for (size_t i = 0; i < layers.size(); ++i) {
            music(s.samples, layers[i].delaySeconds);
            s.analysers[i].analyse(s.samples, 1.0 / 60);
        }
}
BENCHMARK(LoadAndAnalyse)->Arg(1)->Arg(8)->Arg(20);

void CanvasSteps(benchmark::State& state) {
    SpectrumState s;
    const auto layers = layersOf(int(state.range(0)), 1.0);
    s.prepare(int(layers.size()));
    std::vector<BandView> bands;
    for (size_t i = 0; i < layers.size(); ++i) {
        music(s.samples, 0);
        s.analysers[i].analyse(s.samples, 0.1);
        const auto& a = s.analysers[i];
        bands.push_back({a.levels(), a.peaks(), a.bass(), a.kick()});
    }
    const DrawPalette palette = drawPalette(Desk::theme());
    BarsFrame bars;
    RadialFrame radial;
    for (auto _ : state) {
        layoutBars(bars, layers, bands, palette, wellW, wellH);
        layoutRadial(radial, layers, bands, palette, wellW, wellH, 1);
        advanceSpectrogram(s, layers, bands, palette);
        stepParticles(s, layers, bands, wellW, wellH, 1.0 / 60);
    }
}
BENCHMARK(CanvasSteps)->Arg(1)->Arg(8)->Arg(20);

void StackSteps(benchmark::State& state) {
    StackAnimator a;
    const auto layers = layersOf(int(state.range(0)), 10.0);
    const int n = StackAnimator::pointCount(wellW);
    for (auto _ : state) {
        a.prepare(StackAnimator::buckets, n);
        a.loadEnvelope(true, StackAnimator::span(layers), envelope);
        a.easeCount(int(layers.size()));
        for (size_t i = 0; i < layers.size(); ++i) {
            a.fillValues(layers[i], 1, n, StackAnimator::span(layers));
            a.outline(StackAnimator::geometry(a.animatedCount, int(i), wellH), 1, wellW, n);
        }
    }
}
BENCHMARK(StackSteps)->Arg(1)->Arg(8)->Arg(20);

// The scope's sharp traces alone, drawn by hand into the well's pixels: by the widest build
// of their columns this processor runs (the second argument −1), or by the build that runs
// everywhere (0).
void ScopeTraces(benchmark::State& state) {
    std::vector<float> samples(2048);
    TraceScratch scratch;
    scratch.build = int(state.range(1));
    std::vector<std::vector<TracePoint>> traces(size_t(state.range(0)));
    for (size_t j = 0; j < traces.size(); ++j) {
        music(samples, 0.05 * double(j));
        scopeTrace(traces[j], samples, scopeTrigger(samples), wellW, wellH);
    }
    QImage image(wellW, wellH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const PixelTarget target{reinterpret_cast<std::uint32_t*>(image.bits()), wellW, wellH,
                             int(image.bytesPerLine() / 4)};
    for (auto _ : state)
        for (const auto& trace : traces) strokeTrace(target, trace, 1, 0.7, 0xe0a06040u, scratch);
}
BENCHMARK(ScopeTraces)->Args({1, -1})->Args({8, -1})->Args({20, -1})->Args({20, 0});

// The scope's glow alone: every trace's ink laid into the reduced layer, blurred, and scaled
// back over the well's pixels.
void ScopeGlow(benchmark::State& state) {
    std::vector<float> samples(2048);
    std::vector<std::vector<TracePoint>> traces(size_t(state.range(0)));
    double top = wellH / 2.0, bottom = top;
    for (size_t j = 0; j < traces.size(); ++j) {
        music(samples, 0.05 * double(j));
        scopeTrace(traces[j], samples, scopeTrigger(samples), wellW, wellH);
        for (const TracePoint& p : traces[j])
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    QImage image(wellW, wellH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const PixelTarget target{reinterpret_cast<std::uint32_t*>(image.bits()), wellW, wellH,
                             int(image.bytesPerLine() / 4)};
    BlurLayer blur;
    GlowScratch scratch;
    for (auto _ : state) {
        blur.render(
            QSizeF(wellW, wellH), 7,
            [&](QImage& glow, QPointF origin, double reduction) {
                const PixelTarget layer{reinterpret_cast<std::uint32_t*>(glow.bits()), glow.width(),
                                        glow.height(), int(glow.bytesPerLine() / 4)};
                for (const auto& trace : traces)
                    glowTrace(layer, origin.x(), origin.y(), reduction, trace, 2 * reduction,
                              0x80704830u, scratch);
            },
            BlurLayer::spread(QRectF(0, top - 2, wellW, bottom - top + 4), 7));
        blur.layInto(target, 1, false);
    }
}
BENCHMARK(ScopeGlow)->Arg(1)->Arg(8)->Arg(20);

// The dolphins' frame without drawing: hearing every layer, the simulation and the software
// render into the matrix's pixels.
void DolphinSteps(benchmark::State& state) {
    DolphinState s;
    const auto layers = layersOf(int(state.range(0)), 1.0);
    double now = 1000;
    for (auto _ : state) s.frame(layers, true, music, wellW, wellH, now += 1.0 / 60);
}
BENCHMARK(DolphinSteps)->Arg(1)->Arg(8)->Arg(20);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FrameClock::shared().setManual(true, 1000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
