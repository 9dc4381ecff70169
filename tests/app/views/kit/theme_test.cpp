#include "app/views/kit/theme.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace ondrel {
namespace {

TEST(Theme, PaletteFollowsAppearanceAndSystemScheme) {
    struct Case {
        Appearance appearance;
        bool systemDark;
        bool paper;
    };
    for (const Case& c :
         {Case{Appearance::dark, false, false}, Case{Appearance::dark, true, false},
          Case{Appearance::light, true, true}, Case{Appearance::light, false, true},
          Case{Appearance::autoMode, true, false}, Case{Appearance::autoMode, false, true}}) {
        EXPECT_EQ(Theme::forAppearance(c.appearance, c.systemDark).palette.isPaper, c.paper)
            << int(c.appearance) << " dark " << c.systemDark;
    }
    // The desk keeps Onyx whatever the window chose.
    EXPECT_FALSE(Desk::theme().palette.isPaper);
    EXPECT_EQ(Desk::theme().palette.ink, (RGB{246, 246, 248}));
}

TEST(Theme, AnyHueIndexLandsOnTheRamp) {
    const Theme onyx{Palette::onyx()};
    EXPECT_EQ(onyx.hue(-1), onyx.palette.ramp[4]);
    EXPECT_EQ(onyx.hue(7), onyx.palette.ramp[2]);
    EXPECT_EQ(onyx.hue(-6), onyx.palette.ramp[4]);
    EXPECT_EQ(onyx.accent(), (RGB{120, 204, 180}));
    EXPECT_EQ(Theme{Palette::bone()}.accent(), (RGB{58, 120, 106}));
}

// The rim shows only along the top 12 % of the shape: bright white on Bone, faint ink on Onyx.
TEST(Theme, TopHighlightFadesOutBelowTheTopEdge) {
    for (const Palette* palette : {&Palette::bone(), &Palette::onyx()}) {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintTopHighlight(painter, QRectF(0, 0, 100, 100), 0, Theme{*palette});
        painter.end();
        const QColor top = image.pixelColor(50, 0);
        if (palette->isPaper) {
            EXPECT_GT(top.alpha(), 120);
            EXPECT_EQ(top.red(), 255);
        } else {
            EXPECT_GT(top.alpha(), 5);
            EXPECT_LT(top.alpha(), 30);
        }
        EXPECT_EQ(image.pixelColor(0, 50).alpha(), 0) << "side at half height";
        EXPECT_GT(image.pixelColor(0, 3).alpha(), 0) << "square corner drawn to the edge";
    }
}

}  // namespace
}  // namespace ondrel
