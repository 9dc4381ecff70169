// The row list and each row's controls: delays, insertion and removal with slot renumbering,
// undo, order, solo and mute, equalisers, names and the values refused from outside.

#include <cmath>
#include <limits>

#include "app/model/model_fixture.h"

namespace ondrel::testkit {
namespace {

class Rows : public ModelWorld {
  protected:
    Rows() {
        hdmi = addOutput("hdmi", "Display", 48000, kTransportHDMI);
        phones = addOutput("phones", "Headphones", 48000, kTransportBluetooth);
    }
    std::vector<std::string> uids() {
        std::vector<std::string> out;
        for (const RowState& row : model->rows()) out.push_back(row.deviceUID.value_or("-"));
        return out;
    }
    std::vector<std::string> shownUIDs() {
        std::vector<std::string> out;
        for (const ShownRow& shown : model->displayRows()) out.push_back(*shown.row.deviceUID);
        return out;
    }
    AudioObjectId hdmi = 0, phones = 0;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(Rows, DelaysAlignEveryOutput) {
    storeRows({local("speakers"), local("usb")});
    AppModel& m = makeModel();
    m.setMeasuredLatency(0, 30, LatencySource::tapped);
    m.setMeasuredLatency(1, 80, LatencySource::tapped);
    EXPECT_EQ(m.engineDelays(), (std::vector<double>{50, 0}));
    EXPECT_EQ(m.heardMs(), (std::vector<double>{80, 80}));
    EXPECT_EQ(m.engineDelayMs(7), 0);

    // A switched-off row takes no part in the alignment.
    m.toggleDisabled(1);
    EXPECT_EQ(m.engineDelays()[0], 0);
    EXPECT_TRUE(m.rows()[1].collapsed);

    // Shown delays are latency minus the user's delay.
    m.setShownDelay(0, 100);
    EXPECT_EQ(m.rows()[0].delayMs, -70);
    m.setDelay(0, 6500);
    EXPECT_EQ(m.rows()[0].delayMs, 5000);
    EXPECT_EQ(store().loadOutput(0).delayMs, 5000);
}

TEST_F(Rows, OutsideValuesThatAreNotNumbersNeverReachTheRecord) {
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    m.setVolume(0, 0.4);
    m.setDelay(0, 120);
    const OutputSettings before = store().loadOutput(0);
    m.setVolume(0, kNaN);
    m.setDelay(0, kInf);
    m.setShownDelay(0, kNaN);
    m.setMeasuredLatency(0, kNaN, LatencySource::tapped);
    m.setEQPreamp(EQTarget::row(0), kNaN);
    EQBand band;
    band.kind = EQKind::peak;
    band.gainDb = kNaN;
    m.setEQBand(EQTarget::row(0), 1, band);
    EXPECT_EQ(store().loadOutput(0), before);
    EXPECT_EQ(m.rows()[0].volume, 0.4);

    m.setVolume(0, 1.7);
    EXPECT_EQ(m.rows()[0].volume, 1.0);
    EXPECT_EQ(store().loadOutput(0).volume, 1.0);
    m.setVolume(0, -3);
    EXPECT_EQ(m.engine().volume(0), 0.0);
}

TEST_F(Rows, ADamagedStoredHueStillNamesOneOfTheFiveColours) {
    const std::vector<std::pair<int64_t, int>> cases = {
        {3, 3}, {5, 0}, {7, 2}, {-1, 4}, {-3, 2}, {INT64_MIN, 2}, {INT64_MAX, 2}};
    std::vector<OutputSettings> records;
    for (const auto& c : cases) {
        OutputSettings s = local("speakers");
        s.hue = c.first;
        records.push_back(s);
    }
    storeRows(records);
    AppModel& m = makeModel();
    ASSERT_EQ(m.rows().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(m.rows()[i].hue, cases[i].second);
    }
}

TEST_F(Rows, AddingRefusesTheDriverDuplicatesAndANinthRow) {
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    m.addOutput(std::string("Ondrel_UID"));
    m.addOutput(std::string("speakers"));
    EXPECT_EQ(m.rows().size(), 1u);

    m.addOutput(std::string("usb"));
    ASSERT_EQ(m.rows().size(), 2u);
    EXPECT_EQ(m.rows()[1].deviceName, "USB DAC");
    EXPECT_EQ(m.rows()[1].order, 1);
    EXPECT_EQ(m.rows()[1].hue, 4) << "the least used hue after 0";
    EXPECT_EQ(store().outputCount(), 2);
    EXPECT_EQ(m.engine().outputDeviceUID(1), "usb");
    for (int i = 0; i < 10; ++i) m.addOutput("unknown-" + std::to_string(i));
    EXPECT_EQ(m.regularRowCount(), 8);
}

TEST_F(Rows, AnOutputAddedAgainComesBackAsItWas) {
    storeRows({local("speakers")});
    RememberedOutput remembered;
    remembered.delayMs = 9000;
    remembered.volume = 0.3;
    remembered.muted = true;
    remembered.measuredLatencyMs = -100;
    remembered.latencySource = "tapped";
    store().rememberOutput(remembered, "uid:usb");
    store().setCustomName("Desk", "uid:usb");
    AppModel& m = makeModel();
    m.addOutput(std::string("usb"));
    const RowState& row = m.rows()[1];
    EXPECT_EQ(row.delayMs, 5000);
    EXPECT_EQ(row.volume, 0.3);
    EXPECT_TRUE(row.muted);
    EXPECT_EQ(row.measuredLatencyMs, 0);
    EXPECT_EQ(row.latencySource, LatencySource::tapped);
    EXPECT_EQ(m.rowName(1), "Desk");
}

TEST_F(Rows, RemovingRenumbersSlotsAndUndoPutsItBack) {
    storeRows({local("speakers"), local("usb"), local("hdmi"), local("phones")});
    AppModel& m = makeModel();
    m.setDelay(1, 40);
    m.setVolume(1, 0.5);
    m.rename(1, "Desk");
    m.openEQ(EQTarget::row(3));
    const RowID oldID = m.rows()[1].id;

    m.removeOutput(1);  // shown second of four
    EXPECT_EQ(uids(), (std::vector<std::string>{"speakers", "hdmi", "phones"}));
    EXPECT_EQ(m.eqTarget(), EQTarget::row(2)) << "the sheet stays on the same row";
    EXPECT_EQ(store().outputCount(), 3);
    EXPECT_EQ(store().loadOutput(1).deviceUID, "hdmi");
    EXPECT_EQ(store().loadOutput(2).deviceUID, "phones");
    EXPECT_EQ(m.engine().outputDeviceUID(1), "hdmi");
    EXPECT_FALSE(m.engine().outputDeviceUID(3)) << "the slot that fell off has no device";
    ASSERT_TRUE(m.canUndoRemove());
    EXPECT_EQ(m.lastRemoved()->name, "Desk");

    m.undoRemove();
    EXPECT_EQ(shownUIDs(), (std::vector<std::string>{"speakers", "usb", "hdmi", "phones"}));
    const int slot = m.displayRows()[1].slot;
    EXPECT_EQ(slot, 3) << "regular rows go in after the others";
    EXPECT_EQ(m.rows()[slot].delayMs, 40);
    EXPECT_EQ(m.rows()[slot].volume, 0.5);
    EXPECT_EQ(m.rows()[slot].customName, "Desk");
    EXPECT_NE(m.rows()[slot].id, oldID);
    EXPECT_FALSE(m.lastRemoved());
    EXPECT_EQ(store().outputCount(), 4);
    EXPECT_EQ(store().loadOutput(3).deviceUID, "usb");
    EXPECT_EQ(m.engine().outputDeviceUID(3), "usb");

    // Closing the sheet's row removes the target.
    m.removeOutput(m.eqTarget()->slot);
    EXPECT_FALSE(m.eqTarget());
}

TEST_F(Rows, TheLastRegularRowStays) {
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    EXPECT_FALSE(m.canRemove(0));
    m.removeOutput(0);
    EXPECT_EQ(m.rows().size(), 1u);
    EXPECT_FALSE(m.lastRemoved());
}

TEST_F(Rows, MovingPersistsOnlyWhatMoved) {
    storeRows({local("speakers"), local("usb"), local("hdmi")});
    AppModel& m = makeModel();
    m.moveRow(2, 0);
    EXPECT_EQ(shownUIDs(), (std::vector<std::string>{"hdmi", "speakers", "usb"}));
    EXPECT_EQ(*store().loadOutput(2).order, 0);
    EXPECT_EQ(*store().loadOutput(0).order, 1);

    const int pushes = remotePushes;
    m.moveRow(1, 1);
    m.moveRow(-1, 0);
    m.moveRow(0, 3);
    EXPECT_EQ(remotePushes, pushes) << "refused moves push nothing";

    m.moveRow(m.rows()[0].id, m.rows()[2].id);  // speakers onto hdmi
    EXPECT_EQ(shownUIDs(), (std::vector<std::string>{"speakers", "hdmi", "usb"}));
}

TEST_F(Rows, SoloIsNeverStored) {
    storeRows({local("speakers"), local("usb"), local("hdmi")});
    AppModel& m = makeModel();
    m.toggleSolo(1);
    EXPECT_TRUE(m.isSoloed(1));
    EXPECT_TRUE(m.rows()[0].muted);
    EXPECT_TRUE(m.engine().isMuted(0));
    EXPECT_TRUE(m.engine().isMuted(2));
    m.setVolume(0, 0.5);  // persisting during a solo keeps the pre-solo mute
    EXPECT_FALSE(store().loadOutput(0).muted);

    m.toggleSolo(2);  // move the solo
    EXPECT_TRUE(m.isSoloed(2));
    m.toggleSolo(2);  // off: the mutes from before the first solo
    EXPECT_FALSE(m.rows()[0].muted);
    EXPECT_FALSE(m.rows()[1].muted);
    EXPECT_FALSE(m.preSolo());

    // Muting by hand during a solo ends it and keeps what is muted now.
    m.toggleSolo(0);
    m.toggleMuted(1);
    EXPECT_FALSE(m.preSolo());
    EXPECT_FALSE(m.rows()[1].muted);
    EXPECT_TRUE(m.rows()[2].muted);
    EXPECT_TRUE(store().loadOutput(2).muted);

    // A switched-off row soloed: unmuted in the model, silent in the engine.
    m.toggleDisabled(0);
    m.toggleSolo(0);
    EXPECT_FALSE(m.rows()[0].muted);
    EXPECT_TRUE(m.engine().isMuted(0));
}

TEST_F(Rows, ForcedMutesComeBackWhenTheLastHolderEnds) {
    storeRows({local("speakers"), local("usb")});
    AppModel& m = makeModel();
    int a = 0, b = 0;
    m.beginForcedMutes(&a);
    m.beginForcedMutes(&b);
    m.setMutedWithoutRemembering(0, true);
    m.setVolume(0, 0.2);
    EXPECT_FALSE(store().loadOutput(0).muted) << "the user's mute is what is stored";
    m.endForcedMutes(&a);
    EXPECT_TRUE(m.rows()[0].muted);
    int never = 0;
    m.endForcedMutes(&never);
    EXPECT_TRUE(m.rows()[0].muted);
    m.endForcedMutes(&b);
    EXPECT_FALSE(m.rows()[0].muted);
    EXPECT_FALSE(m.forcedMutes());
}

TEST_F(Rows, Equalisers) {
    storeRows({local("speakers"), local("usb"), local("hdmi")});
    AppModel& m = makeModel();
    const EQPreset& preset = EQPreset::all()[1];
    EQSettings e = preset.settings;
    e.enabled = false;
    m.setEQ(0, e);
    EXPECT_EQ(m.matchedEQPreset(0), preset.id) << "a switched-off equaliser still matches";
    e.bands[0].gainDb += 0.05;
    m.setEQ(0, e);
    EXPECT_FALSE(m.matchedEQPreset(0));

    m.toggleEQ(0);
    m.toggleEQ(0);
    EXPECT_EQ(m.rows()[0].eq, e);

    m.copyEQToAllOutputs(0);
    EXPECT_EQ(store().loadOutput(2).eq, e);

    EQBand band;
    band.kind = EQKind::peak;
    band.gainDb = 6;
    m.setEQBand(EQTarget::masterEQ(), 6, band);
    EXPECT_EQ(m.masterEQ(), EQSettings::flat());
    m.setEQBand(EQTarget::masterEQ(), 2, band);
    EXPECT_EQ(store().masterEQ().bands[2], band);
    m.setEQPreamp(EQTarget::masterEQ(), 40);
    EXPECT_EQ(m.masterEQ().preampDb, 24);
    m.openEQ(EQTarget::row(9));
    EXPECT_FALSE(m.eqTarget());
}

TEST_F(Rows, NamesAndRenaming) {
    storeRows({local("usb")});
    AppModel& m = makeModel();
    m.rename(0, "  Kitchen  ");
    EXPECT_EQ(m.rows()[0].customName, "Kitchen");
    EXPECT_EQ(store().customName("uid:usb"), "Kitchen");
    EXPECT_TRUE(m.isRenamed(0));
    m.rename(0, "USB DAC");  // its own name: the same as resetting
    EXPECT_FALSE(m.isRenamed(0));
    EXPECT_FALSE(store().customName("uid:usb"));
    EXPECT_EQ(m.rowName(-1), "");
    EXPECT_EQ(m.rowName(5), "");
}

TEST_F(Rows, MirrorsPersistAsTheirRulesSay) {
    AppModel& m = makeModel();
    int notified = 0;
    Subscription watch = m.appearance.observe([&] { ++notified; });
    m.setAppearance(Appearance::autoMode);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(defaults.string("appearance"), "Auto") << "written even when unchanged";

    m.setMainTab(MixerTab::apps);
    EXPECT_EQ(defaults.string("mainWindowTab"), "apps");

    m.setDriverName("  Loop  ");
    EXPECT_EQ(m.driverName(), "  Loop  ");
    EXPECT_EQ(store().driverName(), "Loop");

    RoomState moved = m.room();
    moved.flying = Point3{1, 2, 3};
    defaults.remove("room");
    m.setRoom(moved);
    EXPECT_FALSE(defaults.object("room")) << "moving only the test sound writes nothing";

    loginItem.refuse = true;
    m.setOpenAtLogin(true);
    EXPECT_FALSE(m.openAtLogin());
    EXPECT_EQ(m.loginItemError(), "Not allowed");
    EXPECT_FALSE(store().openAtLogin());
    EXPECT_EQ(loginItem.unregistrations, 0);

    m.toggleVisualiser();
    m.toggleVisualiser();
    EXPECT_FALSE(m.visualiserHidden());
}

TEST(RowHues, SpreadAndLeastUsed) {
    EXPECT_EQ(RowHues::nextHue({}), 0);
    EXPECT_EQ(RowHues::nextHue({0, 4, 2, 1}), 3);
    EXPECT_EQ(RowHues::nextHue({3, 3, 7, -1}), 0);
    EXPECT_EQ(RowHues::nextHue({0, 0, 4, 2, 1, 3}), 4);
    EXPECT_EQ(RowHues::legacyHue(3, 1), 0);
    EXPECT_EQ(RowHues::legacyHue(1, 4), 1);
    EXPECT_EQ(RowHues::legacyHue(2, 4), 3);
}

}  // namespace
}  // namespace ondrel::testkit
