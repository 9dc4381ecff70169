#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "app/views/kit/buttons.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/popover_chrome.h"
#include "uikit/motion.h"

namespace ondrel {
namespace {

// Animations on, on the frame clock's manual time, for the length of one test.
class Animated : public testing::Test {
  protected:
    void SetUp() override {
        qputenv("ONDREL_ANIMATIONS", "on");
        FrameClock::shared().setManual(true, 1000);
    }
    void TearDown() override {
        FrameClock::shared().setManual(false);
        qputenv("ONDREL_ANIMATIONS", "off");
    }
    static void advance(double seconds) { FrameClock::shared().advance(seconds); }
};

TEST_F(Animated, HoverFillFadesEaseOutInAFifthOfASecond) {
    QWidget surface;
    HoverFill fill(&surface, QColor(0, 0, 0), QColor(200, 0, 0));
    EXPECT_EQ(fill.color(), QColor(0, 0, 0));  // base when first shown
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&surface, &enter);
    advance(0.09);  // half the time, three quarters of the way (ease-out)
    EXPECT_NEAR(fill.color().red(), 150, 3);
    advance(0.1);
    EXPECT_EQ(fill.color(), QColor(200, 0, 0));
    EXPECT_FALSE(FrameClock::shared().subscribed(&fill));  // the clock stops when it is done
}

TEST_F(Animated, ColumnFadesItsColourOverFourTenths) {
    DeskColumn column(84);
    column.setDesaturated(true);
    column.setOpacity(0.5);
    EXPECT_EQ(column.shownSaturation(), 1.0);
    advance(0.2);
    EXPECT_NEAR(column.shownSaturation(), 1 - 0.75 * 0.75, 0.03);
    EXPECT_NEAR(column.shownOpacity(), 1 - 0.5 * 0.75, 0.03);
    advance(0.25);
    EXPECT_EQ(column.shownSaturation(), 0.25);
    EXPECT_EQ(column.shownOpacity(), 0.5);
}

// The column draws through its effect only while it is faded or grey, or on its way back.
TEST_F(Animated, ColumnUsesItsEffectOnlyWhileFadedOrGrey) {
    DeskColumn column(84);
    EXPECT_EQ(column.graphicsEffect(), nullptr);
    column.setOpacity(1);
    EXPECT_EQ(column.graphicsEffect(), nullptr);
    column.setDesaturated(true);
    EXPECT_NE(column.graphicsEffect(), nullptr);
    advance(0.45);
    column.setDesaturated(false);
    column.setOpacity(0.5);
    advance(0.45);
    EXPECT_NE(column.graphicsEffect(), nullptr);  // faded
    column.setOpacity(1);
    advance(0.2);
    EXPECT_NE(column.graphicsEffect(), nullptr);  // still fading back
    advance(0.25);
    EXPECT_EQ(column.shownOpacity(), 1.0);
    EXPECT_EQ(column.graphicsEffect(), nullptr);
}

TEST_F(Animated, PopoverGrowsToNewContentInAFifthOfASecond) {
    PopoverChrome chrome(Theme{Palette::onyx()}, 200, 300, 20);
    auto* content = new QWidget;
    content->setFixedHeight(100);
    chrome.setContent(content);
    EXPECT_EQ(chrome.geometryNow().visibleHeight, 100);  // the first measurement shows at once
    content->setFixedHeight(200);
    chrome.remeasure();
    advance(0.11);
    EXPECT_NEAR(chrome.geometryNow().visibleHeight, 175, 6);  // ease-out: 3/4 at half time
    advance(0.12);
    EXPECT_EQ(chrome.geometryNow().visibleHeight, 200);
    content->setFixedHeight(200.4);  // half a pixel or less is ignored
    chrome.remeasure();
    EXPECT_EQ(chrome.geometryNow().visibleHeight, 200);
}

TEST_F(Animated, SpringsOfTheSharedAnimations) {
    // The accordion settles sooner than the desk switch, both without ringing past 1 %.
    for (Spring spring : {Animation::accordion(), Animation::deskSwitch()}) {
        spring.reset(0);
        spring.setTarget(1);
        double peak = 0;
        for (int i = 0; i < 60; ++i) {
            spring.step(1.0 / 60);
            peak = std::max(peak, spring.value());
        }
        EXPECT_LT(peak, 1.01);
        EXPECT_NEAR(spring.value(), 1, 0.01);
    }
}

}  // namespace
}  // namespace ondrel
