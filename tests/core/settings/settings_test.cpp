#include "core/settings/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace ondrel {
namespace {

class SettingsTest : public ::testing::Test {
  protected:
    // The stored bytes of a record key, as text.
    std::optional<std::string> storedText(const std::string& key) const {
        auto bytes = defaults.data(key);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    void storeText(const std::string& key, const std::string& text) {
        defaults.setBytes(key, Bytes(text.begin(), text.end()));
    }

    MemoryDefaults defaults;
    MemoryKeychain keychain;
    Settings settings{defaults, keychain};
};

TEST_F(SettingsTest, OutputCountDefaultsAndClamps) {
    struct Row {
        std::optional<DefaultsValue> stored;
        int reads;
    };
    const Row rows[] = {
        {std::nullopt, 2}, {0, 2}, {-3, 2}, {1, 1}, {5, 5}, {9, 8}, {3.0, 3}, {"5", 2}, {true, 2},
    };
    for (const auto& row : rows) {
        defaults.remove("outputCount");
        if (row.stored) defaults.set("outputCount", *row.stored);
        EXPECT_EQ(settings.outputCount(), row.reads)
            << (row.stored ? row.stored->dump() : "absent");
    }
    const std::pair<int, int> writes[] = {{0, 1}, {-4, 1}, {3, 3}, {12, 8}};
    for (auto [written, stored] : writes) {
        settings.setOutputCount(written);
        EXPECT_EQ(defaults.object("outputCount"), DefaultsValue(stored)) << written;
    }
    settings.setOutputCount(settings.outputCount() + 1);
    EXPECT_EQ(settings.outputCount(), 8);
}

TEST_F(SettingsTest, EnumerationsAndFlagsReadTheirDefaultsForOtherValues) {
    struct Row {
        const char* key;
        DefaultsValue stored;
        std::function<std::string(const Settings&)> read;
        std::string expected;
    };
    auto mode = [](const Settings& s) { return std::string(rawValue(s.playbackMode())); };
    auto look = [](const Settings& s) { return std::string(rawValue(s.appearance())); };
    auto style = [](const Settings& s) { return std::string(rawValue(s.visualiserStyle())); };
    auto menu = [](const Settings& s) { return std::string(s.showInMenuBar() ? "on" : "off"); };
    auto sync = [](const Settings& s) { return std::string(s.syncSlowSpeakers() ? "on" : "off"); };
    auto login = [](const Settings& s) { return std::string(s.openAtLogin() ? "on" : "off"); };
    const Row rows[] = {
        {"playbackMode", "instant", mode, "Together"},
        {"playbackMode", "Instant", mode, "Instant"},
        {"playbackMode", 1, mode, "Together"},
        {"appearance", "dark", look, "Auto"},
        {"appearance", "Dark", look, "Dark"},
        {"visualiserStyle", "Waves", style, "Sheets"},
        {"visualiserStyle", "Dolphins", style, "Dolphins"},
        {"showInMenuBar", "no", menu, "on"},
        {"showInMenuBar", false, menu, "off"},
        {"syncSlowSpeakers", 0, sync, "on"},
        {"syncSlowSpeakers", false, sync, "off"},
        {"openAtLogin", true, login, "on"},
    };
    for (const auto& row : rows) {
        defaults.set(row.key, row.stored);
        EXPECT_EQ(row.read(settings), row.expected) << row.key << " = " << row.stored.dump();
        defaults.remove(row.key);
    }
    EXPECT_TRUE(settings.showInMenuBar());
    EXPECT_TRUE(settings.syncSlowSpeakers());
    EXPECT_FALSE(settings.openAtLogin());
    EXPECT_FALSE(settings.visualiserHidden());
    EXPECT_FALSE(settings.hasSent());
    EXPECT_EQ(settings.playbackMode(), PlaybackMode::together);
}

TEST_F(SettingsTest, MasterVolumeIsNotClamped) {
    EXPECT_EQ(settings.masterVolume(), 1.0);
    defaults.set("masterVolume", 1.7);
    EXPECT_EQ(settings.masterVolume(), 1.7);
    defaults.set("masterVolume", "loud");
    EXPECT_EQ(settings.masterVolume(), 0);
    settings.setMasterVolume(0.25);
    EXPECT_EQ(settings.masterVolume(), 0.25);
}

TEST_F(SettingsTest, DriverName) {
    struct Row {
        std::optional<std::string> stored;
        std::string reads;
    };
    const Row rows[] = {{std::nullopt, "Ondrel"},
                        {"", "Ondrel"},
                        {"BlackHole 2ch", "Ondrel"},
                        {" BlackHole 2ch", " BlackHole 2ch"},
                        {"Studio Sink", "Studio Sink"}};
    for (const auto& row : rows) {
        defaults.remove("driverName");
        if (row.stored) defaults.set("driverName", *row.stored);
        EXPECT_EQ(settings.driverName(), row.reads) << row.stored.value_or("absent");
    }
    settings.setDriverName("  Studio Sink\n");
    EXPECT_EQ(defaults.string("driverName"), "Studio Sink");
    settings.setDriverName(" \t\n ");
    EXPECT_EQ(defaults.string("driverName"), "Ondrel");
}

TEST_F(SettingsTest, OptionalStringsAreRemovedByNone) {
    settings.setPendingRestoreUID("usb-1");
    settings.setLastOutputUID("hdmi-2");
    settings.setMainWindowTab("apps");
    EXPECT_EQ(settings.pendingRestoreUID(), "usb-1");
    EXPECT_EQ(settings.lastOutputUID(), "hdmi-2");
    EXPECT_EQ(settings.mainWindowTab(), "apps");
    settings.setPendingRestoreUID(std::nullopt);
    settings.setLastOutputUID(std::nullopt);
    settings.setMainWindowTab(std::nullopt);
    EXPECT_FALSE(defaults.object("pendingRestoreUID"));
    EXPECT_FALSE(defaults.object("lastOutputUID"));
    EXPECT_FALSE(defaults.object("mainWindowTab"));
}

TEST_F(SettingsTest, OutputSlotsAreCompactJsonAndFallBackToTheDefaultRow) {
    OutputSettings row;
    row.castID = "cast-7";
    row.delayMs = 120;
    row.volume = 0.5;
    settings.saveOutput(3, row);
    const std::string text = *storedText("output3");
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.rfind(R"({"castID":"cast-7","delayMs":120,"volume":0.5,"muted":false,)", 0), 0u)
        << text;
    EXPECT_EQ(settings.loadOutput(3), row);

    for (const char* bad : {R"([1,2])", R"({"volume":"loud"})", "not json", ""}) {
        storeText("output3", bad);
        EXPECT_EQ(settings.loadOutput(3), OutputSettings{}) << bad;
    }
    defaults.set("output3", "{}");  // a string, not data
    EXPECT_EQ(settings.loadOutput(3), OutputSettings{});
    EXPECT_EQ(settings.loadOutput(5), OutputSettings{});
}

TEST_F(SettingsTest, AnOutputRecordWithOneBadMemberKeepsTheRestAndACopyWhenWritten) {
    OutputSettings row;
    row.deviceUID = "usb-dac";
    row.delayMs = 140;
    row.volume = 0.4;
    settings.saveOutput(2, row);
    std::string text = *storedText("output2");
    text.replace(text.find("\"volume\":0.4"), 12, "\"volume\":\"4\"");
    storeText("output2", text);

    OutputSettings read = settings.loadOutput(2);
    EXPECT_EQ(read.deviceUID, "usb-dac");
    EXPECT_EQ(read.delayMs, 140);
    EXPECT_EQ(read.volume, 1) << "the bad member alone takes its default";
    EXPECT_FALSE(storedText("output2.unreadable")) << "reading writes nothing";

    read.volume = 0.4;
    settings.saveOutput(2, read);
    EXPECT_EQ(settings.loadOutput(2), row);
    EXPECT_EQ(storedText("output2.unreadable"), text) << "what did not read is kept";
    settings.saveOutput(2, row);
    EXPECT_EQ(storedText("output2.unreadable"), text) << "a whole record leaves the copy be";

    for (const char* bad : {"not json", R"([1,2])"}) {
        storeText("output4", bad);
        settings.saveOutput(4, row);
        EXPECT_EQ(storedText("output4.unreadable"), bad);
    }
}

TEST_F(SettingsTest, UnreadableRecordsReadAsDefaultAndStayUntilWritten) {
    storeText("masterEQ", R"("flat")");
    storeText("room", R"({"enabled":true})");
    storeText("appMixer", R"([])");
    EXPECT_EQ(settings.masterEQ(), EQSettings::flat());
    EXPECT_EQ(settings.room(), RoomState::initial());
    EXPECT_EQ(settings.appMixer(), MixerSettings());
    EXPECT_EQ(storedText("masterEQ"), R"("flat")");
    EXPECT_EQ(storedText("room"), R"({"enabled":true})");

    EQSettings eq(true, -2, EQSettings::flatBands());
    settings.setMasterEQ(eq);
    EXPECT_EQ(settings.masterEQ(), eq);
}

TEST_F(SettingsTest, TheRoomIsStoredWithoutItsFlyingPoint) {
    RoomState room = RoomState::initial();
    room.enabled = true;
    room.seat = Seat{1, 2, 1.2, 0.5};
    room.flying = Point3{3, 1, 1};
    settings.setRoom(room);
    EXPECT_EQ(storedText("room")->find("flying"), std::string::npos);
    RoomState expected = room;
    expected.flying.reset();
    EXPECT_EQ(settings.room(), expected);
}

TEST_F(SettingsTest, AValueThatCannotBeEncodedRemovesItsKey) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* key;
        std::function<void(Settings&)> writeGood;
        std::function<void(Settings&)> writeBad;
    };
    OutputSettings badRow;
    badRow.delayMs = nan;
    EQSettings badEQ = EQSettings::flat();
    badEQ.preampDb = inf;
    RoomState badRoom = RoomState::initial();
    badRoom.width = nan;
    MixerSettings badMixer;
    badMixer.groups[0].level = nan;
    const Row rows[] = {
        {"output0", [](Settings& s) { s.saveOutput(0, OutputSettings{}); },
         [&](Settings& s) { s.saveOutput(0, badRow); }},
        {"masterEQ", [](Settings& s) { s.setMasterEQ(EQSettings::flat()); },
         [&](Settings& s) { s.setMasterEQ(badEQ); }},
        {"room", [](Settings& s) { s.setRoom(RoomState::initial()); },
         [&](Settings& s) { s.setRoom(badRoom); }},
        {"appMixer", [](Settings& s) { s.setAppMixer(MixerSettings()); },
         [&](Settings& s) { s.setAppMixer(badMixer); }},
        {"masterVolume", [](Settings& s) { s.setMasterVolume(0.5); },
         [&](Settings& s) { s.setMasterVolume(nan); }},
    };
    for (const auto& row : rows) {
        row.writeGood(settings);
        ASSERT_TRUE(defaults.object(row.key)) << row.key;
        row.writeBad(settings);
        EXPECT_FALSE(defaults.object(row.key)) << row.key;
    }
    EXPECT_EQ(settings.loadOutput(0), OutputSettings{});
    EXPECT_EQ(settings.masterVolume(), 1.0);
}

}  // namespace
}  // namespace ondrel
