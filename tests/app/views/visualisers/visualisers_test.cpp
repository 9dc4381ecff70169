#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "app/views/kit/theme.h"
#include "app/views/visualisers/blur_layer.h"
#include "app/views/visualisers/spectrogram_picture.h"
#include "app/views/visualisers/visual_colours.h"
#include "app/views/visualisers/visualiser_well.h"
#include "core/visual/ring_raster.h"
#include "core/visual/shape_raster.h"
#include "core/visual/sheet_raster.h"
#include "core/visual/spectrum_history.h"
#include "uikit/blur.h"
#include "uikit/motion.h"

namespace ondrel {
namespace {

constexpr int wellW = 700, wellH = 300;

// A 1 kHz tone over a 60 Hz bass, moving on with every call, and a slowly swelling envelope.
struct Signal {
    long calls = 0;
    void samples(std::span<float> out, double delay) {
        const double offset = (++calls) * 800 - delay * 48000;
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = (offset + double(i)) / 48000;
            out[i] = float(0.3 * std::sin(2 * std::numbers::pi * 1000 * t) +
                           0.4 * std::sin(2 * std::numbers::pi * 60 * t));
        }
    }
    // Raised by `lift`; while `moving`, it moves on by a bucket with every call.
    double lift = 0;
    bool moving = false;
    long envelopeCalls = 0;
    void envelope(std::span<float> out, double) {
        const double shift = moving ? double(++envelopeCalls) : 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const double at = double(i) + shift;
            out[i] = float(lift + 0.12 + 0.1 * std::sin(at / 23) + 0.08 * std::sin(at / 7));
        }
    }
};

std::vector<WaveLayer> someLayers(int count) {
    const auto& ramp = Desk::theme().palette.ramp;
    std::vector<WaveLayer> layers;
    for (int i = 0; i < count; ++i) {
        WaveLayer l;
        l.color = layerRgb(ramp[size_t(i % 5)]);
        l.delaySeconds = 0.25 * i;
        l.muted = i == 1;
        l.priming = i == 2;
        layers.push_back(l);
    }
    return layers;
}

int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

QColor over(const RGB& ink, double opacity, const RGB& back) {
    auto mix = [&](double i, double b) { return int(std::lround(b + (i - b) * opacity)); };
    return QColor(mix(ink.r, back.r), mix(ink.g, back.g), mix(ink.b, back.b));
}

struct WellFixture : ::testing::Test {
    Signal signal;
    VisualiserWell well{{[this](std::span<float> b, double d) { signal.samples(b, d); },
                         [this](std::span<float> b, double s) { signal.envelope(b, s); }}};
    const Palette& palette = Desk::theme().palette;

    void SetUp() override {
        FrameClock::shared().setManual(true, 1000);
        well.resize(wellW, wellH);
    }
    void TearDown() override {
        well.hide();
        FrameClock::shared().setManual(false);
    }
    // Frames of the current style on the backing, as the well shows them; the last is kept.
    QImage frames(int count) {
        QImage image(wellW, wellH, QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < count; ++i) {
            FrameClock::shared().advance(1.0 / 60);
            image.fill(palette.backing.color());
            well.current()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        return image;
    }
    void show(VisualiserStyle style, int layers, bool running) {
        well.setStyle(style);
        well.setLayers(someLayers(layers));
        well.setRunning(running);
        well.show();
    }
};

TEST_F(WellFixture, FramesAt60WhileSendingAnd10OtherwiseAndNoneWhenMinimisedOrHidden) {
    // The sheets draw a frame as soon as it is taken, and take one only when their picture
    // changes: a capture that moves on changes it on every tick, a stopped one never.
    struct Case {
        VisualiserStyle style;
        bool running;
        long frames;
    };
    for (const Case& k :
         {Case{VisualiserStyle::spectrum, true, 60}, Case{VisualiserStyle::spectrum, false, 10},
          Case{VisualiserStyle::sheets, true, 60}, Case{VisualiserStyle::sheets, false, 1},
          Case{VisualiserStyle::dolphins, true, 60}, Case{VisualiserStyle::dolphins, false, 60}}) {
        SCOPED_TRACE(int(k.style) * 2 + k.running);
        signal.moving = true;
        show(k.style, 1, k.running);
        const long before = well.current()->frames();
        FrameClock::shared().advance(1.0);
        EXPECT_EQ(well.current()->frames() - before, k.frames);
        // Minimised, and then hidden, it takes none, and on the display's clock it holds no
        // timer either.
        well.showMinimized();
        const long minimised = well.current()->frames();
        FrameClock::shared().advance(1.0);
        EXPECT_EQ(well.current()->frames(), minimised);
        const double now = FrameClock::shared().now();
        FrameClock::shared().setManual(false);
        EXPECT_FALSE(FrameClock::shared().running());
        FrameClock::shared().setManual(true, now);
        well.showNormal();
        well.hide();
        const long hidden = well.current()->frames();
        FrameClock::shared().advance(1.0);
        EXPECT_EQ(well.current()->frames(), hidden);
    }
    // The style not shown takes no frames either.
    show(VisualiserStyle::sheets, 1, true);
    const long canvasFrames = well.canvas()->frames();
    FrameClock::shared().advance(0.5);
    EXPECT_EQ(well.canvas()->frames(), canvasFrames);
}

// The sheets are painted again only when what they show changes: a steady or silent capture
// takes no frames while the clock ticks, nor a step too small to move an outline by a pixel;
// a louder capture, a muted output or a capture that moves on does.
TEST_F(WellFixture, SheetsTakeFramesOnlyWhenTheirPictureChanges) {
    show(VisualiserStyle::sheets, 2, true);
    VisualiserView& view = *well.current();
    // Frames over `ticks` ticks of the clock, each painted before the next.
    const auto framesOver = [&](int ticks) {
        QCoreApplication::processEvents();
        const long frames = view.frames(), before = view.ticks();
        for (int i = 0; i < ticks; ++i) {
            FrameClock::shared().advance(1.0 / 60);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(view.ticks() - before, ticks) << "the clock reached the view";
        return view.frames() - frames;
    };
    framesOver(30);  // the first frame, painted
    std::vector<WaveLayer> layers = someLayers(2);
    struct Step {
        const char* name;
        std::function<void()> change;
        long frames;  // over the next 30 ticks
    };
    const Step steps[] = {
        {"steady", [] {}, 0},
        {"a step too small to see", [&] { signal.lift += 1e-6; }, 0},
        {"louder", [&] { signal.lift += 0.05; }, 1},
        {"an output muted", [&] { layers[0].muted = true, well.setLayers(layers); }, 1},
        {"the same layers again", [&] { well.setLayers(layers); }, 0},
        {"moving on", [&] { signal.moving = true; }, 30},
        {"held again", [&] { signal.moving = false; }, 1},
        {"stopped: silent", [&] { well.setRunning(false); }, 1},
        {"still silent", [] {}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(framesOver(30), step.frames);
    }
    // A frame taken for a moving capture draws the envelope its tick read: one read a frame.
    well.setRunning(true);
    signal.moving = true;
    framesOver(1);
    const long reads = signal.envelopeCalls;
    EXPECT_EQ(framesOver(30), 30);
    EXPECT_EQ(signal.envelopeCalls - reads, 30);
}

TEST_F(WellFixture, StoppedStylesAtRest) {
    show(VisualiserStyle::spectrum, 1, false);
    QImage image = frames(2);
    const double barW = (wellW - 181) / 48.0, base = wellH - 18;
    const int x = int(20 + barW / 2);
    EXPECT_LE(
        distance(image.pixelColor(x, int(base - 1)), over(palette.ink, 0.16, palette.backing)),
        3);  // the floor mark
    EXPECT_LE(
        distance(image.pixelColor(x, int(base - 5)), over(palette.ink, 0.85, palette.backing)),
        3);  // the peak cap, 4 points above the floor

    well.setStyle(VisualiserStyle::scope);
    image = frames(1);
    const QColor trace = image.pixelColor(wellW / 3, wellH / 2);
    EXPECT_GT(distance(trace, palette.backing.color()), 60);  // the flat trace at mid-height
    EXPECT_LE(distance(image.pixelColor(wellW / 3 + 3, wellH / 2 - 30), palette.backing.color()),
              12);

    well.setStyle(VisualiserStyle::spectrogram);
    image = frames(1);
    EXPECT_LE(distance(image.pixelColor(wellW / 2, wellH / 2), palette.backing.color()), 1);

    well.setStyle(VisualiserStyle::sheets);
    image = frames(1);
    const QColor line = image.pixelColor(wellW / 2, int(0.51 * wellH));
    EXPECT_LE(distance(line, over(palette.ramp[0], 0.92, palette.backing)), 40);
    EXPECT_LE(distance(image.pixelColor(wellW / 2, int(0.51 * wellH) - 12),
                       over(palette.backing, 1, palette.backing)),
              20);
}

TEST_F(WellFixture, SheetsAtTwiceTheScaleKeepTheirPlaces) {
    show(VisualiserStyle::sheets, 1, false);
    frames(1);
    QImage image(wellW * 2, wellH * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(palette.backing.color());
    FrameClock::shared().advance(1.0 / 10);
    well.current()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The flat line at 51 % of the height, a device pixel tall each side of it.
    const int line = int(std::lround(0.51 * wellH * 2));
    EXPECT_LE(distance(image.pixelColor(wellW, line), over(palette.ramp[0], 0.92, palette.backing)),
              40);
    EXPECT_LE(distance(image.pixelColor(wellW, line - 8), palette.backing.color()), 20);
    // The edges fade over 36 points, 72 pixels.
    EXPECT_GT(distance(image.pixelColor(80, line), palette.backing.color()), 60);
    EXPECT_LE(distance(image.pixelColor(1, line), palette.backing.color()), 24);
}

// The marker is kept between frames: it must follow the outputs' delays and the well's size.
TEST_F(WellFixture, SheetsMarkerFollowsTheDelays) {
    show(VisualiserStyle::sheets, 2, false);
    frames(1);
    const auto dotAt = [&](const QImage& image, double delay, double w, double h) {
        const StackGeometry g = StackAnimator::geometry(2, 1, h);  // the back sheet
        const QColor want = over(palette.ramp[1], g.alpha, palette.backing);
        return distance(image.pixelColor(int(StackAnimator::markerX(delay, w)), int(g.baseY)),
                        want) <= 24;
    };
    std::vector<WaveLayer> layers = someLayers(2);
    EXPECT_TRUE(dotAt(frames(1), layers[1].delaySeconds, wellW, wellH));
    const double before = layers[1].delaySeconds;
    layers[1].delaySeconds = 0.05;
    well.setLayers(layers);
    QImage image = frames(1);
    EXPECT_TRUE(dotAt(image, 0.05, wellW, wellH));
    EXPECT_FALSE(dotAt(image, before, wellW, wellH));
    well.resize(wellW / 2, wellH);
    image = frames(1);
    EXPECT_TRUE(dotAt(image, 0.05, wellW / 2, wellH));
    well.resize(wellW, wellH);
}

// Hands every event of a widget to `seen` before the widget takes it.
class EventWatch : public QObject {
  public:
    EventWatch(QObject* watched, std::function<void(QEvent*)> seen) : seen_(std::move(seen)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        seen_(event);
        return false;
    }

  private:
    std::function<void(QEvent*)> seen_;
};

// A window holding a well of sheets over a rounded backdrop, as the main window holds its well:
// painted beneath the sheets by the window, or laid by the sheets themselves. The capture's
// envelope follows `shift` and `lift` alone, so two such windows draw the same frames.
class SheetsWindow : public QWidget {
  public:
    SheetsWindow(const double& shift, const double& lift, bool backdrop)
        : well_({[](std::span<float> b, double) { std::fill(b.begin(), b.end(), 0.0f); },
                 [&shift, &lift](std::span<float> b, double) {
                     for (size_t i = 0; i < b.size(); ++i)
                         b[i] = float(lift + 0.05 + 0.04 * std::sin((double(i) + shift) / 9));
                 }},
                this) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(wellW, wellH);
        well_.setGeometry(0, 0, wellW, wellH);
        well_.setStyle(VisualiserStyle::sheets);
        well_.setLayers(someLayers(2));
        well_.setRunning(true);
        if (backdrop) well_.stack()->setBackdrop(paintBackdrop);
    }
    VisualiserWell& well() { return well_; }
    int paints = 0;  // of the window itself
    QImage shown() const {
        return screen()->grabWindow(winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter painter(this);
        paintBackdrop(painter);
    }

  private:
    static void paintBackdrop(QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.fillRect(QRectF(0, 0, wellW, wellH), QColor(60, 64, 72));
        painter.setBrush(QColor(11, 11, 13));
        painter.drawRoundedRect(QRectF(0, 0, wellW, wellH), 18, 18);
    }
    VisualiserWell well_;
};

// Rows of two images that differ, and pixels that differ by more than two steps of a channel.
std::pair<int, int> differences(const QImage& a, const QImage& b) {
    int rows = 0, pixels = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.scanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.scanLine(y));
        rows += std::memcmp(p, q, size_t(std::min(a.width(), b.width())) * 4) != 0;
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            pixels += distance(QColor(p[x]), QColor(q[x])) > 2;
    }
    return {rows, pixels};
}

// On screen a frame repaints only the rows it changes, the rows it draws in and those the frame
// before drew in, and the window then holds what a whole repaint of that frame shows: a sheet
// that grows tall and shrinks again leaves nothing behind, and the rows no sheet reaches are
// never repainted. Sheets that lay themselves over the backdrop show the same frames with nothing
// painted beneath them: to two steps of a channel, as the backdrop is laid under the sheets'
// sums before they are rounded to bytes, and the marker's dots over the whole (a hundred or so
// pixels a frame differ by a step, a few by two).
TEST(SheetsOnScreen, AFrameRepaintsOnlyTheRowsItChangesOverTheSameBackdrop) {
    double shift = 0, lift = 0;
    FrameClock::shared().setManual(true, 1000);
    SheetsWindow beneath(shift, lift, false), laid(shift, lift, true);
    beneath.show();
    laid.show();
    QCoreApplication::processEvents();
    QRegion painted;
    EventWatch watch(beneath.well().stack(), [&](QEvent* event) {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    });
    struct Step {
        const char* name;
        double lift;
    };
    for (const Step& step : {Step{"moving on", 0}, Step{"moving on again", 0},
                             Step{"grown tall", 0.5}, Step{"shrunk back", 0}, Step{"moving", 0}}) {
        SCOPED_TRACE(step.name);
        shift += 3, lift = step.lift;
        painted = {};
        laid.paints = 0;
        FrameClock::shared().advance(1.0 / 60);
        QCoreApplication::processEvents();
        ASSERT_FALSE(painted.isEmpty());
        EXPECT_EQ(painted.boundingRect().left(), 0);
        EXPECT_EQ(painted.boundingRect().width(), wellW);
        EXPECT_GT(painted.boundingRect().top(), 0) << "the rows above every sheet";
        const QImage shown = beneath.shown();
        const QImage whole = beneath.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        EXPECT_EQ(differences(shown, whole).first, 0) << "rows unlike a whole repaint";
        const QImage over = laid.shown();
        ASSERT_EQ(over.size(), shown.size());
        EXPECT_EQ(differences(over, shown).second, 0) << "pixels unlike the sheets over the well";
        EXPECT_EQ(laid.paints, 0) << "the window painted beneath the sheets";
    }
    FrameClock::shared().setManual(false);
}

// At rest the radial figure is its inner circle (r0 = 0.17 of the well's height, ink at 0.55)
// over a halo in the backing's own colour, with nothing inside it: in the same places at twice
// the scale.
TEST_F(WellFixture, StoppedRadialKeepsItsInnerCircleAtEveryScale) {
    show(VisualiserStyle::radial, 1, false);
    frames(1);
    const double cx = wellW / 2.0, cy = wellH / 2.0, r0 = 0.17 * wellH;
    for (const int scale : {1, 2}) {
        QImage image(wellW * scale, wellH * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(palette.backing.color());
        FrameClock::shared().advance(1.0 / 10);
        well.current()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The circle's pen, 1.5 points wide, covers three quarters of the pixel each side of
        // it at 1 and two whole pixels at 2.
        const double cover = scale == 1 ? 0.75 : 1.0;
        const QColor ink = over(palette.ink, 0.55 * cover, palette.backing);
        for (const QPointF at : {QPointF(cx, cy - r0 - 0.5), QPointF(cx - r0 - 0.5, cy),
                                 QPointF(cx + r0 - 0.5, cy), QPointF(cx, cy + r0 - 0.5)}) {
            const QPoint pixel((at * scale).toPoint());
            EXPECT_LE(distance(image.pixelColor(pixel), ink), 6)
                << "scale " << scale << " at " << pixel.x() << ", " << pixel.y();
        }
        EXPECT_LE(
            distance(image.pixelColor(int(cx * scale), int(cy * scale)), palette.backing.color()),
            1);
        EXPECT_LE(distance(image.pixelColor(int(cx * scale), int((cy - r0 + 3) * scale)),
                           palette.backing.color()),
                  1);
    }
}

// The sheets' own rasteriser against the raster engine filling the same outline.
TEST(SheetRaster, CoversPixelsAsTheRasterEngineFillsTheOutline) {
    constexpr int w = 240, h = 80;
    constexpr double centre = 40.5;
    std::vector<float> top(w + 1);
    QPolygonF outline;
    for (int x = 0; x <= w; ++x) {
        const double half = 16 + 12 * std::sin(x / 11.0) + 3 * std::sin(x / 3.0);
        top[size_t(x)] = float(centre - half);
        outline << QPointF(x, top[size_t(x)]);
    }
    for (int x = w; x >= 0; --x) outline << QPointF(x, 2 * centre - top[size_t(x)]);
    const RGB colour{230, 120, 40};
    QImage ours(w, h, QImage::Format_ARGB32_Premultiplied), theirs = ours;
    ours.fill(Qt::transparent);
    theirs.fill(Qt::transparent);
    SheetRaster raster;
    raster.begin(reinterpret_cast<std::uint32_t*>(ours.bits()), w, h, int(ours.bytesPerLine() / 4));
    SheetStyle style;
    style.underlay = layerRgb(colour);
    style.underlayOpacity = 0.8;
    const std::span<float> curve = raster.addSheet(centre, style);
    std::copy(top.begin(), top.end(), curve.begin());
    raster.draw();
    QPainter p(&theirs);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour.color(0.8));
    p.drawPolygon(outline);
    p.end();
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                              std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 3);
}

PixelTarget targetOf(QImage& image) {
    return {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
            int(image.bytesPerLine() / 4)};
}

// A trace's glow laid column by column is, once blurred, the blurred stroke of the trace,
// however finely the trace is cut.
TEST(ScopeGlow, BlurredItIsTheBlurredStroke) {
    constexpr int w = 300, h = 100;
    for (const int points : {1024, 150}) {
        QPolygonF trace;
        std::vector<TracePoint> drawn;
        for (int k = 0; k < points; ++k) {
            const double x = w * double(k) / (points - 1);
            trace << QPointF(x, 50 + 30 * std::sin(x / 6.0) + 5 * std::sin(x / 1.3));
            drawn.push_back({trace.back().x(), trace.back().y()});
        }
        const QRgb colour = qRgba(255, 200, 100, 128);
        QImage ours(w, h, QImage::Format_ARGB32_Premultiplied), theirs = ours;
        ours.fill(Qt::transparent);
        theirs.fill(Qt::transparent);
        GlowScratch scratch;
        glowTrace(targetOf(ours), 0, 0, 1, drawn, 0.6, qPremultiply(colour), scratch);
        QPainter p(&theirs);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addPolygon(trace);
        p.strokePath(
            path, QPen(QColor::fromRgba(colour), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.end();
        gaussianBlur(ours, 2);
        gaussianBlur(theirs, 2);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 2; x < w - 2; ++x) {
                const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
                worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)),
                                  std::abs(qRed(a) - qRed(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 8) << points << " points";  // of up to 128
    }
}

// How far two premultiplied images differ: the largest channel difference, and the share of
// pixels differing by more than `notable` in some channel.
struct Difference {
    int worst = 0;
    double notableShare = 0;
};

Difference differenceOf(const QImage& a, const QImage& b, int notable = 32, int margin = 0) {
    Difference d;
    long notableCount = 0, count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = margin; x < a.width() - margin; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int most =
                std::max({std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                          std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            d.worst = std::max(d.worst, most);
            notableCount += most > notable;
            ++count;
        }
    d.notableShare = double(notableCount) / double(count);
    return d;
}

// The area of each pixel that `path` stroked with `pen` covers, measured on an 8 × 8 grid of
// aliased samples a pixel (the antialiasing raster engine counts overlapping parts of a stroke
// twice), in `colour`.
QImage exactStroke(const QPainterPath& path, double width, QSize size, QRgb colour) {
    constexpr int s = 8;
    QImage big(size * s, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    QPainter p(&big);
    p.scale(s, s);
    p.strokePath(path, QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.end();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            int sum = 0;
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < s; ++i) sum += qAlpha(big.pixel(x * s + i, y * s + j));
            const int coverage = (sum + s * s / 2) / (s * s);
            out.setPixel(x, y,
                         qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour),
                                            qAlpha(colour) * coverage / 255)));
        }
    return out;
}

// The scope's traces stroked by hand against the exact area of the polyline stroked with round
// caps and joins: the same pixels, save a few inside the sharpest turns, where both sides of the
// stroke cut into one pixel and the nearer alone counts.
TEST(ScopeTrace, CoversPixelsAsTheStrokeWithRoundJoins) {
    constexpr int w = 300, h = 120;
    struct Case {
        const char* name;
        std::function<double(double)> y;
        int points;
        double scale;
        int worst;                // the largest channel difference allowed
        double notableShare;      // and the share of pixels allowed to differ by more than 32
        double from = 0, to = w;  // where the trace starts and ends, in points
    };
    const Case cases[] = {
        {"flat", [](double) { return 40.3; }, 300, 1, 8, 0},
        {"gentle", [](double x) { return 60 + 30 * std::sin(x / 16.0); }, 1024, 1, 24, 0},
        {"twice the scale", [](double x) { return 30 + 15 * std::sin(x / 8.0); }, 300, 2, 24, 0},
        {"busy", [](double x) { return 60 + 30 * std::sin(x / 6.0) + 5 * std::sin(x / 1.3); }, 300,
         1, 80, 0.001},
        {"sharp", [](double x) { return 60 + 40 * std::sin(x / 2.0); }, 300, 1, 128, 0.005},
        // Ends inside the target, neither on a whole pixel: partial blocks of columns.
        {"short", [](double x) { return 60 + 30 * std::sin(x / 9.0); }, 200, 1, 24, 0, 7.3, 289.6},
        {"short at twice the scale", [](double x) { return 30 + 15 * std::sin(x / 5.0); }, 100, 2,
         24, 0, 5.3, 137.9},
    };
    for (const Case& k : cases) {
        std::vector<TracePoint> trace;
        QPainterPath path;
        for (int i = 0; i < k.points; ++i) {
            const double x = (k.from + (std::min(k.to, w / k.scale) - k.from) * i / (k.points - 1));
            trace.push_back({x, k.y(x)});
            if (i == 0)
                path.moveTo(x * k.scale, k.y(x) * k.scale);
            else
                path.lineTo(x * k.scale, k.y(x) * k.scale);
        }
        const QRgb colour = qRgba(230, 120, 40, 230);
        QImage ours(w, h, QImage::Format_ARGB32_Premultiplied);
        ours.fill(Qt::transparent);
        TraceScratch scratch;
        const RowSpan rows = strokeTrace(targetOf(ours), trace, k.scale, 0.7 * k.scale,
                                         qPremultiply(colour), scratch);
        const Difference d =
            differenceOf(ours, exactStroke(path, 1.4 * k.scale, ours.size(), colour), 32, 2);
        EXPECT_LE(d.worst, k.worst) << k.name;
        EXPECT_LE(d.notableShare, k.notableShare) << k.name;
        // Every row holding ink is among the rows reported.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (ours.pixel(x, y) != 0) {
                    ASSERT_GE(y, rows.top) << k.name;
                    ASSERT_LT(y, rows.bottom) << k.name;
                }
    }
}

TEST(ScopeTrace, NonFiniteOrHugePointsDrawNothingOutsideTheTarget) {
    QImage image(50, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    TraceScratch scratch;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<TracePoint> trace{{0, 20}, {10, nan}, {20, 1e300}, {30, -1e300}, {50, 20}};
    const RowSpan rows = strokeTrace(targetOf(image), trace, 1, 0.7, 0xff808080u, scratch);
    EXPECT_GE(rows.top, 0);
    EXPECT_LE(rows.bottom, 40);
    EXPECT_LT(rows.top, rows.bottom);
    EXPECT_NE(image.pixel(1, 17), 0u);  // the sound start, towards a point not a number, at 0
}

// The scope's grid and centre line laid by hand against the raster engine stroking them as one
// path of lines a point wide.
TEST(ScopeGrid, LaysLinesAsTheRasterEngineStrokesThePath) {
    for (const double scale : {1.0, 2.0}) {
        const double w = 250, h = 90;
        QImage ours(int(w * scale), int(h * scale), QImage::Format_ARGB32_Premultiplied);
        QImage theirs = ours;
        ours.fill(Qt::transparent);
        theirs.fill(Qt::transparent);
        std::vector<double> columns, rows;
        QPainterPath grid;
        for (int k = 1; k <= 7; ++k)
            columns.push_back(w * k / 8 * scale), grid.moveTo(w * k / 8, 0),
                grid.lineTo(w * k / 8, h);
        for (int k = 1; k <= 3; ++k)
            rows.push_back(h * k / 4 * scale), grid.moveTo(0, h * k / 4), grid.lineTo(w, h * k / 4);
        GridScratch scratch;
        fillGrid(targetOf(ours), columns, rows, scale / 2, qPremultiply(qRgba(200, 210, 220, 40)),
                 scratch);
        QPainter p(&theirs);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.strokePath(grid, QPen(QColor(200, 210, 220, 40), 1));
        p.end();
        EXPECT_LE(differenceOf(ours, theirs, 2).worst, 2) << scale;
    }
}

// The particles' discs laid by hand against the exact area of each disc, from the smallest
// particle to the largest bloom, at whole and half pixel centres.
TEST(ParticleDisc, CoversPixelsAsTheDiscsArea) {
    const QRgb colour = qRgba(120, 220, 160, 240);
    for (const double r : {0.9, 1.5, 2.7, 4.5, 7.2})
        for (const QPointF centre : {QPointF(10, 10), QPointF(10.5, 9.25), QPointF(9.8, 10.6)}) {
            QImage ours(20, 20, QImage::Format_ARGB32_Premultiplied);
            ours.fill(Qt::transparent);
            const RowSpan rows =
                fillDisc(targetOf(ours), centre.x(), centre.y(), r, qPremultiply(colour));
            // The exact area, from an aliased disc on an 8 × 8 grid of samples a pixel.
            constexpr int s = 8;
            QImage big(20 * s, 20 * s, QImage::Format_ARGB32_Premultiplied);
            big.fill(Qt::transparent);
            QPainter p(&big);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(centre * s, r * s, r * s);
            p.end();
            int worst = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    int sum = 0;
                    for (int j = 0; j < s; ++j)
                        for (int i = 0; i < s; ++i) sum += qAlpha(big.pixel(x * s + i, y * s + j));
                    const int exact = qAlpha(colour) * ((sum + s * s / 2) / (s * s)) / 255;
                    worst = std::max(worst, std::abs(qAlpha(ours.pixel(x, y)) - exact));
                    if (ours.pixel(x, y) != 0) {
                        EXPECT_GE(y, rows.top);
                        EXPECT_LT(y, rows.bottom);
                    }
                }
            // A pixel's coverage from its centre's distance to the rim: within a sixth of the
            // paint of the exact area.
            EXPECT_LE(worst, 40) << r << " at " << centre.x() << ", " << centre.y();
        }
}

// The radial figure's rings and shaded spokes laid by hand against the raster engine stroking
// the same shapes: the inner circle and the halo's ring, spokes up, across and at slants, short
// and long, at whole and half pixel ends.
TEST(RadialRaster, RingsAndSpokesCoverPixelsAsTheRasterEngineStrokesThem) {
    constexpr int size = 120;
    const LayerRgb colour{230, 140, 90};
    struct Case {
        const char* name;
        std::function<RowSpan(const PixelTarget&)> ours;
        std::function<void(QPainter&)> theirs;
        int worst;  // the largest channel difference allowed: the engine's circles are curves
    };
    const auto ring = [&](double cx, double cy, double r, double width, double opacity) {
        return Case{"ring",
                    [=](const PixelTarget& t) {
                        return strokeRing(t, cx, cy, r, width / 2,
                                          premultipliedArgb(colour, opacity));
                    },
                    [=](QPainter& p) {
                        p.setPen(QPen(qColor(colour, opacity), width));
                        p.setBrush(Qt::NoBrush);
                        p.drawEllipse(QPointF(cx, cy), r, r);
                    },
                    40};
    };
    const auto spoke = [&](QPointF a, QPointF b, double width) {
        return Case{"spoke",
                    [=](const PixelTarget& t) {
                        return fillSpoke(t, a.x(), a.y(), b.x(), b.y(), width / 2, colour, 0.95,
                                         0.45);
                    },
                    [=](QPainter& p) {
                        QLinearGradient g(a, b);
                        g.setColorAt(0, qColor(colour, 0.95));
                        g.setColorAt(1, qColor(colour, 0.45));
                        p.setPen(QPen(QBrush(g), width, Qt::SolidLine, Qt::FlatCap));
                        p.drawLine(a, b);
                    },
                    16};
    };
    for (const Case& k :
         {ring(60, 60, 40, 1.5, 0.8), ring(60.5, 59.25, 23.3, 3, 0.55), ring(60, 60, 30, 12, 0.6),
          // the hole in row 51 is under a pixel wide and lies on a pixel's edge
          ring(60, 59.99, 10, 2, 0.7), spoke({60, 100}, {60, 10}, 2.6),
          spoke({10.5, 60.5}, {100.5, 60.5}, 3.1), spoke({20, 90}, {95, 17}, 2),
          spoke({60.3, 60.7}, {66.1, 52.4}, 4.5)}) {
        QImage ours(size, size, QImage::Format_ARGB32_Premultiplied), theirs = ours;
        ours.fill(Qt::transparent);
        theirs.fill(Qt::transparent);
        const RowSpan rows = k.ours(targetOf(ours));
        QPainter p(&theirs);
        p.setRenderHint(QPainter::Antialiasing);
        k.theirs(p);
        p.end();
        const Difference d = differenceOf(ours, theirs, 32);
        EXPECT_LE(d.worst, k.worst) << k.name;
        EXPECT_LE(d.notableShare, 0.001) << k.name;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (ours.pixel(x, y) != 0) {
                    ASSERT_GE(y, rows.top) << k.name;
                    ASSERT_LT(y, rows.bottom) << k.name;
                }
    }
    // Nothing drawn from a spoke of no length or points that are not numbers.
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_GE(fillSpoke(targetOf(image), 4, 4, 4, 4, 2, colour, 1, 1).top,
              fillSpoke(targetOf(image), 4, 4, 4, 4, 2, colour, 1, 1).bottom);
    fillSpoke(targetOf(image), nan, 4, 1e300, 4, 2, colour, 1, 1);
    strokeRing(targetOf(image), 4, nan, 3, 1, 0xff000000u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(image.pixel(x, y), 0u);
}

// The particles' floor fade laid by hand against the raster engine filling the rectangle with
// the same vertical gradient.
TEST(ParticleFloor, FadesAsTheRasterEnginesGradient) {
    for (const double scale : {1.0, 2.0}) {
        const double w = 120, h = 60, floor = 23.4;
        const LayerRgb colour{200, 160, 90};
        QImage ours(int(w * scale), int(h * scale), QImage::Format_ARGB32_Premultiplied);
        QImage theirs = ours;
        ours.fill(Qt::transparent);
        theirs.fill(Qt::transparent);
        const RowSpan rows =
            fadeRows(targetOf(ours), (h - floor) * scale, h * scale, colour, 0, 0.4);
        EXPECT_EQ(rows.bottom, int(h * scale));
        QPainter p(&theirs);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        QLinearGradient g(0, h - floor, 0, h);
        g.setColorAt(0, qColor(colour, 0));
        g.setColorAt(1, qColor(colour, 0.4));
        p.fillRect(QRectF(0, h - floor, w, floor), g);
        p.end();
        EXPECT_LE(differenceOf(ours, theirs, 2).worst, 2) << scale;
    }
}

// A blurred layer laid back by hand is what the raster engine draws scaling it back smoothly.
TEST(BlurLayerBack, LaysTheLayerAsASmoothScaleDrawsIt) {
    for (const double scale : {1.0, 2.0}) {
        const QSizeF size(240, 100);
        BlurLayer layer;
        const auto draw = [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(250, 180, 60, 200));
            p.drawEllipse(QRectF(60, 30, 80, 30));
        };
        QImage ours(int(size.width() * scale), int(size.height() * scale),
                    QImage::Format_ARGB32_Premultiplied);
        QImage theirs = ours;
        ours.fill(Qt::transparent);
        theirs.fill(Qt::transparent);
        theirs.setDevicePixelRatio(scale);
        QPainter p(&theirs);
        layer.paint(p, size, 7, draw, BlurLayer::spread(QRectF(60, 30, 80, 30), 7));
        p.end();
        const RowSpan rows = layer.layInto(targetOf(ours), scale, true);
        EXPECT_LT(rows.top, rows.bottom);
        EXPECT_LE(differenceOf(ours, theirs, 2).worst, 3) << scale;
    }
}

// One layer kept from frame to frame as the canvas keeps it, its drawings changing: each frame
// laid over a backing is the kit's blur of the drawing at the layer's size scaled back smoothly
// over it, however much or little the frame before drew and where (discs far apart on the same
// rows, one cut by the widget's edge, none at all).
TEST(BlurLayerBack, EachFrameIsTheKitsBlurWhateverTheFrameBeforeDrew) {
    struct Disc {
        QPointF centre;
        double r;
        QRgb colour;
    };
    const std::vector<std::vector<Disc>> frames = {
        {{{150, 60}, 45, qRgba(250, 180, 60, 220)}},
        {{{20, 50}, 6, qRgba(90, 200, 250, 160)}, {{270, 52}, 7, qRgba(250, 90, 120, 255)}},
        {{{296, 100}, 18, qRgba(120, 250, 140, 200)}},
        {},
        {{{140, 30}, 4, qRgba(255, 255, 255, 90)}, {{150, 90}, 12, qRgba(250, 180, 60, 255)}},
    };
    const QSizeF size(300, 120);
    const double radius = 5;
    const QColor backing(30, 40, 50);
    for (const auto& [scale, sigmaPixels] :
         std::initializer_list<std::pair<double, double>>{{1.0, 2.0}, {2.0, 2.0}, {1.0, 1.5}}) {
        const double reduction = BlurLayer::reduction(radius, sigmaPixels);
        BlurLayer layer;
        for (size_t f = 0; f < frames.size(); ++f) {
            const auto draw = [&](QPainter& p) {
                p.setPen(Qt::NoPen);
                for (const Disc& d : frames[f]) {
                    p.setBrush(QColor::fromRgba(d.colour));
                    p.drawEllipse(d.centre, d.r, d.r);
                }
            };
            QRectF bounds;
            for (const Disc& d : frames[f])
                bounds |= QRectF(d.centre - QPointF(d.r, d.r), QSizeF(2 * d.r, 2 * d.r));
            QImage ours(int(size.width() * scale), int(size.height() * scale),
                        QImage::Format_ARGB32_Premultiplied);
            ours.fill(backing);
            QImage theirs = ours;
            if (layer.render(size, radius, BlurLayer::painted(draw),
                             BlurLayer::spread(bounds, radius), sigmaPixels))
                layer.layInto(targetOf(ours), scale, false);
            // The kit's blur of the whole drawing at the layer's size, drawn back smoothly.
            QImage small(int(std::ceil(size.width() * reduction)),
                         int(std::ceil(size.height() * reduction)),
                         QImage::Format_ARGB32_Premultiplied);
            small.fill(Qt::transparent);
            QPainter s(&small);
            s.setRenderHint(QPainter::Antialiasing);
            s.scale(reduction, reduction);
            draw(s);
            s.end();
            gaussianBlur(small, radius * reduction);
            QPainter p(&theirs);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(
                QRectF(0, 0, small.width() / reduction * scale, small.height() / reduction * scale),
                small);
            p.end();
            EXPECT_LE(differenceOf(ours, theirs, 2).worst, 3)
                << "frame " << f << " at " << scale << ", σ of " << sigmaPixels;
        }
    }
}

// Laid over whatever a frame left, whole rows are what the layer laid in place over clear
// pixels gives, rows where it holds nothing cleared too; rows past them keep what they held.
// A drawing in the middle, one cut by the edges, and none in the part's first rows.
TEST(BlurLayerBack, WholeRowsAreTheLayerInPlaceOverClearPixels) {
    const QSizeF size(200, 90);
    for (const QRectF disc : {QRectF(70, 30, 60, 20), QRectF(-20, 60, 60, 50)}) {
        BlurLayer layer;
        const auto draw = [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(250, 180, 60, 200));
            p.drawEllipse(disc);
        };
        // The part reaches well above the drawing, so its first rows hold nothing.
        ASSERT_TRUE(layer.render(size, 5, BlurLayer::painted(draw),
                                 BlurLayer::spread(disc, 5).adjusted(0, -15, 0, 0)));
        QImage clear(200, 90, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        QImage held = clear;
        held.fill(QColor(30, 200, 90, 180));
        const QImage before = held;
        const RowSpan inPlace = layer.layInto(targetOf(clear), 1, true);
        const RowSpan whole = layer.layWholeRowsInto(targetOf(held), 1);
        ASSERT_LT(inPlace.top, inPlace.bottom);
        EXPECT_LE(whole.top, inPlace.top);
        EXPECT_GE(whole.bottom, inPlace.bottom);
        for (int y = 0; y < 90; ++y) {
            const QImage& expected = y >= whole.top && y < whole.bottom ? clear : before;
            ASSERT_EQ(std::memcmp(held.constScanLine(y), expected.constScanLine(y), 200 * 4), 0)
                << "row " << y << " of the drawing at " << disc.x();
        }
    }
}

TEST_F(WellFixture, AToneLightsTheBarsAroundOneKilohertz) {
    show(VisualiserStyle::spectrum, 1, true);
    const QImage image = frames(20);
    const double barW = (wellW - 181) / 48.0;
    // The tone's band stands tall; the top band stays at its floor.
    int tallest = 0, tallestTop = wellH;
    for (int band = 10; band < 48; ++band) {
        const int x = int(20 + band * (barW + 3) + barW / 2);
        int top = wellH - 20;
        while (top > 16 && distance(image.pixelColor(x, top), palette.backing.color()) > 30) --top;
        if (top < tallestTop) tallestTop = top, tallest = band;
    }
    EXPECT_GE(tallest, 20);
    EXPECT_LE(tallest, 30);
    EXPECT_LT(tallestTop, wellH / 2);
}

TEST_F(WellFixture, ScreenshotsOfEveryStyle) {
    const QString dir = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/visualisers");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (VisualiserStyle style :
         {VisualiserStyle::sheets, VisualiserStyle::spectrum, VisualiserStyle::radial,
          VisualiserStyle::scope, VisualiserStyle::spectrogram, VisualiserStyle::particles}) {
        for (int layers : {1, 3}) {
            show(style, layers, true);
            const QImage image = frames(40);
            const QString file =
                QStringLiteral("%1/%2-%3.png").arg(dir, rawValue(style)).arg(layers);
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            // Something was drawn beyond the backing.
            int drawn = 0;
            for (int y = 0; y < wellH; y += 4)
                for (int x = 0; x < wellW; x += 4)
                    drawn += distance(image.pixelColor(x, y), palette.backing.color()) > 20;
            EXPECT_GT(drawn, 50) << file.toStdString();
        }
    }
}

// The spectrogram's history scaled up by hand into its rounded inset looks as the raster
// engine's smooth scaling draws it, to a few steps of a channel, at whole and fractional scales
// and with the inset's edges between device pixels.
TEST(SpectrogramPicture, ScalesAsTheRasterEngineScalesSmoothly) {
    std::vector<std::uint8_t> history(size_t(spectrogramStride) * spectrogramHeight);
    std::uint32_t seed = 7;
    for (size_t i = 0; i < history.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        history[i] = i % 4 == 3 ? 255 : std::uint8_t(seed >> 24);
    }
    struct Case {
        QRectF rect;
        double scale;
    };
    SpectrogramPicture picture;
    for (const Case& k : {Case{{12, 12, 976, 276}, 1}, Case{{12, 12, 753, 309}, 1.5},
                          Case{{12, 12, 500, 120}, 2}, Case{{12, 12, 976, 276}, 1.25}}) {
        const QSize size(int(std::ceil((k.rect.right() + 12) * k.scale)),
                         int(std::ceil((k.rect.bottom() + 12) * k.scale)));
        const auto drawn = [&](const std::function<void(QPainter&)>& draw) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(k.scale);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath rounded;
            rounded.addRoundedRect(k.rect, 10, 10);
            p.setClipPath(rounded);
            draw(p);
            return image;
        };
        const QImage want = drawn([&](QPainter& p) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(k.rect, QImage(history.data(), spectrogramWidth, spectrogramHeight,
                                       spectrogramStride, QImage::Format_RGBX8888));
        });
        const QImage got = drawn([&](QPainter& p) {
            ASSERT_TRUE(picture.lay(history.data(), k.rect, k.scale));
            drawRowsInBands(p, picture.origin(), picture.image(), 0, picture.image().height(),
                            k.scale);
        });
        int worst = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = want.pixel(x, y), b = got.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 8) << k.rect.width() << " x " << k.rect.height() << " at " << k.scale;
    }
}

// The dolphins in a well 1024 points wide, so a cell is exactly 4 points and 300 points hold
// 75 rows with no margin.
struct DolphinScene {
    static constexpr int w = 1024, h = 300, pitch = 4, rows = 75;
    long frame = 0;
    VisualiserWell well{{[this](std::span<float> b, double) { kicks(b); }, nullptr}};

    // A 60 Hz bass for 3 frames of every 20, silent in between: a kick at each onset.
    void kicks(std::span<float> out) const {
        const bool on = frame % 20 < 3;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] =
                on ? float(0.8 * std::sin(2 * std::numbers::pi * 60 * double(i) / 48000)) : 0.0f;
    }
    DolphinScene() {
        FrameClock::shared().setManual(true, 1000);
        well.resize(w, h);
        well.setStyle(VisualiserStyle::dolphins);
        well.setLayers(someLayers(3));
        well.setRunning(true);
        well.show();
    }
    ~DolphinScene() {
        well.hide();
        FrameClock::shared().setManual(false);
    }
    QImage image;
    const QImage& next(double scale = 1) {
        ++frame;
        FrameClock::shared().advance(1.0 / 60);
        if (image.devicePixelRatio() != scale || image.isNull()) {
            image = QImage(int(w * scale), int(h * scale), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
        }
        image.fill(Qt::white);
        well.dolphins()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

TEST(DolphinWell, DotsAtCellCentresUnderADarkBandAtEachRowsTop) {
    DolphinScene scene;
    auto& well = scene.well;
    constexpr int w = DolphinScene::w, h = DolphinScene::h, rows = DolphinScene::rows;
    constexpr int pitch = DolphinScene::pitch;
    const QString dir = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/visualisers");
    ASSERT_TRUE(QDir().mkpath(dir));
    const DolphinState& state = well.dolphinState();
    for (int f = 0; f < 90; ++f) scene.next();
    for (int scale : {1, 2}) {
        const QImage& image = scene.next(scale);
        ASSERT_TRUE(image.save(QStringLiteral("%1/dolphins-dpr%2.png").arg(dir).arg(scale)));
        ASSERT_EQ(state.rows, rows);
        EXPECT_EQ(well.dolphins()->mask().size(), QSize(w * scale, h * scale));
        const QColor lit(92, 230, 224), unlit(9, 24, 25), band(3, 8, 10);
        int litCells = 0, wrongDots = 0, wrongBands = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < state.cols; ++c) {
                const QColor dot =
                    image.pixelColor(scale * (pitch * c + 2), scale * (pitch * r + 2));
                litCells += state.lit(c, r);
                wrongDots += dot != (state.lit(c, r) ? lit : unlit);
                for (int y = scale * pitch * r; y < scale * (pitch * r + 1); ++y)
                    wrongBands += image.pixelColor(scale * pitch * c + 1, y) != band;
            }
        EXPECT_EQ(wrongDots, 0) << "scale " << scale;
        EXPECT_EQ(wrongBands, 0) << "scale " << scale;
        EXPECT_GT(litCells, 100) << "scale " << scale;
    }
}

// At sizes where cells, rows and the widget's edges fall between device pixels, the frame is
// pixel for pixel what the raster engine draws for the dots and the mask scaled up without
// smoothing over the background.
TEST(DolphinWell, FractionalCellsLieWhereTheRasterEngineScalesThem) {
    struct Case {
        int w, h;
        double scale;
    };
    for (const Case& k : {Case{1000, 300, 1}, Case{1000, 300, 1.25}, Case{777, 333, 1.5},
                          Case{420, 200, 2}, Case{555, 250, 1.75}}) {
        DolphinScene scene;
        auto& well = scene.well;
        well.resize(k.w, k.h);
        QImage image(int(std::ceil(k.w * k.scale)), int(std::ceil(k.h * k.scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(k.scale);
        for (int f = 0; f < 40; ++f) {
            ++scene.frame;
            FrameClock::shared().advance(1.0 / 60);
            image.fill(Qt::white);
            well.dolphins()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        const DolphinState& state = well.dolphinState();
        QImage want(image.size(), QImage::Format_ARGB32_Premultiplied);
        want.setDevicePixelRatio(k.scale);
        want.fill(Qt::white);
        {
            const double pitch = double(k.w) / state.cols;
            const QRectF matrix(0, (k.h - pitch * state.rows) / 2, k.w, pitch * state.rows);
            QPainter p(&want);
            const DolphinColour b = DolphinState::background;
            p.fillRect(QRectF(0, 0, k.w, k.h), QColor(b.r, b.g, b.b));
            p.drawImage(matrix, QImage(state.pixels.data(), state.cols, state.rows, state.cols * 4,
                                       QImage::Format_RGBA8888_Premultiplied));
            p.drawImage(matrix, well.dolphins()->mask());
        }
        int wrong = 0, lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                wrong += image.pixel(x, y) != want.pixel(x, y);
                lit += want.pixel(x, y) == qRgb(92, 230, 224);
            }
        EXPECT_EQ(wrong, 0) << k.w << " x " << k.h << " at " << k.scale;
        EXPECT_GT(lit, 100) << k.w << " x " << k.h << " at " << k.scale;
    }
}

// A scripted run: a fixed seed, frame times and kick bursts, with the matrix dumped as it goes.
std::vector<QByteArray> scriptedDumps(const QString& path) {
    std::vector<QByteArray> dumps;
    DolphinScene run;
    run.well.dolphinState().seed = 42;
    for (int f = 0; f < 360; ++f) {
        const double before = run.well.dolphinState().lastDump;
        run.next();
        if (run.well.dolphinState().lastDump != before) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) dumps.push_back(file.readAll());
        }
    }
    return dumps;
}

TEST(DolphinDump, ScriptedRunsDumpTheSameMatrixEveryOneAndAHalfSeconds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("matrix.txt"));
    qputenv("ONDREL_MATRIX_DUMP", path.toLocal8Bit());
    const std::vector<QByteArray> first = scriptedDumps(path);
    qputenv("ONDREL_MATRIX_DUMP", path.toLocal8Bit());
    const std::vector<QByteArray> second = scriptedDumps(path);
    ASSERT_EQ(first.size(), 4u);  // at the first frame, then after each 1.5 s of frames
    EXPECT_EQ(first, second);
    EXPECT_NE(first[0], first[1]);
    for (const QByteArray& dump : first) {
        const QList<QByteArray> lines = dump.split('\n');
        ASSERT_EQ(lines.size(), DolphinScene::rows + 1);
        EXPECT_TRUE(lines.back().isEmpty());  // the last line ends with a line feed too
        for (int r = 0; r < DolphinScene::rows; ++r) {
            ASSERT_EQ(lines[r].size(), 256);
            for (char ch : lines[r]) ASSERT_TRUE(ch == '#' || ch == '.');
        }
        EXPECT_TRUE(dump.contains('#'));
    }

    // Without the variable nothing is written.
    QFile::remove(path);
    qunsetenv("ONDREL_MATRIX_DUMP");
    EXPECT_TRUE(scriptedDumps(path).empty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());  // no temporary file left behind either
}

}  // namespace
}  // namespace ondrel
