// The notice list (order, dismissal, recall), the per-row notices and predicates, and the row
// texts.

#include "app/model/model_fixture.h"
#include "core/system/driver_installer.h"

namespace ondrel::testkit {
namespace {

class Notices : public ModelWorld {
  protected:
    void configure(AppModel::Environment& env) override {
        if (interfaceList) env.seams.interfaceAddresses = interfaceList;
    }
    std::function<std::vector<InterfaceAddress>()> interfaceList;
};

std::vector<std::string> ids(const std::vector<Notice>& notices) {
    std::vector<std::string> out;
    for (const Notice& n : notices) out.push_back(n.id);
    return out;
}

TEST_F(Notices, OrderDismissalAndRecall) {
    storeRows({local("speakers"), local("usb")});
    AppModel& m = makeModel();
    EXPECT_TRUE(m.notices().empty());

    m.setRestoredOutput(RestoredOutput{"Speakers", false});
    loop.advance(1);
    m.updateRow(0, [](RowState& r) { r.failedToOpen = true; });
    std::vector<Notice> shown = m.notices();
    EXPECT_EQ(ids(shown), (std::vector<std::string>{"device-failed", "crash"}));
    EXPECT_EQ(shown[0].title, "\u2068Speakers\u2069 won’t play");
    EXPECT_EQ(shown[1].line,
              "Ondrel is paused, so this computer’s output went back to \u2068Speakers\u2069.");
    EXPECT_FALSE(shown[1].why);

    // Dismissed: hidden while its title stays, back when another row joins it.
    m.dismissNotice(shown[0]);
    EXPECT_EQ(ids(m.notices()), std::vector<std::string>{"crash"});
    m.updateRow(1, [](RowState& r) { r.failedToOpen = true; });
    shown = m.notices();
    ASSERT_EQ(shown[0].id, "device-failed");
    EXPECT_EQ(shown[0].title, "\u2068Speakers\u2069 and 1 more won’t play");
    EXPECT_EQ(m.notice(1), m.notice(0)) << "both rows name the same notice";
    m.dismissNotice(shown[0]);
    m.recallNotice(1);
    EXPECT_EQ(m.notices().front().id, "device-failed");

    // Its button opens only the failed rows again and clears their flags.
    m.act(m.notices().front(), NoticeButton::primary);
    EXPECT_FALSE(m.rows()[0].failedToOpen);
    EXPECT_TRUE(m.notices().front().id == "crash");

    // "crash" clears itself and starts sending.
    m.act(m.notices().front(), NoticeButton::primary);
    EXPECT_FALSE(m.restoredOutput());
    EXPECT_TRUE(m.isRunning());
}

TEST_F(Notices, ToneThenNewestThenListOrder) {
    sim.removeDevice(driver);        // "driver" (warn)
    storeRows({local("speakers")});  // a row that can play: no "no-output" while sending
    AppModel& m = makeModel();
    m.startStop();                                          // "start" (fault)
    m.setRestoredOutput(RestoredOutput{"Speakers", true});  // "crash" (good)
    EXPECT_EQ(ids(m.notices()), (std::vector<std::string>{"start", "driver", "crash"}));
    const double firstSeen = m.notices()[0].since;

    // A notice that leaves and comes back is dated anew.
    driver = sim.addDevice(SimDeviceConfig::captureDriver());
    settle();
    m.startStop();
    EXPECT_EQ(ids(m.notices()), std::vector<std::string>{"crash"});
    m.startStop();
    sim.removeDevice(driver);
    settle();
    loop.advance(3);
    m.startStop();
    std::vector<Notice> shown = m.notices();
    ASSERT_EQ(shown[0].id, "start");
    EXPECT_GT(shown[0].since, firstSeen);
    EXPECT_TRUE(shown[0].why->ends_with("The error was: \u2068blackHoleMissing\u2069"));
}

// Every button does something on this computer: nothing points at a settings place or an app
// that only another system has, in the palette (which presses the primary) as in the window.
TEST_F(Notices, ButtonsActOnThisComputer) {
    OutputSettings air;
    air.airplayID = "kitchen";
    air.airplayName = "Kitchen";
    storeRows({local("speakers"), air});
    std::vector<InterfaceAddress> interfaces;
    auto v4 = [](std::string name, std::string address, bool up = true) {
        InterfaceAddress a;
        a.interfaceName = std::move(name);
        a.up = up;
        a.family = InterfaceAddress::Family::ipv4;
        a.address = std::move(address);
        a.netmask = "255.255.255.0";
        return a;
    };
    interfaceList = [&] { return interfaces; };
    AppModel& m = makeModel();

    // "start": the reason names a way to reinstall that exists here.
    sim.removeDevice(driver);
    settle();
    m.startStop();
    Notice start = m.notices().front();
    ASSERT_EQ(start.id, "start");
    EXPECT_EQ(start.why->find("Settings"), std::string::npos) << *start.why;
    if (m.canInstallDriver()) {
        EXPECT_EQ(start.secondary, "Reinstall driver");
    } else {
        EXPECT_NE(start.why->find(DriverInstaller::manualCommand("Ondrel")), std::string::npos);
        EXPECT_FALSE(start.secondary);
    }
    driver = sim.addDevice(SimDeviceConfig::captureDriver());
    settle();
    m.startStop();
    ASSERT_TRUE(m.isRunning());

    // "multihomed" comes from the up interfaces' addresses and netmasks.
    m.updateRow(1, [](RowState& r) {
        r.airplayStatus = AirPlayStatus{AirPlayStatus::Kind::failed, "gone"};
    });
    interfaces = {v4("lo", "127.0.0.1"), v4("eth0", "192.168.1.20"), v4("wlan0", "192.168.2.30")};
    auto multihomedShown = [&] {
        const std::vector<std::string> shown = ids(m.notices());
        return std::find(shown.begin(), shown.end(), "multihomed") != shown.end();
    };
    EXPECT_FALSE(multihomedShown()) << "different networks";
    interfaces.push_back(v4("wlan1", "192.168.1.40", false));
    EXPECT_FALSE(multihomedShown()) << "an interface that is down";
    interfaces.push_back(v4("wlan2", "192.168.1.41"));
    ASSERT_TRUE(multihomedShown());
    const Notice multihomed = m.notices().front();
    ASSERT_EQ(multihomed.id, "multihomed");
    EXPECT_TRUE(
        multihomed.why->ends_with("On this computer: \u2068eth0\u2069 and "
                                  "\u2068wlan2\u2069."))
        << *multihomed.why;
    EXPECT_EQ(multihomed.primary, "OK");
    m.act(multihomed, NoticeButton::primary);
    EXPECT_FALSE(multihomedShown()) << "OK puts it away";

    // "grouped": the Home app is not here; its one button tries again.
    bonjour.publish({{"kitchen", "_airplay._tcp", "local."},
                     {{"model", "AudioAccessory5,1"}, {"igl", "1"}},
                     "kitchen.local",
                     "127.0.0.1",
                     7000});
    settle();
    m.updateRow(1, [](RowState& r) {
        r.airplayStatus = AirPlayStatus::of(AirPlayStatus::Kind::clockStalled);
    });
    ASSERT_EQ(m.notice(1)->id, "grouped");
    for (const Notice& n : m.notices()) {
        EXPECT_NE(n.primary, "Open Home");
        EXPECT_NE(n.primary, "Open Network settings");
        EXPECT_NE(n.primary, "Open Firewall settings");
        if (n.id == "grouped") {
            EXPECT_EQ(n.primary, "Try again");
            EXPECT_FALSE(n.secondary);
        }
    }
}

TEST_F(Notices, NetworkRowPredicates) {
    // A sender program is there (none is started: the receiver is not on the network).
    ::setenv("ONDREL_SKERRIN", "/bin/true", 1);
    OutputSettings air;
    air.airplayID = "kitchen";
    air.airplayName = "Kitchen";
    OutputSettings cast;
    cast.castID = "tv";
    storeRows({local("speakers"), air, cast});
    AppModel& m = makeModel();

    // Gone from the network: missing, needing attention, named by its subtitle.
    EXPECT_TRUE(m.isMissing(1));
    EXPECT_TRUE(m.needsAttention(1));
    EXPECT_EQ(m.meta(1), "AirPlay · not on network");
    EXPECT_EQ(m.meta(2), "Cast · not on network");
    EXPECT_EQ(m.rowName(2), "Cast output");
    EXPECT_FALSE(m.isPriming(0)) << "nothing primes while not sending";
    EXPECT_FALSE(m.canReconnect(1));

    m.startStop();
    EXPECT_TRUE(m.isPriming(0));
    EXPECT_TRUE(m.isPriming(1));
    m.updateRow(1, [](RowState& r) {
        r.airplayStatus = AirPlayStatus::of(AirPlayStatus::Kind::forbidden);
    });
    std::vector<Notice> shown = m.notices();
    EXPECT_EQ(shown.front().id, "forbidden");
    EXPECT_EQ(shown.front().title, "\u2068Kitchen\u2069 only allows its own user");
    EXPECT_FALSE(m.canReconnect(1)) << "a receiver gone from the network is not offered one";
    m.updateRow(1, [](RowState& r) {
        r.airplayStatus = AirPlayStatus::of(AirPlayStatus::Kind::needsApproval);
    });
    EXPECT_EQ(m.notice(1)->id, "approval");
    EXPECT_EQ(m.notice(1)->title, "\u2068Kitchen\u2069 hasn’t allowed this computer");

    m.updateRow(2, [](RowState& r) {
        r.castStatus = CastSenderStatus::of(CastSenderStatus::Kind::connecting);
    });
    m.setHeldBandDismissed(true);
    EXPECT_FALSE(m.canReconnect(2)) << "missing rows are not offered a reconnect";
    EXPECT_TRUE(m.noticeSlots("cast-firewall").empty());
    m.toggleDisabled(1);
    EXPECT_FALSE(m.needsAttention(1));
    EXPECT_EQ(m.meta(1), "AirPlay · disabled");
    ::unsetenv("ONDREL_SKERRIN");
}

TEST_F(Notices, RowTexts) {
    OutputSettings tapped = local("usb");
    tapped.measuredLatencyMs = 23;
    tapped.latencySource = "tapped";
    storeRows({local("speakers"), tapped, local("gone"), OutputSettings{}});
    AppModel& m = makeModel();
    EXPECT_EQ(m.meta(0), "USB · 48 kHz");
    EXPECT_EQ(m.meta(1), "USB · 44.1 kHz · 23 ms tapped");
    EXPECT_EQ(m.meta(2), "Not connected");
    EXPECT_EQ(m.meta(3), "Not assigned");
    EXPECT_EQ(m.rowName(2), "Unknown output");
    EXPECT_EQ(m.rowName(3), "No output");
    EXPECT_EQ(m.ppmText(0), "\u2014");

    m.updateRow(0, [](RowState& r) {
        r.guestID = "g1";
        r.deviceUID.reset();
        r.guestStatus = GuestSenderStatus::playing;
        r.latencySource = LatencySource::reported;
    });
    EXPECT_EQ(m.meta(0), "Guest · Not timed yet");
    EXPECT_EQ(m.rowName(0), "Guest · Guest");
    EXPECT_EQ(m.rowName(0, true), "Guest · Guest");

    m.startStop();
    settle();
    loop.advance(0.3);
    struct Case {
        double ppm;
        const char* text;
    };
    for (const Case& c : {Case{0.4, "0 ppm"}, Case{-0.5, "\u22121 ppm"}, Case{2.5, "+3 ppm"},
                          Case{-12.2, "\u221212 ppm"}}) {
        m.updateRow(1, [&](RowState& r) { r.ppm = c.ppm; });
        EXPECT_EQ(m.ppmText(1), c.text) << c.ppm;
    }
}

TEST_F(Notices, BehindTextInInstantMode) {
    storeRows({local("speakers"), local("usb")});
    AppModel& m = makeModel();
    m.setMeasuredLatency(0, 10, LatencySource::tapped);
    m.setMeasuredLatency(1, 1010, LatencySource::tapped);
    EXPECT_FALSE(m.behindText(1)) << "never in Together";
    m.setSyncSlowSpeakers(false);
    m.setPlaybackMode(PlaybackMode::instant);
    EXPECT_EQ(m.behindText(1), "1.0 s behind");
    EXPECT_FALSE(m.behindText(0));
}

TEST(NoticeWords, WhoAndGuests) {
    EXPECT_FALSE(AppModel::noticeWho({}));
    EXPECT_EQ(AppModel::noticeWho({"A"}), "\u2068A\u2069");
    EXPECT_EQ(AppModel::noticeWho({"A", "B", "C"}), "\u2068A\u2069 and 2 more");
    EXPECT_EQ(AppModel::guestRowName(std::nullopt), "Guest · Guest");
    EXPECT_EQ(AppModel::guestRowName(std::string("Anna")), "Guest · Anna");
    EXPECT_EQ(latencySourceFromRawValue("Heard"), std::nullopt);
    EXPECT_EQ(latencySourceFromRawValue("heard"), LatencySource::heard);
    EXPECT_EQ(label(LatencySource::narrowed), "tuned");
    EXPECT_EQ(label(LatencySource::none), "");
    EXPECT_EQ(EQTarget::row(2), EQTarget::row(2));
    EXPECT_NE(EQTarget::row(2), EQTarget::row(3));
    EXPECT_NE(EQTarget::row(2), EQTarget::masterEQ());
}

// With the discovery daemon stopped the lists stay empty; one notice says what to do, and goes
// once the daemon answers again.
TEST_F(Notices, DiscoveryThatCannotRunIsSaid) {
    AppModel& m = makeModel();
    auto discovery = [&] {
        const std::vector<Notice> shown = m.notices();
        return std::count_if(shown.begin(), shown.end(),
                             [](const Notice& n) { return n.id == "discovery"; });
    };
    loop.advance(AppModel::discoveryCheckSec);
    EXPECT_EQ(discovery(), 0);
    bonjour.setRunning(false);
    loop.advance(AppModel::discoveryCheckSec);
    ASSERT_EQ(discovery(), 1);
    const std::vector<Notice> shown = m.notices();
    EXPECT_NE(shown.front().why->find("avahi-daemon"), std::string::npos);
    bonjour.setRunning(true);
    loop.advance(AppModel::discoveryCheckSec);
    EXPECT_EQ(discovery(), 0);
}

// Without the outside sender program nothing AirPlay is offered and one notice says why.
TEST_F(Notices, AirPlayWithoutItsSenderProgram) {
    ::unsetenv("ONDREL_SKERRIN");
    bonjour.publish({{"Kitchen", "_airplay._tcp", "local."}, {}, "host.local", "127.0.0.1", 7000});
    OutputSettings air;
    air.airplayID = "Den";
    air.airplayName = "Den";
    storeRows({local("speakers"), air});
    AppModel& m = makeModel();
    settle();
    ASSERT_FALSE(m.airplayAvailable());
    ASSERT_EQ(m.airplayReceivers().size(), 1u) << "the receiver is heard";
    EXPECT_TRUE(m.availableAirPlayReceivers().empty()) << "and not offered";

    m.startStop();
    settle();
    EXPECT_FALSE(m.isPriming(1)) << "a row that cannot connect does not say it connects";
    EXPECT_EQ(m.meta(1), "AirPlay · no sender program");
    EXPECT_TRUE(m.airplaySenders().empty());
    std::vector<Notice> shown = m.notices();
    ASSERT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const Notice& n) { return n.id == "airplay-tool"; }),
              1);
    const Notice tool = *std::find_if(shown.begin(), shown.end(),
                                      [](const Notice& n) { return n.id == "airplay-tool"; });
    EXPECT_NE(tool.why->find("ONDREL_SKERRIN"), std::string::npos);
    EXPECT_EQ(tool.primary, "OK");
    m.act(tool, NoticeButton::primary);
    shown = m.notices();
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](const Notice& n) {
        return n.id == "airplay-tool";
    })) << "said once";
}

// A sound server that stops takes every output and the driver with it: one notice says so
// (not "install the driver", not "nothing plays"), and it goes once the server is back.
TEST_F(Notices, AStoppedSoundServerIsNamedUntilItIsBack) {
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    m.startStop();
    ASSERT_TRUE(m.isRunning());
    for (AudioObjectId device : {speakers, usb, driver}) sim.removeDevice(device);
    settle();
    EXPECT_EQ(ids(m.notices()), std::vector<std::string>{"server"});
    speakers = addOutput("speakers", "Speakers");
    usb = addOutput("usb", "USB DAC", 44100);
    driver = sim.addDevice(SimDeviceConfig::captureDriver());
    settle();
    const std::vector<std::string> after = ids(m.notices());
    EXPECT_EQ(std::find(after.begin(), after.end(), "server"), after.end());
}

}  // namespace
}  // namespace ondrel::testkit
