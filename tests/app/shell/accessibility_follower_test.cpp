// The kit follows the desktop's accessibility settings while the app runs: a change of the
// desktop's settings reaches the kit's values, and a view on screen that fits its height to its
// text measures again with larger text without being touched.

#include "app/shell/accessibility_follower.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "stagekit/cards/stage_card.h"
#include "stagekit/scene/stage_inputs.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

constexpr const char* gnome = "org.gnome.desktop.interface";

class AccessibilityFollowerTest : public testing::Test {
  protected:
    ~AccessibilityFollowerTest() override { kitValues() = saved; }
    KitValues saved = kitValues();
    SimDesktopSettings desktop;
};

TEST_F(AccessibilityFollowerTest, KitValuesFollowTheDesktop) {
    // Until the desktop asks for something, values set by hand stay.
    kitValues().increasedContrast = true;
    AccessibilityFollower follower(desktop);
    EXPECT_TRUE(kitValues().increasedContrast);

    desktop.set("org.gnome.desktop.a11y.interface", "high-contrast", true);
    EXPECT_TRUE(kitValues().increasedContrast);
    EXPECT_TRUE(kitValues().reduceTransparency);
    desktop.set("org.freedesktop.appearance", "contrast", 0u);
    desktop.set("org.gnome.desktop.a11y.interface", "high-contrast", false);
    EXPECT_FALSE(kitValues().increasedContrast);
    EXPECT_FALSE(kitValues().reduceTransparency);

    // With animations switched off (as in this test) reduce motion stays on whatever the
    // desktop says; with them on it is the desktop's.
    for (const char* animations : {"off", "on"}) {
        SCOPED_TRACE(animations);
        qputenv("ONDREL_ANIMATIONS", animations);
        const bool off = std::string_view(animations) == "off";
        desktop.set(gnome, "enable-animations", false);
        EXPECT_TRUE(kitValues().reduceMotion);
        desktop.set(gnome, "enable-animations", true);
        EXPECT_EQ(kitValues().reduceMotion, off);
    }
    qputenv("ONDREL_ANIMATIONS", "off");
}

TEST_F(AccessibilityFollowerTest, LargerTextLaysOutAViewOnScreenAgain) {
    StageCardInputs in;
    for (int id : {0, 1}) {
        StageSpeaker s;
        s.id = id;
        s.name = "Speaker " + std::to_string(id);
        s.place.at = Point3{2.0 + id, 1, 1.2};
        s.place.zone = id == 1 ? std::optional<std::string>("Kitchen") : std::nullopt;
        in.speakers.push_back(s);
    }
    StageSubtitle line;
    line.resize(150, 20);
    line.setInputs(in, "Living room");
    line.show();
    QApplication::processEvents();
    ASSERT_EQ(line.height(), 20);

    AccessibilityFollower follower(desktop);
    desktop.set(gnome, "text-scaling-factor", 1.25);
    EXPECT_TRUE(kitValues().largerType);
    EXPECT_GT(line.height(), 20);
    desktop.set(gnome, "text-scaling-factor", 1.0);
    EXPECT_FALSE(kitValues().largerType);
    EXPECT_EQ(line.height(), 20);
}

}  // namespace
}  // namespace ondrel::testkit
