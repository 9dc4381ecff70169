#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "app/views/kit/motion.h"
#include "app/views/kit/theme.h"
#include "app/views/visualisers/visual_colours.h"
#include "app/views/visualisers/visualiser_well.h"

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
    void envelope(std::span<float> out, double) {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = float(0.12 + 0.1 * std::sin(double(i) / 23) + 0.08 * std::sin(double(i) / 7));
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

TEST_F(WellFixture, FramesAt60WhileSendingAnd10OtherwiseAndNoneWhenHidden) {
    struct Case {
        VisualiserStyle style;
        bool running;
        long frames;
    };
    for (const Case& k :
         {Case{VisualiserStyle::spectrum, true, 60}, Case{VisualiserStyle::spectrum, false, 10},
          Case{VisualiserStyle::sheets, true, 60}, Case{VisualiserStyle::sheets, false, 10}}) {
        show(k.style, 1, k.running);
        const long before = well.current()->frames();
        FrameClock::shared().advance(1.0);
        EXPECT_EQ(well.current()->frames() - before, k.frames);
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

}  // namespace
}  // namespace ondrel
