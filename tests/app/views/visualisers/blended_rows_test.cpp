#include "app/views/visualisers/blended_rows.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

#include "app/views/visualisers/blur_layer.h"
#include "app/views/visualisers/row_blend.h"
#include "core/visual/premultiplied_pixel.h"

namespace ondrel {
namespace {

// Every build of the scale-back's rows lays what a pixel at a time lays: in place and over
// pixels that hold something, at mixes from none to nearly all of the lower row, over runs that
// start and end anywhere and cross a stretch where both rows are clear.
TEST(BlendedRows, EveryBuildLaysWhatOnePixelAtATimeLays) {
    constexpr int width = 67;
    std::uint32_t state = 7;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    // Premultiplied channels in 64ths of a level, as a widened row holds them; 20 … 35 clear.
    std::vector<std::int16_t> upper(width * 4 + 8), lower(width * 4 + 8);
    for (auto* row : {&upper, &lower})
        for (int x = 0; x < width; ++x) {
            const int alpha = x >= 20 && x < 36 ? 0 : int(next() >> 16) % (255 * 64 + 1);
            for (int c = 0; c < 3; ++c)
                (*row)[size_t(x * 4 + c)] = std::int16_t(next() % (alpha + 1));
            (*row)[size_t(x * 4 + 3)] = std::int16_t(alpha);
        }
    std::vector<std::uint32_t> background(width);
    for (std::uint32_t& p : background) {
        const std::uint32_t a = next() >> 24;
        p = a << 24 | (next() >> 8) % (a + 1) << 16 | (next() >> 8) % (a + 1) << 8 |
            (next() >> 8) % (a + 1);
    }
    struct Case {
        int from, to, mix;
        bool replace;
    };
    const Case cases[] = {
        {0, width, 0, true}, {0, width, 16384, false}, {3, 61, 32767, false},    {5, 6, 1, true},
        {1, 44, 9000, true}, {17, 40, 24000, false},   {8, 8 + 16, 12345, false}};
    for (const Case& k : cases) {
        std::vector<std::uint32_t> expected = background;
        for (int x = k.from; x < k.to; ++x) {
            const std::uint32_t p = blendedPixel(upper.data(), lower.data(), x, k.mix);
            expected[size_t(x)] = k.replace ? p : over(p, expected[size_t(x)]);
        }
        for (int build = 0; build < 2; ++build) {
            if (!blendedRowsBuildRuns(build)) continue;
            std::vector<std::uint32_t> laid = background;
            layBlendedRow(laid.data(), upper.data(), lower.data(), k.from, k.to, k.mix, k.replace,
                          build);
            EXPECT_EQ(laid, expected) << "build " << build << " from " << k.from << " to " << k.to
                                      << " mix " << k.mix << (k.replace ? " in place" : " over");
        }
    }
    EXPECT_TRUE(blendedRowsBuildRuns(0));
}

// Every build of a blurred layer gives the same bytes, blurred and laid back in place or over
// a backing: wide and narrow blurs, at two scales, a drawing cut by the widget's edge, one too
// narrow for a whole run of four, and one layer kept through frames that draw less and less.
TEST(BlendedRows, EveryBuildBlursAndLaysBackTheSameBytes) {
    if (!blendedRowsBuildRuns(1)) GTEST_SKIP() << "this processor runs only the four-pixel build";
    struct Case {
        const char* name;
        QSizeF size;
        double radius, sigmaPixels, scale;
        QRectF disc;
        bool replace;
    };
    const Case cases[] = {
        {"wide", {300, 120}, 7, 2, 1, {40, 30, 200, 50}, true},
        {"narrow at twice the scale", {300, 120}, 5, 1.5, 2, {100, 50, 30, 20}, false},
        {"cut by the edge", {300, 120}, 7, 2, 1, {250, -20, 90, 60}, false},
        {"three pixels wide", {9, 40}, 7, 2, 1, {2, 10, 5, 20}, true},
        {"smaller", {300, 120}, 7, 2, 1, {140, 60, 8, 8}, false},
    };
    BlurLayer layers[2];  // kept through the frames, as a canvas keeps its own
    for (const Case& k : cases) {
        const auto draw = [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(250, 180, 60, 210));
            p.drawEllipse(k.disc);
            p.setBrush(QColor(60, 200, 250, 120));
            p.drawRect(k.disc.adjusted(10, 5, -10, -5));
        };
        QImage laid[2];
        for (int build = 0; build < 2; ++build) {
            layers[build].useBuild(build);
            laid[build] = QImage(int(k.size.width() * k.scale), int(k.size.height() * k.scale),
                                 QImage::Format_ARGB32_Premultiplied);
            laid[build].fill(k.replace ? QColor(Qt::transparent) : QColor(30, 40, 50));
            ASSERT_TRUE(layers[build].render(k.size, k.radius, BlurLayer::painted(draw),
                                             BlurLayer::spread(k.disc, k.radius), k.sigmaPixels));
            QImage& image = laid[build];
            layers[build].layInto({reinterpret_cast<std::uint32_t*>(image.bits()), image.width(),
                                   image.height(), int(image.bytesPerLine() / 4)},
                                  k.scale, k.replace);
        }
        EXPECT_EQ(laid[0], laid[1]) << k.name;
        EXPECT_NE(laid[0].pixel(int(k.disc.center().x() * k.scale) % laid[0].width(),
                                int(k.disc.center().y() * k.scale) % laid[0].height()),
                  k.replace ? 0u : qRgb(30, 40, 50))
            << k.name;
    }
}

}  // namespace
}  // namespace ondrel
