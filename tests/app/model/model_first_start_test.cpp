// A first start ends in sound: with no rows stored, the rows take the user's own output and the
// next free device (never the capture driver), and turning Ondrel on plays there; rows stored by
// an earlier run are kept. While Ondrel sends and no row can play, a notice says so and offers
// the way out: the output before Ondrel when it is free, else turning Ondrel off.

#include <gtest/gtest.h>

#include <algorithm>

#include "model_fixture.h"

namespace ondrel::testkit {
namespace {

class FirstStart : public ModelWorld {
  protected:
    void configure(AppModel::Environment& env) override { env.fillFirstStartRows = true; }

    std::vector<std::string> rowDevices() {
        std::vector<std::string> uids;
        for (const RowState& row : model->rows()) uids.push_back(row.deviceUID.value_or("-"));
        return uids;
    }
    std::optional<Notice> notice(const std::string& id) {
        for (const Notice& n : model->notices()) {
            if (n.id == id) return n;
        }
        return std::nullopt;
    }
};

TEST_F(FirstStart, TheRowsTakeTheUsersOwnOutputAndTheNextFreeDevice) {
    struct Case {
        const char* name;
        const char* defaultUID;  // none: the capture driver is the default (a run left it)
        std::vector<OutputSettings> stored;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"the default leads", "usb", {}, {"usb", "speakers"}},
        {"the default is the first device", "speakers", {}, {"speakers", "usb"}},
        {"the driver is the default", nullptr, {}, {"speakers", "usb"}},
        {"an earlier run's rows", "speakers", {local("usb")}, {"usb"}},
        {"an earlier run's empty rows",
         "speakers",
         {OutputSettings{}, OutputSettings{}},
         {"-", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        for (const std::string& key : defaults.keys()) defaults.remove(key);
        SystemOutput::setDefaultOutput(
            c.defaultUID ? (std::string(c.defaultUID) == "usb" ? usb : speakers) : driver);
        if (!c.stored.empty()) storeRows(c.stored);
        makeModel();
        EXPECT_EQ(rowDevices(), c.rows);
    }
}

TEST_F(FirstStart, TurningOnPlaysOnTheUsersOwnOutputWithNoOtherStep) {
    SystemOutput::setDefaultOutput(usb);
    AppModel& m = makeModel();
    m.startStop();
    ASSERT_TRUE(m.isRunning()) << m.startError().value_or("?");
    settle();
    EXPECT_EQ(SystemOutput::defaultOutput(), driver);
    ASSERT_EQ(m.rows().size(), 2u);
    EXPECT_TRUE(m.rows()[0].connected);
    EXPECT_EQ(m.rows()[0].deviceUID, "usb");
    EXPECT_FALSE(notice("no-output"));
}

TEST_F(FirstStart, SendingWithNoRowThatCanPlaySaysSoAndOffersTheWayOut) {
    // Two rows with no device, as a first start without filling leaves them.
    storeRows({OutputSettings{}, OutputSettings{}});
    AppModel& m = makeModel();
    EXPECT_FALSE(notice("no-output")) << "not while Ondrel is off";
    m.startStop();
    ASSERT_TRUE(m.isRunning());
    std::optional<Notice> n = notice("no-output");
    ASSERT_TRUE(n);
    // The output before Ondrel is offered.
    EXPECT_EQ(n->primary, "Play on \u2068Speakers\u2069");
    m.act(*n, NoticeButton::primary);
    settle();
    EXPECT_NE(std::find(rowDevices().begin(), rowDevices().end(), "speakers"), rowDevices().end())
        << "the output was not added";
    EXPECT_FALSE(notice("no-output"));

    // Every device in a row that is switched off: turning Ondrel off is the way out.
    model.reset();
    for (const std::string& key : defaults.keys()) defaults.remove(key);
    SystemOutput::setDefaultOutput(speakers);
    OutputSettings off = local("speakers"), offToo = local("usb");
    off.disabled = offToo.disabled = true;
    storeRows({off, offToo});
    AppModel& again = makeModel();
    again.startStop();
    ASSERT_TRUE(again.isRunning());
    n = notice("no-output");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->primary, "Turn off Ondrel");
    again.act(*n, NoticeButton::primary);
    EXPECT_FALSE(again.isRunning());
    EXPECT_EQ(SystemOutput::defaultOutput(), speakers);
}

}  // namespace
}  // namespace ondrel::testkit
