// The Avahi backend against a private avahi-daemon: browsing, resolving, advertising, a
// daemon that is not there yet, and one that goes away.
#include "platform/bonjour/linux/avahi_bonjour.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/bonjour/private_avahi.h"
#include "platform/dispatch/test_loop.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using testkit::PrivateAvahi;

class AvahiBonjourTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivateAvahi::usable()) SKIP_OR_FAIL_WITHOUT("needs root, unshare, ip and Avahi");
        ASSERT_TRUE(avahi.start());
    }

    bool waitUntil(const std::function<bool()>& done, double seconds = 10) {
        return testkit::waitUntil(loop, done, seconds);
    }

    static bool holds(const std::vector<BrowseEvent>& events, BrowseEvent::Kind kind,
                      const std::string& name) {
        for (const auto& event : events) {
            if (event.kind == kind && event.service.name == name) return true;
        }
        return false;
    }

    TestLoop loop;
    PrivateAvahi avahi;
};

TEST_F(AvahiBonjourTest, BrowseResolveAndLeave) {
    AvahiBonjour bonjour;
    std::vector<BrowseEvent> events;
    auto browse = bonjour.browse("_airplay._tcp", "local.",
                                 [&](const BrowseEvent& e) { events.push_back(e); });
    avahi.publishAddress("kitchen.local", "198.51.100.10");
    auto kitchen =
        avahi.publish("Kitchen", "_airplay._tcp", 7000,
                      {"deviceid=AA:BB:CC:DD:EE:FF", "model=AudioAccessory6,1"}, "kitchen.local");
    ASSERT_TRUE(waitUntil([&] { return holds(events, BrowseEvent::Kind::added, "Kitchen"); }));
    const BrowseEvent added = events.back();
    EXPECT_EQ(added.service.type, "_airplay._tcp");
    EXPECT_EQ(added.txt.at("deviceid"), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(added.txt.at("model"), "AudioAccessory6,1");

    std::optional<ResolveResult> result;
    auto resolving = bonjour.resolve(added.service, [&](const ResolveResult& r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->service) << result->error;
    EXPECT_EQ(result->service->address, "198.51.100.10");
    EXPECT_EQ(result->service->hostName, "kitchen.local");
    EXPECT_EQ(result->service->port, 7000);
    EXPECT_EQ(result->service->txt.at("model"), "AudioAccessory6,1");

    PrivateAvahi::withdraw(kitchen);
    EXPECT_TRUE(waitUntil([&] { return holds(events, BrowseEvent::Kind::removed, "Kitchen"); }));

    std::optional<ResolveResult> missing;
    auto gone = bonjour.resolve(added.service, [&](const ResolveResult& r) { missing = r; });
    ASSERT_TRUE(waitUntil([&] { return missing.has_value(); }, 15));
    EXPECT_FALSE(missing->service);
    EXPECT_FALSE(missing->error.empty());
}

TEST_F(AvahiBonjourTest, AdvertisesRenamesOnCollisionAndUpdatesTxt) {
    AvahiBonjour bonjour;
    std::vector<BrowseEvent> events;
    auto browse = bonjour.browse("_ondreltest._tcp", "local.",
                                 [&](const BrowseEvent& e) { events.push_back(e); });
    std::vector<AdvertState> first, second;
    auto desk = bonjour.advertise("Desk", "_ondreltest._tcp", 5000, {{"id", "one"}},
                                  [&](const AdvertState& s) { first.push_back(s); });
    ASSERT_TRUE(waitUntil([&] { return !first.empty(); }));
    EXPECT_EQ(first[0].kind, AdvertState::Kind::registered);
    auto twin = bonjour.advertise("Desk", "_ondreltest._tcp", 5001, {},
                                  [&](const AdvertState& s) { second.push_back(s); });
    ASSERT_TRUE(waitUntil([&] { return !second.empty(); }));
    EXPECT_EQ(second[0].kind, AdvertState::Kind::registered);
    EXPECT_NE(second[0].name, "Desk");

    ASSERT_TRUE(waitUntil([&] { return holds(events, BrowseEvent::Kind::added, "Desk"); }));
    desk->setTxt({{"id", "two"}});
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& e : events) {
            if (e.kind == BrowseEvent::Kind::changed && e.txt.count("id") &&
                e.txt.at("id") == "two") {
                return true;
            }
        }
        return false;
    })) << "a changed TXT record reaches the browse";
    desk.reset();
    EXPECT_TRUE(waitUntil([&] { return holds(events, BrowseEvent::Kind::removed, "Desk"); }));
}

TEST_F(AvahiBonjourTest, WaitsForTheDaemonAndHearsItGo) {
    avahi.stopDaemon();
    AvahiBonjour bonjour;
    EXPECT_FALSE(bonjour.running());
    std::optional<ResolveResult> early;
    auto resolving = bonjour.resolve({"Kitchen", "_airplay._tcp", "local."},
                                     [&](const ResolveResult& r) { early = r; });
    loop.runUntilIdle();
    ASSERT_TRUE(early.has_value()) << "no daemon: a resolution fails at once";
    EXPECT_FALSE(early->service);

    std::vector<BrowseEvent> events;
    auto browse =
        bonjour.browse("_raop._tcp", "local.", [&](const BrowseEvent& e) { events.push_back(e); });
    ASSERT_TRUE(avahi.startDaemon());
    auto raop = avahi.publish("AABBCCDDEEFF@Kitchen", "_raop._tcp", 7001, {"am=AudioAccessory6,1"});
    ASSERT_TRUE(
        waitUntil([&] { return holds(events, BrowseEvent::Kind::added, "AABBCCDDEEFF@Kitchen"); }));
    EXPECT_TRUE(bonjour.running());

    avahi.stopDaemon();
    EXPECT_TRUE(waitUntil([&] {
        return holds(events, BrowseEvent::Kind::removed, "AABBCCDDEEFF@Kitchen");
    })) << "what was browsed leaves with the daemon";
}

}  // namespace
}  // namespace ondrel
