#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/views/kit/desk_keys.h"
#include "app/views/kit/desk_meter.h"
#include "app/views/kit/reading_start.h"
#include "app/views/kit/status_glyph.h"
#include "app/views/kit/svg_path_parser.h"
#include "kit_shots.h"

namespace ondrel {
namespace {

TEST(StatusGlyph, ArtworkParsesAndEachGlyphDrawsItsParts) {
    for (const char* data :
         {StatusGlyphArt::upperRing, StatusGlyphArt::lowerRing, StatusGlyphArt::wave}) {
        SVGPathParser parser(data);
        const QRectF bounds = parser.path().boundingRect();
        EXPECT_TRUE(parser.complete());
        EXPECT_TRUE(QRectF(95, 87, 696, 710).adjusted(-1, -1, 1, 1).contains(bounds))
            << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height();
    }
    const double size = 128;
    auto alpha = [](const QImage& image, double x, double y) {
        return qAlpha(image.pixel(int(x), int(y)));
    };
    const QImage sending = StatusGlyphImage::make(StatusGlyph::sending, size);
    const QImage idle = StatusGlyphImage::make(StatusGlyph::idle, size);
    const QImage attention = StatusGlyphImage::make(StatusGlyph::attentionIdle, size);
    const double k = 0.94 * size / 710;
    const double ringTop = size / 2 - 327 * k;  // the ring's middle radius, straight up
    EXPECT_GT(alpha(sending, size / 2, ringTop), 200);
    EXPECT_GT(alpha(idle, size / 2, size / 2 + 14 * k), 200);  // the flat bar
    EXPECT_EQ(alpha(idle, size / 2 + 120 * k, size / 2 - 120 * k), 0);
    EXPECT_EQ(alpha(idle, 2, size / 2 - 30), 0);  // the ring is open at the sides
    const double u = size / 20;
    EXPECT_GT(alpha(attention, 17 * u, 3.4 * u), 200);          // the dot
    EXPECT_EQ(alpha(attention, 17 * u - 2.9 * u, 3.4 * u), 0);  // its clear margin
    for (StatusGlyph glyph : {StatusGlyph::sending, StatusGlyph::idle,
                              StatusGlyph::attentionSending, StatusGlyph::attentionIdle}) {
        EXPECT_EQ(&StatusGlyphImage::cached(glyph), &StatusGlyphImage::cached(glyph));
        QImage big = StatusGlyphImage::make(glyph, 128);
        big.save(
            QStringLiteral(ONDREL_BINARY_DIR "/screenshots/kit/status-%1.png").arg(int(glyph)));
    }
    EXPECT_EQ(StatusGlyphImage::cached(StatusGlyph::idle).width(), 18);
}

TEST(DeskEdges, TinyMetersAndRooms) {
    EXPECT_TRUE(DeskMeter::segments(14, 6, 1, 1, {}).empty());  // blocks of 0 px
    EXPECT_EQ(DeskMeter::segments(15, 6, 1, 1, {}).size(), 8u);
    EXPECT_EQ(DeskSplitKeys::widths(0.5), (SplitWidths{0, 0}));
}

TEST(ReadingStart, RightToLeftStripsStartAtTheirFirstItem) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QApplication::setLayoutDirection(direction);
        QScrollArea strip;
        strip.resize(300, 120);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        std::vector<QWidget*> items;
        for (int i = 0; i < 8; ++i) {
            auto* item = new QWidget(row);
            item->setFixedSize(90, 80);
            layout->addWidget(item);
            items.push_back(item);
        }
        strip.setWidget(row);
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
        QScrollBar* bar = strip.horizontalScrollBar();
        bar->setValue(bar->maximum() / 2);  // somewhere in the middle of the strip
        const int before = bar->value();
        bringToReadingStart(&strip, items.front());
        QWidget* viewport = strip.viewport();
        auto firstAtRightEdge = [&] {
            return items.front()->mapTo(viewport, QPoint(items.front()->width(), 0)).x() ==
                   viewport->width();
        };
        if (direction == Qt::RightToLeft) {
            EXPECT_TRUE(testkit::waitFor(firstAtRightEdge)) << bar->value();
        } else {
            EXPECT_FALSE(testkit::waitFor(firstAtRightEdge, 200));  // nothing happens
            EXPECT_EQ(bar->value(), before);
        }
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace ondrel
