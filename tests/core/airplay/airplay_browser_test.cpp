// The AirPlay browser over the in-process Bonjour, in virtual time: merging the two
// announcements of a receiver, leaving, the self filter, the order, and resolution with its
// time-out and sweep.
#include "core/airplay/airplay_browser.h"

#include <gtest/gtest.h>

#include "platform/bonjour/memory_bonjour.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel {
namespace {

constexpr const char* kAirPlay = "_airplay._tcp";
constexpr const char* kRaop = "_raop._tcp";

class AirPlayBrowserTest : public ::testing::Test {
  protected:
    AirPlayBrowserTest() {
        AirPlayBrowser::Options options;
        options.bonjour = &bonjour;
        options.localIdentity = [this] { return identity; };
        options.computerName = [this] { return computer; };
        // Reachability has a test of its own; these services are never connected to.
        options.reachable = [](const std::string&, int, double) { return true; };

        browser = std::make_unique<AirPlayBrowser>(options);
        browser->onChange = [this](const std::vector<AirPlayReceiver>& list) {
            ++publishes;
            EXPECT_EQ(list, browser->receivers());
        };
    }

    static ServiceInstance instance(const std::string& name, const std::string& type) {
        return {name, type, "local."};
    }
    void announce(const std::string& name, const std::string& type, TxtRecord txt = {},
                  std::string address = "192.0.2.20", uint16_t port = 7000) {
        bonjour.publish(
            {instance(name, type), std::move(txt), "host.local", std::move(address), port});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : browser->receivers()) out.push_back(r.name);
        return out;
    }
    const AirPlayReceiver* find(const std::string& id) const {
        for (const auto& r : browser->receivers()) {
            if (r.id == id) return &r;
        }
        return nullptr;
    }

    TestLoop loop;
    MemoryBonjour bonjour;
    AirPlayBrowser::LocalIdentity identity{{"02FC00000001"}, {"127.0.0.1", "192.0.2.2"}};
    std::optional<std::string> computer = "Studio";
    int publishes = 0;
    std::unique_ptr<AirPlayBrowser> browser;
};

TEST_F(AirPlayBrowserTest, TwoAnnouncementsMergeIntoOneReceiver) {
    // Unresolved for now, so the merged record can be looked at before it gains a host.
    bonjour.setAnswer(instance("Kitchen", kAirPlay), MemoryBonjour::Answer::silent);
    bonjour.setAnswer(instance("AABBCCDDEEFF@Kitchen", kRaop), MemoryBonjour::Answer::silent);
    browser->start();
    announce("AABBCCDDEEFF@Kitchen", kRaop, {{"am", "AudioAccessory6,1"}, {"shared", "raop"}});
    loop.runUntilIdle();
    ASSERT_EQ(names(), std::vector<std::string>{"Kitchen"});
    EXPECT_FALSE(find("Kitchen")->supportsAirPlay2);
    EXPECT_EQ(find("Kitchen")->port, 7000) << "the port before resolution";
    EXPECT_FALSE(find("Kitchen")->resolved());

    announce("Kitchen", kAirPlay, {{"model", "AudioAccessory6,1"}, {"shared", "airplay"}});
    loop.runUntilIdle();
    ASSERT_EQ(browser->receivers().size(), 1u);
    const AirPlayReceiver& kitchen = browser->receivers()[0];
    EXPECT_EQ(kitchen.id, "Kitchen");
    EXPECT_TRUE(kitchen.supportsAirPlay2);
    EXPECT_EQ(kitchen.txt, (std::map<std::string, std::string>{{"am", "AudioAccessory6,1"},
                                                               {"model", "AudioAccessory6,1"},
                                                               {"shared", "airplay"}}));

    bonjour.withdraw(instance("Kitchen", kAirPlay));
    loop.runUntilIdle();
    ASSERT_NE(find("Kitchen"), nullptr) << "still announced over RAOP";
    EXPECT_TRUE(find("Kitchen")->supportsAirPlay2) << "the flag never goes back";
    EXPECT_EQ(bonjour.resolutionsPending(), 1);

    bonjour.withdraw(instance("AABBCCDDEEFF@Kitchen", kRaop));
    loop.runUntilIdle();
    EXPECT_TRUE(browser->receivers().empty());
    EXPECT_EQ(bonjour.resolutionsPending(), 0) << "its pending resolution is cancelled";
}

TEST_F(AirPlayBrowserTest, ThisComputerIsLeftOut) {
    struct Row {
        const char* what;
        std::string name;
        std::string type;
        TxtRecord txt;
        std::string address;
        bool listed;
    };
    const std::vector<Row> rows = {
        {"deviceid with colons, lower case",
         "Self1",
         kAirPlay,
         {{"deviceid", "02:fc:00:00:00:01"}},
         "192.0.2.30",
         false},
        {"deviceid with hyphens",
         "Self2",
         kAirPlay,
         {{"deviceid", "02-FC-00-00-00-01"}},
         "192.0.2.31",
         false},
        {"deviceid bare", "Self3", kAirPlay, {{"deviceid", "02fc00000001"}}, "192.0.2.32", false},
        {"RAOP prefix", "02FC00000001@Self4", kRaop, {}, "192.0.2.33", false},
        {"resolved to our own address", "Self5", kAirPlay, {}, "192.0.2.2", false},
        {"all-zero link address is nobody's",
         "000000000000@Zero",
         kRaop,
         {{"deviceid", "00:00:00:00:00:00"}},
         "192.0.2.34",
         true},
        {"our name on another machine",
         "Studio",
         kAirPlay,
         {{"deviceid", "11:22:33:44:55:66"}},
         "192.0.2.35",
         true},
    };
    browser->start();
    for (const Row& row : rows) announce(row.name, row.type, row.txt, row.address);
    loop.runUntilIdle();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(find(AirPlayBrowser::keyOf(row.name)) != nullptr, row.listed);
    }
}

TEST(AirPlayBrowserIdentity, ThisComputersAddresses) {
    const auto identity = AirPlayBrowser::queryLocalIdentity();
    EXPECT_TRUE(identity.ipv4.count("127.0.0.1"));
    EXPECT_FALSE(identity.macs.count("000000000000")) << "the loopback's all-zero address";
    EXPECT_EQ(AirPlayBrowser::normalizedMAC("aa:bb-cc:dd:ee:ff"), "AABBCCDDEEFF");
    EXPECT_TRUE(AirPlayBrowser::isMACShaped("aa:bb:cc:dd:ee:ff"));
    EXPECT_FALSE(AirPlayBrowser::isMACShaped("aa:bb:cc:dd:ee"));
    EXPECT_FALSE(AirPlayBrowser::isMACShaped("gg:bb:cc:dd:ee:ff"));
    EXPECT_EQ(AirPlayBrowser::keyOf("AABBCCDDEEFF@Kitchen"), "Kitchen");
    EXPECT_EQ(AirPlayBrowser::keyOf("Kitchen"), "Kitchen");
    EXPECT_EQ(AirPlayBrowser::keyOf("Odd@"), "Odd@");
}

TEST_F(AirPlayBrowserTest, OurNameHidesOnlyWhileUnresolved) {
    bonjour.setAnswer(instance("Studio", kAirPlay), MemoryBonjour::Answer::silent);
    browser->start();
    announce("Studio", kAirPlay, {}, "192.0.2.40");
    loop.runUntilIdle();
    EXPECT_TRUE(browser->receivers().empty());
    bonjour.setAnswer(instance("Studio", kAirPlay), MemoryBonjour::Answer::found);
    loop.advance(6.0 + 5.0);
    ASSERT_EQ(names(), std::vector<std::string>{"Studio"}) << "resolved to another machine";
}

TEST_F(AirPlayBrowserTest, SortedWithoutCaseAndPublishedEveryTime) {
    browser->start();
    browser->start();
    EXPECT_EQ(bonjour.activeBrowses(), 2) << "a second start makes no second pair of browses";
    for (const char* name : {"banana", "Apple", "apple TV"}) announce(name, kAirPlay);
    loop.runUntilIdle();
    EXPECT_EQ(names(), (std::vector<std::string>{"Apple", "apple TV", "banana"}));
    const int before = publishes;
    announce("banana", kAirPlay);  // the same record again changes nothing
    bonjour.publish({instance("banana", kAirPlay), {{"x", "1"}}, "h", "192.0.2.20", 7000});
    loop.runUntilIdle();
    EXPECT_GT(publishes, before) << "every handled result publishes";
}

TEST_F(AirPlayBrowserTest, ResolvesToTheAnnouncedServicesAddressAndPort) {
    browser->start();
    announce("Den", kAirPlay, {}, "192.0.2.50%eth0", 7100);
    loop.runUntilIdle();
    ASSERT_NE(find("Den"), nullptr);
    EXPECT_EQ(find("Den")->host, "192.0.2.50") << "the scope suffix is dropped";
    EXPECT_EQ(find("Den")->port, 7100);

    // A resolved receiver keeps its address through later announcements.
    announce("Den", kAirPlay, {{"k", "v"}}, "192.0.2.99", 7999);
    loop.advance(20);
    EXPECT_EQ(find("Den")->host, "192.0.2.50");
    EXPECT_EQ(bonjour.resolutionsStarted(instance("Den", kAirPlay)), 1);

    announce("V6", kAirPlay, {}, "fe80::1", 7000);
    loop.advance(1);
    ASSERT_NE(find("V6"), nullptr);
    EXPECT_FALSE(find("V6")->resolved()) << "an IPv6 answer gives no address";
}

TEST_F(AirPlayBrowserTest, FailedAndSilentResolutionsAreRetriedBySweep) {
    const ServiceInstance refused = instance("Refused", kAirPlay);
    const ServiceInstance silent = instance("Silent", kAirPlay);
    bonjour.setAnswer(refused, MemoryBonjour::Answer::failed);
    bonjour.setAnswer(silent, MemoryBonjour::Answer::silent);
    browser->start();
    announce("Refused", kAirPlay);
    announce("Silent", kAirPlay);
    loop.runUntilIdle();
    EXPECT_EQ(bonjour.resolutionsStarted(refused), 1);
    EXPECT_EQ(bonjour.resolutionsPending(), 1) << "a refused attempt frees its key at once";

    loop.advance(5.0);  // first sweep: restarts the refused one, leaves the pending one
    EXPECT_EQ(bonjour.resolutionsStarted(refused), 2);
    EXPECT_EQ(bonjour.resolutionsStarted(silent), 1);
    loop.advance(1.0);  // 6 s after it began, the silent attempt is given up
    EXPECT_EQ(bonjour.resolutionsPending(), 0);
    loop.advance(4.0);  // next sweep
    EXPECT_EQ(bonjour.resolutionsStarted(silent), 2);

    browser->retryUnresolved();
    EXPECT_EQ(bonjour.resolutionsStarted(silent), 3) << "a pending attempt is replaced at once";
    loop.runUntilIdle();
    EXPECT_EQ(bonjour.resolutionsPending(), 1);

    bonjour.setAnswer(silent, MemoryBonjour::Answer::found, 0.5);
    browser->retryUnresolved();
    loop.advance(0.5);
    ASSERT_NE(find("Silent"), nullptr);
    EXPECT_EQ(find("Silent")->host, "192.0.2.20");
    const int started = bonjour.resolutionsStarted(silent);
    browser->retryUnresolved();
    EXPECT_EQ(bonjour.resolutionsStarted(silent), started) << "resolved records are left alone";
}

TEST_F(AirPlayBrowserTest, AfterStopTheSweepStartsNothing) {
    bonjour.setAnswer(instance("Refused", kAirPlay), MemoryBonjour::Answer::failed);
    browser->start();
    announce("Refused", kAirPlay);
    loop.runUntilIdle();
    browser->stop();
    loop.advance(30);
    EXPECT_EQ(bonjour.resolutionsStarted(instance("Refused", kAirPlay)), 1);
    EXPECT_EQ(names(), std::vector<std::string>{"Refused"}) << "the list is kept";
    EXPECT_EQ(bonjour.activeBrowses(), 0);
}

}  // namespace
}  // namespace ondrel
