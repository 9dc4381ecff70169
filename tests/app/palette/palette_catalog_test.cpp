// The palette's catalogue over a real model on virtual time: the sections and their ids, titles,
// conditions and check marks, the output actions (a disabled row, the reset number, actions
// that run after their row moved or left), and the routes the commands call.

#include "app/palette/palette_catalog.h"

#include <gtest/gtest.h>

#include "../model/model_fixture.h"
#include "app/palette/palette_search.h"

namespace ondrel::testkit {
namespace {

class Catalog : public ModelWorld {
  protected:
    std::vector<PaletteItem> items() { return PaletteCatalog(*model, routes).items(); }
    std::vector<PaletteItem> section(PaletteItem::Section s) {
        std::vector<PaletteItem> out;
        for (PaletteItem& item : items())
            if (item.section == s) out.push_back(std::move(item));
        return out;
    }
    static QStringList ids(const std::vector<PaletteItem>& list) {
        QStringList out;
        for (const PaletteItem& item : list) out << item.id;
        return out;
    }
    static const PaletteItem& find(const std::vector<PaletteItem>& list, const QString& id) {
        for (const PaletteItem& item : list)
            if (item.id == id) return item;
        ADD_FAILURE() << "no item " << id.toStdString();
        static const PaletteItem none;
        return none;
    }
    static QString symbol(const PaletteItem& item) {
        const auto* s = std::get_if<PaletteItem::Symbol>(&item.icon);
        return s ? s->name : QString();
    }
    // The actions of the output at `slot`, as the palette lists them now.
    std::vector<PaletteItem> actions(int slot) {
        const QString id = "output:" + PaletteCatalog::rowIDText(model->rows()[slot].id);
        return find(section(PaletteItem::Section::outputs), id).children;
    }
    AppModel& rows(const std::vector<std::string>& uids) {
        std::vector<OutputSettings> records;
        for (const std::string& uid : uids) records.push_back(local(uid));
        storeRows(records);
        AppModel& m = makeModel();
        settle();
        return m;
    }

    PaletteRoutes routes{
        [this](SettingsTab tab) { openedSettings.push_back(tab); },
        [this] { ++invites; },
        [this] { ++rooms; },
        [this](const GroupSheetRequest& r) { groupSheets.push_back(r); },
        [this](RowID id) { renamed.push_back(id); },
    };
    std::vector<SettingsTab> openedSettings;
    int invites = 0, rooms = 0;
    std::vector<GroupSheetRequest> groupSheets;
    std::vector<RowID> renamed;
};

TEST_F(Catalog, SectionsComeInListingOrderWithTheirPrefixes) {
    addOutput("dock", "Dock");
    sim.removeDevice(driver);  // the "driver" notice
    rows({"speakers", "gone"});
    const std::vector<PaletteItem> all = items();
    ASSERT_FALSE(all.empty());
    int last = -1;
    const std::map<PaletteItem::Section, QString> prefix{
        {PaletteItem::Section::notices, "notice:"},   {PaletteItem::Section::connect, "device:"},
        {PaletteItem::Section::outputs, "output:"},   {PaletteItem::Section::commands, "command:"},
        {PaletteItem::Section::settings, "setting:"},
    };
    for (const PaletteItem& item : all) {
        SCOPED_TRACE(item.id.toStdString());
        EXPECT_GE(int(item.section), last) << "sections never interleave";
        last = int(item.section);
        if (auto p = prefix.find(item.section); p != prefix.end()) {
            EXPECT_TRUE(item.id.startsWith(p->second));
        }
    }
    // Every notice of the model, with its button and line as the subtitle; choosing it acts.
    const std::vector<Notice> notices = model->notices();
    const std::vector<PaletteItem> shown = section(PaletteItem::Section::notices);
    ASSERT_EQ(shown.size(), notices.size());
    ASSERT_FALSE(shown.empty()) << "the missing driver has a notice";
    EXPECT_EQ(shown[0].id.toStdString(), "notice:" + notices[0].id);
    EXPECT_EQ(shown[0].subtitle.toStdString(), notices[0].primary + " · " + notices[0].line);
    EXPECT_EQ(symbol(shown[0]), notices[0].tone == Notice::Tone::good ? "checkmark.circle"
                                                                      : "exclamationmark.triangle");
}

TEST_F(Catalog, ConnectListsFreeDevicesUntilEightRegularRows) {
    rows({"speakers"});
    std::vector<PaletteItem> connect = section(PaletteItem::Section::connect);
    ASSERT_EQ(ids(connect), QStringList{"device:usb"});
    EXPECT_EQ(connect[0].title, "USB DAC");
    EXPECT_EQ(connect[0].subtitle, "Add output · USB");
    EXPECT_TRUE(std::holds_alternative<PaletteItem::Device>(connect[0].icon));
    connect[0].run();
    settle();
    ASSERT_EQ(model->rows().size(), 2u);
    EXPECT_EQ(model->rows()[1].deviceUID, "usb");
}

TEST_F(Catalog, ConnectIsEmptyWhenTheMixIsFull) {
    std::vector<std::string> uids;
    for (int i = 0; i < 8; ++i) {
        uids.push_back("d" + std::to_string(i));
        addOutput(uids.back(), "Device " + std::to_string(i));
    }
    rows(uids);
    ASSERT_EQ(model->regularRowCount(), 8);
    EXPECT_FALSE(model->availableDevices().empty()) << "speakers and the USB DAC are free";
    EXPECT_TRUE(section(PaletteItem::Section::connect).empty());
}

TEST_F(Catalog, OutputActionsFollowTheRow) {
    rows({"speakers", "gone"});
    struct Case {
        const char* name;
        std::function<void()> change;
        int slot;
        QStringList ids;
    };
    const Case cases[] = {
        {"two rows: solo offered", [] {}, 0, {"mute", "solo", "eq", "rename", "disable", "remove"}},
        {"a delay offers its reset",
         [&] { model->setDelay(0, 40); },
         0,
         {"mute", "solo", "eq", "reset-delay", "rename", "disable", "remove"}},
        {"a custom name can be reset",
         [&] { model->rename(0, "Desk"); },
         0,
         {"mute", "solo", "eq", "reset-delay", "rename", "reset-name", "disable", "remove"}},
        {"a disabled row keeps only the last four",
         [&] { model->toggleDisabled(0); },
         0,
         {"rename", "reset-name", "disable", "remove"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        settle();
        EXPECT_EQ(ids(actions(c.slot)), c.ids);
    }
    const std::vector<PaletteItem> disabled = actions(0);
    EXPECT_EQ(disabled[2].title, "Enable");
    EXPECT_EQ(symbol(disabled[2]), "power");
    EXPECT_TRUE(disabled[3].destructive);
    EXPECT_EQ(std::count_if(disabled.begin(), disabled.end(),
                            [](const PaletteItem& a) { return a.destructive; }),
              1);
}

TEST_F(Catalog, MuteSoloAndTheirTitles) {
    rows({"speakers"});
    EXPECT_FALSE(ids(actions(0)).contains("solo")) << "one row cannot be soloed";
    EXPECT_EQ(actions(0)[0].title, "Mute");
    EXPECT_EQ(symbol(actions(0)[0]), "speaker.slash");
    actions(0)[0].run();
    EXPECT_TRUE(model->rows()[0].muted);
    EXPECT_EQ(actions(0)[0].title, "Unmute");
    EXPECT_EQ(symbol(actions(0)[0]), "speaker.wave.2");

    actions(0)[0].run();
    model->addOutput(std::string("usb"));
    settle();
    find(actions(1), "solo").run();
    EXPECT_TRUE(model->isSoloed(1));
    EXPECT_EQ(find(actions(1), "solo").title, "Unmute the others");
    EXPECT_EQ(find(actions(0), "solo").title, "Hear only this");
}

TEST_F(Catalog, ResetDelayNamesTheRoundedLatency) {
    rows({"speakers"});
    model->setDelay(0, 40);
    model->updateRow(0, [](RowState& r) {
        r.streamLatencyMs = 120.4;
        r.measuredLatencyMs = 30.1;
    });
    const PaletteItem reset = find(actions(0), "reset-delay");
    EXPECT_EQ(reset.title, "Reset delay to 151 ms") << "150.5 rounds away from zero";
    EXPECT_EQ(symbol(reset), "arrow.counterclockwise");
    reset.run();
    EXPECT_EQ(model->rows()[0].delayMs, 0);
    EXPECT_FALSE(ids(actions(0)).contains("reset-delay"));
}

TEST_F(Catalog, ActionsFindTheirRowWhenTheyRun) {
    rows({"speakers", "usb"});
    const RowID second = model->rows()[1].id;
    const std::vector<PaletteItem> old = actions(1);
    model->removeOutput(0);
    settle();
    ASSERT_EQ(model->rows()[0].id, second);
    find(old, "mute").run();
    EXPECT_TRUE(model->rows()[0].muted) << "the same output, at its new slot";

    find(old, "rename").run();
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0], second) << "the route gets the identity, not a slot";

    model->addOutput(std::string("speakers"));
    settle();
    model->removeOutput(0);
    settle();
    ASSERT_EQ(model->rows().size(), 1u);
    const std::vector<RowState> before = model->rows();
    find(old, "mute").run();
    find(old, "disable").run();
    find(old, "remove").run();
    settle();
    EXPECT_EQ(model->rows(), before) << "the row is gone: its actions do nothing";
}

TEST_F(Catalog, OutputIcons) {
    rows({"speakers", "gone"});
    const std::vector<PaletteItem> outputs = section(PaletteItem::Section::outputs);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<PaletteItem::Device>(outputs[0].icon));
    EXPECT_EQ(symbol(outputs[1]), "hifispeaker") << "a local row whose device has gone";
    EXPECT_EQ(outputs[0].title.toStdString(), model->rowName(0));
    EXPECT_EQ(outputs[0].subtitle.toStdString(), model->meta(0));
    const std::vector<RowState> before = model->rows();
    outputs[0].run();
    EXPECT_EQ(model->rows(), before) << "an output's own action does nothing";
}

TEST_F(Catalog, CommandsInOrderAndWhatTheyRun) {
    rows({"speakers"});
    std::vector<PaletteItem> commands = section(PaletteItem::Section::commands);
    EXPECT_EQ(ids(commands), (QStringList{"command:run", "command:outputs", "command:apps",
                                          "command:room", "command:invite", "command:master-eq",
                                          "command:new-group", "command:pair-iphone",
                                          "command:settings", "command:about", "command:quit"}))
        << "no update command: the package manager updates the application";
    EXPECT_EQ(commands[0].title, "Start sync");
    EXPECT_EQ(symbol(commands[0]), "play.fill");
    EXPECT_EQ(commands[0].shortcut, QString("Space"));
    EXPECT_EQ(commands[1].shortcut, QString("Ctrl+1"));
    commands[0].run();
    settle();
    EXPECT_TRUE(model->isRunning());
    commands = section(PaletteItem::Section::commands);
    EXPECT_EQ(commands[0].title, "Pause sync");
    EXPECT_EQ(symbol(commands[0]), "pause.fill");

    find(commands, "command:apps").run();
    EXPECT_EQ(model->mainTab(), MixerTab::apps);
    find(commands, "command:outputs").run();
    EXPECT_EQ(model->mainTab(), MixerTab::outputs);
    find(commands, "command:new-group").run();
    EXPECT_EQ(model->mainTab(), MixerTab::apps) << "the Apps tab first";
    ASSERT_EQ(groupSheets.size(), 1u);
    EXPECT_FALSE(groupSheets[0].editGroupID) << "a new group";
    find(commands, "command:master-eq").run();
    EXPECT_EQ(model->eqTarget(), EQTarget::masterEQ());
    find(commands, "command:room").run();
    find(commands, "command:invite").run();
    EXPECT_EQ(rooms, 1);
    EXPECT_EQ(invites, 1);
    for (const char* id : {"command:pair-iphone", "command:settings", "command:about"})
        find(commands, id).run();
    EXPECT_EQ(openedSettings, (std::vector<SettingsTab>{SettingsTab::iphone, SettingsTab::general,
                                                        SettingsTab::about}));
    find(commands, "command:quit").run();
    EXPECT_EQ(terminations, 1);
}

TEST_F(Catalog, WithoutTheDriverTheRunCommandGoes) {
    sim.removeDevice(driver);
    makeModel();
    settle();
    const QStringList commands = ids(section(PaletteItem::Section::commands));
    EXPECT_FALSE(commands.contains("command:run"));
    EXPECT_EQ(commands.contains("command:driver"), model->canInstallDriver());
    EXPECT_EQ(commands.indexOf("command:outputs"), model->canInstallDriver() ? 1 : 0);
}

TEST_F(Catalog, SettingsCarryTheirCheckMarks) {
    rows({"speakers"});
    const QStringList together = ids(section(PaletteItem::Section::settings));
    EXPECT_EQ(together,
              (QStringList{"setting:appearance:Auto", "setting:appearance:Light",
                           "setting:appearance:Dark", "setting:visualiser:none",
                           "setting:visualiser:Sheets", "setting:visualiser:Spectrum",
                           "setting:visualiser:Radial", "setting:visualiser:Scope",
                           "setting:visualiser:Spectrogram", "setting:visualiser:Particles",
                           "setting:visualiser:Dolphins", "setting:speakers:Together",
                           "setting:speakers:Instant", "setting:menu-bar", "setting:login"}));

    auto checked = [&] {
        QStringList out;
        for (const PaletteItem& item : section(PaletteItem::Section::settings))
            if (item.checked) out << item.id;
        return out;
    };
    auto choose = [&](const char* id) { find(section(PaletteItem::Section::settings), id).run(); };
    model->setShowInMenuBar(false);
    EXPECT_EQ(checked(), (QStringList{"setting:appearance:Auto", "setting:visualiser:Sheets",
                                      "setting:speakers:Together"}));

    choose("setting:visualiser:none");
    EXPECT_TRUE(model->visualiserHidden());
    EXPECT_TRUE(checked().contains("setting:visualiser:none"));
    EXPECT_FALSE(checked().contains("setting:visualiser:Sheets"));
    choose("setting:visualiser:none");
    EXPECT_TRUE(model->visualiserHidden()) << "already hidden: nothing changes";
    choose("setting:visualiser:Scope");
    EXPECT_FALSE(model->visualiserHidden());
    EXPECT_EQ(model->visualiserStyle(), VisualiserStyle::scope);

    choose("setting:speakers:Instant");
    EXPECT_EQ(model->playbackMode(), PlaybackMode::instant);
    const QStringList instant = ids(section(PaletteItem::Section::settings));
    EXPECT_EQ(instant.indexOf("setting:sync-slow"),
              instant.indexOf("setting:speakers:Instant") + 1);
    const bool sync = model->syncSlowSpeakers();
    choose("setting:sync-slow");
    EXPECT_EQ(model->syncSlowSpeakers(), !sync);

    choose("setting:appearance:Dark");
    choose("setting:menu-bar");
    EXPECT_EQ(model->appearance(), Appearance::dark);
    EXPECT_TRUE(model->showInMenuBar());
    EXPECT_TRUE(store().showInMenuBar()) << "stored at once";

    loginItem.refuse = true;
    choose("setting:login");
    EXPECT_FALSE(model->openAtLogin());
    EXPECT_FALSE(checked().contains("setting:login")) << "a refused login item stays unchecked";
}

TEST_F(Catalog, SearchReachesAnOutputActionByItsParent) {
    rows({"speakers", "usb"});
    const std::vector<PaletteItem> found = PaletteSearch::results(items(), "usb mute");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].id, "output:" + PaletteCatalog::rowIDText(model->rows()[1].id) + "/mute");
    EXPECT_EQ(found[0].parent, QString::fromStdString(model->rowName(1)));
    found[0].run();
    EXPECT_TRUE(model->rows()[1].muted);
}

}  // namespace
}  // namespace ondrel::testkit
