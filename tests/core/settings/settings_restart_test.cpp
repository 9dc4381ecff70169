// Every setting written through one store comes back from the file after a restart, and the file
// is private, readable JSON.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/settings/eq_preset.h"
#include "core/settings/settings.h"
#include "platform/defaults/file_defaults.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

class SettingsRestartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondrel-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = dir / "ondrel" / "defaults.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    fs::path file;
    MemoryKeychain keychain;  // the keychain outlives the process's settings
};

TEST_F(SettingsRestartTest, EverySettingComesBackFromTheFile) {
    OutputSettings slot0;
    slot0.deviceUID = "alsa_output.usb-Focusrite";
    slot0.deviceName = "Scarlett 2i2";
    slot0.delayMs = 35.5;
    slot0.volume = 0.7;
    slot0.order = 1;
    slot0.hue = 3;
    slot0.measuredLatencyMs = 12;
    slot0.latencySource = "reported";
    slot0.eq = EQPreset::all()[1].settings;
    slot0.place = RowPlace{Point3{1, 0.5, 1.1}, true, std::nullopt, 2.2};
    OutputSettings slot1;
    slot1.airplayID = "AA:BB:CC";
    slot1.airplayName = "Kitchen \u05de\u05d8\u05d1\u05d7";  // names from outside may be any text
    slot1.disabled = true;

    RememberedOutput remembered;
    remembered.delayMs = 80;
    remembered.muted = true;
    RoomState room = RoomState::initial();
    room.enabled = true;
    room.width = 7.25;
    MixerSettings mixer;
    mixer.setLevel("org.videolan.vlc", 0.5, "VLC");
    const std::string groupID = mixer.createGroup("Games", 0.8, {"com.valvesoftware.steam"});
    EQSettings master(true, -3, EQSettings::flatBands());
    master.bands[2] = EQBand{EQKind::peak, 700, -4.5, 2};

    std::string deviceID;
    {
        FileDefaults defaults(file);
        Settings settings(defaults, keychain);
        settings.saveOutput(0, slot0);
        settings.saveOutput(1, slot1);
        settings.setOutputCount(2);
        settings.setPendingRestoreUID("alsa_output.pci-0000_00_1f.3");
        settings.setLastOutputUID("alsa_output.hdmi");
        settings.setAppearance(Appearance::dark);
        settings.setShowInMenuBar(false);
        settings.setOpenAtLogin(true);
        settings.setPlaybackMode(PlaybackMode::instant);
        settings.setSyncSlowSpeakers(false);
        settings.setVisualiserStyle(VisualiserStyle::spectrogram);
        settings.setVisualiserHidden(true);
        settings.setMasterVolume(0.65);
        settings.setMasterEQ(master);
        settings.setAppMixer(mixer);
        settings.setMainWindowTab("apps");
        settings.setHasSent(true);
        settings.setRoom(room);
        settings.setDriverName("Ondrel Studio");
        settings.rememberOutput(remembered, "air:AA:BB:CC");
        settings.setCustomName("Kitchen", "air:AA:BB:CC");
        settings.dismissMeasureHint("uid:alsa_output.usb-Focusrite");
        deviceID = settings.airplayDeviceID();
        settings.setAirplayCredential(AirPlayCredential{deviceID, "pairing-secret"}, "AA:BB:CC");
        settings.setAirplayRoute("airplay2-compat", "AA:BB:CC");
        ASSERT_TRUE(defaults.flush());
    }

    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const Json document = Json::parse(text.str(), nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << text.str();
    EXPECT_TRUE(document.is_object());
    EXPECT_EQ(text.str().find("pairing-secret"), std::string::npos);

    FileDefaults defaults(file);
    Settings settings(defaults, keychain);
    EXPECT_EQ(settings.loadOutput(0), slot0);
    EXPECT_EQ(settings.loadOutput(1), slot1);
    EXPECT_EQ(settings.loadOutput(2), OutputSettings{});
    EXPECT_EQ(settings.outputCount(), 2);
    EXPECT_EQ(settings.pendingRestoreUID(), "alsa_output.pci-0000_00_1f.3");
    EXPECT_EQ(settings.lastOutputUID(), "alsa_output.hdmi");
    EXPECT_EQ(settings.appearance(), Appearance::dark);
    EXPECT_FALSE(settings.showInMenuBar());
    EXPECT_TRUE(settings.openAtLogin());
    EXPECT_EQ(settings.playbackMode(), PlaybackMode::instant);
    EXPECT_FALSE(settings.syncSlowSpeakers());
    EXPECT_EQ(settings.visualiserStyle(), VisualiserStyle::spectrogram);
    EXPECT_TRUE(settings.visualiserHidden());
    EXPECT_EQ(settings.masterVolume(), 0.65);
    EXPECT_EQ(settings.masterEQ(), master);
    EXPECT_EQ(settings.appMixer(), mixer);
    EXPECT_TRUE(settings.appMixer().group(groupID));
    EXPECT_EQ(settings.mainWindowTab(), "apps");
    EXPECT_TRUE(settings.hasSent());
    EXPECT_EQ(settings.room(), room);
    EXPECT_EQ(settings.driverName(), "Ondrel Studio");
    EXPECT_EQ(settings.rememberedOutput("air:AA:BB:CC"), remembered);
    EXPECT_EQ(settings.customName("air:AA:BB:CC"), "Kitchen");
    EXPECT_TRUE(settings.measureHintDismissed("uid:alsa_output.usb-Focusrite"));
    EXPECT_EQ(settings.airplayDeviceID(), deviceID);
    EXPECT_EQ(settings.airplayCredential("AA:BB:CC"),
              (AirPlayCredential{deviceID, "pairing-secret"}));
    EXPECT_EQ(settings.airplayRoute("AA:BB:CC"), "airplay2-compat");
}

}  // namespace
}  // namespace ondrel
