// The tray status as one table over its five facts, and as the model reports it.
#include "app/views/menubar/menu_bar_status.h"

#include <gtest/gtest.h>

#include "../rows/strip_world.h"

namespace ondrel {
namespace {

struct StatusCase {
    const char* name;
    bool running;
    int outputs;
    int spreadMs;
    bool attention;
    bool mixerStopped;
    const char* text;
    StatusGlyph glyph;
    const char* spoken;
};

TEST(MenuBarStatusTest, TableOfCases) {
    const StatusCase cases[] = {
        {"nothing yet", false, 0, 0, false, false, "No outputs yet", StatusGlyph::idle,
         "Ondrel, not sending"},
        {"sending without rows", true, 0, 5, false, false, "No outputs yet", StatusGlyph::sending,
         "Ondrel, sending"},
        {"one row paused", false, 1, 9, false, false, "Paused · 1 output", StatusGlyph::idle,
         "Ondrel, not sending"},
        {"zero spread shown", true, 2, 0, false, false, "In sync · 2 outputs · spread 0 ms",
         StatusGlyph::sending, "Ondrel, sending"},
        {"attention keeps the text", true, 3, 12, true, false, "In sync · 3 outputs · spread 12 ms",
         StatusGlyph::attentionSending, "Ondrel, sending, needs attention"},
        {"mixer stopped while sending", true, 3, 12, false, true,
         "In sync · 3 outputs · app volumes stopped", StatusGlyph::attentionSending,
         "Ondrel, sending, needs attention"},
        {"mixer silent while paused", false, 2, 0, false, true,
         "Paused · 2 outputs · app volumes stopped", StatusGlyph::attentionIdle,
         "Ondrel, not sending, needs attention"},
        {"mixer stopped without rows", false, 0, 0, false, true,
         "No outputs yet · app volumes stopped", StatusGlyph::attentionIdle,
         "Ondrel, not sending, needs attention"},
        {"twenty outputs", true, 20, 3, false, false, "In sync · 20 outputs · spread 3 ms",
         StatusGlyph::sending, "Ondrel, sending"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuBarStatus status =
            MenuBarStatus::make(c.running, c.outputs, c.spreadMs, c.attention, c.mixerStopped);
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.glyph, c.glyph);
        EXPECT_EQ(status.spoken, c.spoken);
    }
}

class MenuBarStatusModelTest : public testkit::StripWorld {};

TEST_F(MenuBarStatusModelTest, CountsEveryRowAndRaisesAttentionForAMissingDevice) {
    AppModel& m = makeRows({"speakers", "usb", "gone"});
    MenuBarStatus status = menuBarStatus(m);
    EXPECT_EQ(status.text, "Paused · 3 outputs");
    EXPECT_EQ(status.glyph, StatusGlyph::attentionIdle);  // "gone" is not plugged in
    // A disabled row whose device is missing asks for nothing.
    m.toggleDisabled(2);
    settle();
    status = menuBarStatus(m);
    EXPECT_EQ(status.glyph, StatusGlyph::idle);
    EXPECT_EQ(status.spoken, "Ondrel, not sending");
}

}  // namespace
}  // namespace ondrel
