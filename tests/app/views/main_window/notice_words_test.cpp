// Every notice the model can raise here, in the words of this system: none calls this computer
// a Mac, names macOS, its settings app, Keychain or Terminal, or asks for a driver password.

#include <gtest/gtest.h>

#include "../rows/strip_world.h"

namespace ondrel::testkit {
namespace {

class NoticeWords : public StripWorld {
  protected:
    void collect(AppModel& m) {
        for (const Notice& n : m.notices()) {
            for (const std::string& text :
                 {n.title, n.line, n.why.value_or(""), n.primary, n.secondary.value_or("")}) {
                texts.push_back(n.id + ": " + text);
            }
        }
    }
    std::vector<std::string> texts;
};

TEST_F(NoticeWords, SpeakOfThisComputer) {
    OutputSettings air;
    air.airplayID = "kitchen";
    air.airplayName = "Kitchen";
    OutputSettings cast;
    cast.castID = "tv";
    cast.castName = "Lounge TV";
    storeRows({local("speakers"), air, cast});
    sim.removeDevice(driver);
    AppModel& m = makeModel();
    settle();
    m.startStop();  // "driver" and "start"
    m.setRestoredOutput(RestoredOutput{"Speakers", true});
    collect(m);
    m.setRestoredOutput(RestoredOutput{"Speakers", false});
    m.updateRow(0, [](RowState& r) { r.failedToOpen = true; });
    m.updateRow(2, [](RowState& r) {
        r.castStatus = CastSenderStatus::of(CastSenderStatus::Kind::unreachable);
    });
    collect(m);
    for (auto kind : {AirPlayStatus::Kind::forbidden, AirPlayStatus::Kind::needsApproval,
                      AirPlayStatus::Kind::clockStalled}) {
        m.updateRow(1, [kind](RowState& r) { r.airplayStatus = AirPlayStatus::of(kind); });
        collect(m);
    }
    ASSERT_GE(texts.size(), 30u);
    for (const std::string& text : texts) {
        for (const char* word : {"this Mac", "the Mac", "Mac’s", "macOS", "System Settings",
                                 "Keychain", "Terminal", "administrator"}) {
            EXPECT_EQ(text.find(word), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace ondrel::testkit
