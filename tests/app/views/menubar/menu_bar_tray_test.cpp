// The tray icon over a real model: where its panel opens, and an icon and tooltip that follow
// the status and are set only when they change.
#include "app/views/menubar/menu_bar_tray.h"

#include <gtest/gtest.h>

#include <QTest>

#include "../rows/strip_world.h"
#include "app/views/menubar/menu_bar_panel.h"

namespace ondrel::testkit {
namespace {

TEST(TrayPlacementTest, UnderTheIconAtTheCursorAndAlwaysOnScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize panel(360, 500);
    struct Case {
        const char* name;
        QRect icon;
        QPoint cursor;
        QPoint at;
    };
    const Case cases[] = {
        {"under a top-bar icon", QRect(1000, 0, 24, 24), {5, 5}, {832, 28}},
        {"above a bottom-bar icon", QRect(1000, 1056, 24, 24), {5, 5}, {832, 552}},
        {"kept inside the right edge", QRect(1900, 0, 20, 24), {5, 5}, {1560, 28}},
        {"at the cursor without an icon", QRect(), {400, 300}, {220, 304}},
        {"cursor near the left edge", QRect(), {10, 300}, {0, 304}},
        {"cursor near the bottom", QRect(), {400, 1000}, {220, 496}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = TrayPlacement::panelRect(panel, c.icon, c.cursor, screen);
        EXPECT_EQ(placed.topLeft(), c.at);
        EXPECT_TRUE(screen.contains(placed));
    }
}

class TrayView : public StripWorld {
  protected:
    ~TrayView() override { tray.reset(); }
    std::unique_ptr<MenuBarTray> tray;
};

TEST_F(TrayView, IconAndTooltipFollowTheStatusOnlyOnChange) {
    makeRows();
    MenuBarTray::Options options;
    options.darkTray = [] { return true; };
    options.theme = [] { return Theme::forAppearance(Appearance::dark, true); };
    tray = std::make_unique<MenuBarTray>(*model, defaults, options);
    EXPECT_EQ(tray->glyph(), StatusGlyph::idle);
    EXPECT_EQ(tray->toolTip().toStdString(), "Ondrel, not sending\nPaused · 2 outputs");
    EXPECT_EQ(tray->iconSets(), 1);
    EXPECT_EQ(tray->toolTipSets(), 1);
    // A change that leaves the status as it was sets nothing.
    model->setVolume(0, 0.4);
    settle();
    EXPECT_EQ(tray->iconSets(), 1);
    EXPECT_EQ(tray->toolTipSets(), 1);
    startSending();
    EXPECT_EQ(tray->glyph(), StatusGlyph::sending);
    EXPECT_EQ(tray->iconSets(), 2);
    EXPECT_EQ(tray->toolTip().toStdString().rfind("Ondrel, sending\nIn sync · 2 outputs", 0), 0u);
    // The panel opens and closes with the icon, and Escape closes it.
    tray->togglePanel();
    ASSERT_TRUE(tray->panelOpen());
    EXPECT_EQ(tray->panel()->width(), 360);
    QTest::keyClick(tray->panel(), Qt::Key_Escape);
    EXPECT_FALSE(tray->panelOpen());
    tray->togglePanel();
    EXPECT_TRUE(tray->panelOpen());
    tray->togglePanel();
    EXPECT_FALSE(tray->panelOpen());
}

// An AirPlay row whose receiver is not on the network needs attention; once the receiver is
// found, the mark goes, while sending is off too.
TEST_F(TrayView, TheAttentionMarkFollowsTheReceiversItReads) {
    OutputSettings kitchen;
    kitchen.airplayID = "Kitchen";
    kitchen.airplayName = "Kitchen";
    storeRows({local("speakers"), kitchen});
    makeModel();
    settle();
    tray = std::make_unique<MenuBarTray>(*model, defaults, MenuBarTray::Options{});
    EXPECT_EQ(tray->glyph(), StatusGlyph::attentionIdle);
    bonjour.publish({{"Kitchen", "_airplay._tcp", "local."}, {}, "host.local", "127.0.0.1", 7000});
    settle();
    ASSERT_FALSE(model->airplayReceivers().empty());
    EXPECT_EQ(tray->glyph(), StatusGlyph::idle);
    bonjour.withdraw({"Kitchen", "_airplay._tcp", "local."});
    settle();
    EXPECT_EQ(tray->glyph(), StatusGlyph::attentionIdle);
}

}  // namespace
}  // namespace ondrel::testkit
