// The Cast browser over the in-process Bonjour, in virtual time: devices by their Cast
// identity, refreshed at every announcement, resolved once, left when gone, sorted by name,
// and published only when the list changed.
#include "core/cast/cast_browser.h"

#include <gtest/gtest.h>

#include "platform/bonjour/memory_bonjour.h"
#include "platform/dispatch/test_loop.h"
#include "platform/net/socket_server.h"

namespace ondrel {
namespace {

constexpr const char* kType = "_googlecast._tcp";

class CastBrowserTest : public ::testing::Test {
  protected:
    CastBrowserTest() {
        CastBrowser::Options options;
        options.bonjour = &bonjour;
        // Reachability has a test of its own; these services are never connected to.
        options.reachable = [](const std::string&, int, double) { return true; };
        browser = std::make_unique<CastBrowser>(options);
        browser->onChange = [this](const std::vector<CastDevice>& list) {
            ++publishes;
            EXPECT_EQ(list, browser->devices());
        };
    }

    static ServiceInstance instance(const std::string& name) { return {name, kType, "local."}; }
    void announce(const std::string& name, TxtRecord txt, std::string address = "192.0.2.30",
                  uint16_t port = 8009) {
        bonjour.publish({instance(name), std::move(txt), "cast.local", std::move(address), port});
        loop.runUntilIdle();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& d : browser->devices()) out.push_back(d.name);
        return out;
    }
    const CastDevice* find(const std::string& id) const {
        for (const auto& d : browser->devices()) {
            if (d.id == id) return &d;
        }
        return nullptr;
    }

    TestLoop loop;
    MemoryBonjour bonjour;
    int publishes = 0;
    std::unique_ptr<CastBrowser> browser;
};

TEST_F(CastBrowserTest, DevicesAppearResolvedAndSortedByName) {
    browser->start();
    browser->start();
    EXPECT_EQ(bonjour.activeBrowses(), 1);
    announce("Google-Home-1", {{"id", "a1"}, {"fn", "Living Room"}, {"md", "Google Home"}},
             "192.0.2.31", 8009);
    announce("Chromecast-2", {{"id", "b2"}, {"fn", "kitchen"}}, "192.0.2.32", 8010);
    EXPECT_EQ(names(), (std::vector<std::string>{"kitchen", "Living Room"}));
    const CastDevice* living = find("a1");
    ASSERT_TRUE(living);
    EXPECT_EQ(living->host, "192.0.2.31");
    EXPECT_EQ(living->port, 8009);
    EXPECT_EQ(living->model, "Google Home");
    EXPECT_EQ(find("b2")->port, 8010);

    // The same set again changes nothing and calls nothing.
    const int before = publishes;
    announce("Chromecast-2", {{"id", "b2"}, {"fn", "kitchen"}}, "192.0.2.32", 8010);
    EXPECT_EQ(publishes, before);
}

TEST_F(CastBrowserTest, AnnouncementsWithoutAnIdentityAreNoDevices) {
    browser->start();
    announce("Printer", {{"fn", "Not a Cast device"}});
    EXPECT_TRUE(browser->devices().empty());
    EXPECT_EQ(publishes, 0);
    announce("Speaker", {{"id", "c3"}, {"fn", "Den"}});
    ASSERT_EQ(names(), std::vector<std::string>{"Den"});
    announce("Speaker", {{"fn", "Den"}});  // its identity gone: it leaves
    EXPECT_TRUE(browser->devices().empty());
}

TEST_F(CastBrowserTest, ANewAnnouncementRefreshesTheRecordButKeepsItsAddress) {
    browser->start();
    announce("Speaker", {{"id", "d4"}, {"fn", "Study"}}, "192.0.2.40", 8009);
    ASSERT_TRUE(find("d4") && find("d4")->resolved());
    const int resolutions = bonjour.resolutionsStarted(instance("Speaker"));
    bonjour.publish({instance("Speaker"),
                     {{"id", "d4"}, {"fn", "Office"}, {"st", "1"}, {"rs", "YouTube"}},
                     "elsewhere.local",
                     "198.51.100.9",
                     9000});
    loop.runUntilIdle();
    const CastDevice* office = find("d4");
    ASSERT_TRUE(office);
    EXPECT_EQ(office->name, "Office");
    EXPECT_EQ(office->busyWith, "YouTube");
    EXPECT_EQ(office->host, "192.0.2.40");  // resolved once, for good
    EXPECT_EQ(office->port, 8009);
    EXPECT_EQ(bonjour.resolutionsStarted(instance("Speaker")), resolutions);
}

TEST_F(CastBrowserTest, UnresolvedDevicesAreListedAndRetried) {
    bonjour.setAnswer(instance("Speaker"), MemoryBonjour::Answer::failed);
    browser->start();
    announce("Speaker", {{"id", "e5"}, {"fn", "Hall"}});
    ASSERT_TRUE(find("e5"));
    EXPECT_FALSE(find("e5")->resolved());
    EXPECT_EQ(find("e5")->port, 8009);
    bonjour.setAnswer(instance("Speaker"), MemoryBonjour::Answer::found);
    loop.advance(5.0);  // the sweep
    ASSERT_TRUE(find("e5")->resolved());
    EXPECT_EQ(find("e5")->host, "192.0.2.30");
}

TEST_F(CastBrowserTest, ADeviceThatLeavesTakesItsPendingResolution) {
    bonjour.setAnswer(instance("Speaker"), MemoryBonjour::Answer::silent);
    browser->start();
    announce("Speaker", {{"id", "f6"}, {"fn", "Garage"}});
    EXPECT_EQ(bonjour.resolutionsPending(), 1);
    bonjour.withdraw(instance("Speaker"));
    loop.runUntilIdle();
    EXPECT_TRUE(browser->devices().empty());
    EXPECT_EQ(bonjour.resolutionsPending(), 0);
}

TEST_F(CastBrowserTest, RetryRestartsPendingResolutionsAndStopKeepsTheList) {
    bonjour.setAnswer(instance("Speaker"), MemoryBonjour::Answer::silent);
    browser->start();
    announce("Speaker", {{"id", "g7"}, {"fn", "Attic"}});
    EXPECT_EQ(bonjour.resolutionsStarted(instance("Speaker")), 1);
    bonjour.setAnswer(instance("Speaker"), MemoryBonjour::Answer::found);
    browser->retryUnresolved();
    loop.runUntilIdle();
    EXPECT_EQ(bonjour.resolutionsStarted(instance("Speaker")), 2);
    EXPECT_TRUE(find("g7")->resolved());

    const int before = publishes;
    browser->stop();
    EXPECT_EQ(bonjour.activeBrowses(), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"Attic"});
    EXPECT_EQ(publishes, before);
}

// A device that is announced but turns every connection away stays unresolved (its senders
// are not handed an address that fails) until a connection to it succeeds.
TEST_F(CastBrowserTest, AnAnnouncedDeviceCountsAsResolvedOnlyOnceItAcceptsAConnection) {
    CastBrowser::Options options;
    options.bonjour = &bonjour;
    CastBrowser reaching(options);  // real connections, to loopback
    reaching.start();
    const SocketServer::Options serverOptions;
    const uint16_t port = SocketServer::open("127.0.0.1", 0, serverOptions).server->port();
    // Nothing listens on the port now.
    announce("Speaker", {{"id", "c3"}, {"fn", "Den"}}, "127.0.0.1", port);
    ASSERT_EQ(reaching.devices().size(), 1u);
    EXPECT_FALSE(reaching.devices()[0].resolved());
    loop.advance(ServiceHostResolver::sweepSeconds);
    EXPECT_FALSE(reaching.devices()[0].resolved()) << "still turned away";

    const auto listening = SocketServer::open("127.0.0.1", port, serverOptions);
    ASSERT_TRUE(listening.server) << listening.failure;
    loop.advance(ServiceHostResolver::sweepSeconds);
    ASSERT_TRUE(reaching.devices()[0].resolved());
    EXPECT_EQ(reaching.devices()[0].host, "127.0.0.1");
    EXPECT_EQ(reaching.devices()[0].port, port);
}

}  // namespace
}  // namespace ondrel
