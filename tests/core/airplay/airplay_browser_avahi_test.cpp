// The AirPlay browser against receivers published by a real Avahi daemon: both service types,
// merged, resolved, leaving, and this computer left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "core/airplay/airplay_browser.h"
#include "platform/bonjour/announcement_witness.h"
#include "platform/bonjour/linux/avahi_bonjour.h"
#include "platform/bonjour/private_avahi.h"
#include "platform/dispatch/test_loop.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using testkit::PrivateAvahi;

class AirPlayBrowserAvahiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivateAvahi::usable()) SKIP_OR_FAIL_WITHOUT("needs root, unshare, ip and Avahi");
        ASSERT_TRUE(avahi.start());
        bonjour = std::make_unique<AvahiBonjour>();
    }
    void TearDown() override {
        browser.reset();
        bonjour.reset();
    }

    bool waitUntil(const std::function<bool()>& done, double seconds = 15) {
        return testkit::waitUntil(loop, done, seconds);
    }
    const AirPlayReceiver* find(const std::string& id) const {
        for (const auto& r : browser->receivers()) {
            if (r.id == id) return &r;
        }
        return nullptr;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& r : browser->receivers()) out.push_back(r.id);
        return out;
    }

    TestLoop loop;
    PrivateAvahi avahi;
    std::unique_ptr<AvahiBonjour> bonjour;
    std::unique_ptr<AirPlayBrowser> browser;
};

TEST_F(AirPlayBrowserAvahiTest, ReceiversAppearMergeResolveAndLeave) {
    // The same announcements to a plain browse and resolve, so the test knows when the daemon
    // has answered for the ones the browser must leave out.
    testkit::AnnouncementWitness airplay(*bonjour, "_airplay._tcp");
    testkit::AnnouncementWitness raop(*bonjour, "_raop._tcp");
    const auto answered = [&](const std::string& name) {
        return airplay.answered(name) || raop.answered(name);
    };

    AirPlayBrowser::Options options;
    options.bonjour = bonjour.get();
    // Reachability has a test of its own; these addresses are never connected to.
    options.reachable = [](const std::string&, int, double) { return true; };
    browser = std::make_unique<AirPlayBrowser>(options);
    int publishes = 0;
    browser->onChange = [&](const std::vector<AirPlayReceiver>&) { ++publishes; };
    browser->start();

    // Other machines, at addresses nothing is ever sent to.
    avahi.publishAddress("kitchen.local", "198.51.100.10");
    avahi.publishAddress("den.local", "198.51.100.11");
    avahi.publishAddress("self.local", "198.51.100.12");
    auto kitchen2 =
        avahi.publish("Kitchen", "_airplay._tcp", 7000,
                      {"deviceid=AA:BB:CC:DD:EE:01", "model=AudioAccessory6,1"}, "kitchen.local");
    auto kitchenRaop = avahi.publish("AABBCCDDEE01@Kitchen", "_raop._tcp", 7000,
                                     {"am=AudioAccessory6,1", "vs=870.14"}, "kitchen.local");
    auto den = avahi.publish("112233445566@Den", "_raop._tcp", 7002, {"am=Sonos"}, "den.local");
    std::set<std::string> mustHear = {"Kitchen", "AABBCCDDEE01@Kitchen", "112233445566@Den"};

    // This computer: announced by one of its own link-layer addresses, and on its own address.
    const auto identity = AirPlayBrowser::queryLocalIdentity();
    std::shared_ptr<ChildProcess> self;
    if (!identity.macs.empty()) {
        std::string mac = *identity.macs.begin();
        for (int i = 10; i > 0; i -= 2) mac.insert(i, ":");
        self =
            avahi.publish("Workstation", "_airplay._tcp", 7000, {"deviceid=" + mac}, "self.local");
        mustHear.insert("Workstation");
    }
    auto loopback = avahi.publish("Loopback", "_airplay._tcp", 7000, {"model=Mac16,1"});
    mustHear.insert("Loopback");

    ASSERT_TRUE(waitUntil([&] {
        const bool allAnswered = std::all_of(mustHear.begin(), mustHear.end(), answered);
        const auto* k = find("Kitchen");
        const auto* d = find("Den");
        // Once the daemon has answered for all, the left-out ones go (or never come).
        return allAnswered && k && k->resolved() && d && d->resolved() &&
               ids() == std::vector<std::string>{"Den", "Kitchen"};
    })) << ::testing::PrintToString(ids());

    const AirPlayReceiver& kitchen = *find("Kitchen");
    EXPECT_TRUE(kitchen.supportsAirPlay2);
    EXPECT_EQ(kitchen.host, "198.51.100.10");
    EXPECT_EQ(kitchen.port, 7000);
    EXPECT_EQ(kitchen.txt.at("deviceid"), "AA:BB:CC:DD:EE:01");
    EXPECT_EQ(kitchen.txt.at("am"), "AudioAccessory6,1");
    EXPECT_EQ(kitchen.txt.at("vs"), "870.14");
    const AirPlayReceiver& denRecord = *find("Den");
    EXPECT_FALSE(denRecord.supportsAirPlay2);
    EXPECT_EQ(denRecord.host, "198.51.100.11");
    EXPECT_EQ(denRecord.port, 7002);
    EXPECT_GT(publishes, 0);

    // The browser publishes the Kitchen without its AirPlay record once it has heard it go.
    const int publishedBefore = publishes;
    PrivateAvahi::withdraw(kitchen2);
    ASSERT_TRUE(
        waitUntil([&] { return airplay.removed("Kitchen") && publishes > publishedBefore; }));
    ASSERT_NE(find("Kitchen"), nullptr) << "still announced over RAOP";
    EXPECT_TRUE(find("Kitchen")->supportsAirPlay2);
    PrivateAvahi::withdraw(kitchenRaop);
    EXPECT_TRUE(waitUntil([&] { return find("Kitchen") == nullptr; }));
    EXPECT_EQ(ids(), std::vector<std::string>{"Den"});
}

}  // namespace
}  // namespace ondrel
