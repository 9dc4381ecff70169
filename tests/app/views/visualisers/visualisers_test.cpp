#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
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
          Case{VisualiserStyle::sheets, true, 60}, Case{VisualiserStyle::sheets, false, 10},
          Case{VisualiserStyle::dolphins, true, 60}, Case{VisualiserStyle::dolphins, false, 60}}) {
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
