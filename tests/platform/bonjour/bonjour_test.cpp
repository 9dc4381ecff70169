// TXT entries, this computer's addresses, and the in-process Bonjour the unit tests use.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/bonjour/local_network.h"
#include "platform/bonjour/memory_bonjour.h"
#include "platform/bonjour/txt_record.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel {
namespace {

TEST(TxtRecord, EntriesBecomeKeysAndValues) {
    const TxtRecord txt = txtFromEntries({"deviceid=AA:BB", "flag", "empty=", "=nokey",
                                          "model=AppleTV5,3", "deviceid=second", "url=a=b"});
    EXPECT_EQ(txt, (TxtRecord{{"deviceid", "AA:BB"},
                              {"flag", ""},
                              {"empty", ""},
                              {"model", "AppleTV5,3"},
                              {"url", "a=b"}}));
    EXPECT_EQ(txtEntries({{"b", "2"}, {"a", ""}, {"bad=key", "x"}, {"", "y"}}),
              (std::vector<std::string>{"a=", "b=2"}));
}

TEST(LocalNetwork, LoopbackAndLiteralAddresses) {
    EXPECT_EQ(localIPv4Reaching("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(localIPv4Reaching(""), std::nullopt);

    struct Row {
        std::string host;
        std::optional<std::string> expected;
    };
    for (const Row& row : std::vector<Row>{{"192.0.2.7", "192.0.2.7"},
                                           {"192.0.2.7%en0", "192.0.2.7"},
                                           {"fe80::1%en0", std::nullopt},
                                           {"::ffff:192.0.2.7", std::nullopt},
                                           {"localhost", "127.0.0.1"}}) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(literalIPv4(row.host), row.expected);
    }
    EXPECT_EQ(parseIPv4("10.1.2.3"), 0x0A010203u);
    EXPECT_EQ(parseIPv4("10.1.2"), std::nullopt);
    EXPECT_EQ(parseIPv4("10.1.2.300"), std::nullopt);
}

TEST(LocalNetwork, InterfacesIncludeLoopback) {
    const auto addresses = interfaceAddresses();
    const bool loopback = std::any_of(addresses.begin(), addresses.end(), [](const auto& entry) {
        return entry.loopback && entry.family == InterfaceAddress::Family::ipv4 &&
               entry.address == "127.0.0.1" && entry.netmask == "255.0.0.0";
    });
    EXPECT_TRUE(loopback);
    for (const auto& entry : addresses) {
        if (entry.family == InterfaceAddress::Family::link) {
            EXPECT_EQ(entry.address.size(), 12u) << entry.interfaceName;
        }
    }
}

class MemoryBonjourTest : public ::testing::Test {
  protected:
    TestLoop loop;
    MemoryBonjour bonjour;
    std::vector<BrowseEvent> events;

    MemoryBonjour::Service service(const std::string& name, TxtRecord txt = {}) {
        return {{name, "_test._tcp", "local."}, std::move(txt), "host.local", "192.0.2.9", 7000};
    }
};

TEST_F(MemoryBonjourTest, BrowsesSeeServicesComeChangeAndGo) {
    bonjour.publish(service("Before"));
    auto browse =
        bonjour.browse("_test._tcp", "local.", [&](const BrowseEvent& e) { events.push_back(e); });
    bonjour.publish(service("After", {{"k", "1"}}));
    bonjour.publish(service("After", {{"k", "2"}}));
    bonjour.publish({{"Other", "_other._tcp", "local."}, {}, "", "", 1});
    bonjour.withdraw({"Before", "_test._tcp", "local."});
    EXPECT_TRUE(events.empty()) << "handlers run on the main queue";
    loop.runUntilIdle();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, BrowseEvent::Kind::added);
    EXPECT_EQ(events[0].service.name, "Before");
    EXPECT_EQ(events[1].kind, BrowseEvent::Kind::added);
    EXPECT_EQ(events[2].kind, BrowseEvent::Kind::changed);
    EXPECT_EQ(events[2].txt, (TxtRecord{{"k", "2"}}));
    EXPECT_EQ(events[3].kind, BrowseEvent::Kind::removed);

    browse->cancel();
    bonjour.publish(service("Late"));
    loop.runUntilIdle();
    EXPECT_EQ(events.size(), 4u) << "a cancelled browse hears nothing more";
}

TEST_F(MemoryBonjourTest, ResolutionsAnswerAsTold) {
    const ServiceInstance kitchen{"Kitchen", "_test._tcp", "local."};
    bonjour.publish(service("Kitchen", {{"a", "b"}}));
    std::vector<ResolveResult> results;
    auto first = bonjour.resolve(kitchen, [&](const ResolveResult& r) { results.push_back(r); });
    loop.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].service);
    EXPECT_EQ(results[0].service->address, "192.0.2.9");
    EXPECT_EQ(results[0].service->port, 7000);

    bonjour.setAnswer(kitchen, MemoryBonjour::Answer::silent);
    auto silent = bonjour.resolve(kitchen, [&](const ResolveResult& r) { results.push_back(r); });
    loop.advance(60);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(bonjour.resolutionsPending(), 1);
    silent.reset();
    EXPECT_EQ(bonjour.resolutionsPending(), 0);

    bonjour.setAnswer(kitchen, MemoryBonjour::Answer::failed, 2.0);
    auto failing = bonjour.resolve(kitchen, [&](const ResolveResult& r) { results.push_back(r); });
    loop.advance(1.9);
    EXPECT_EQ(results.size(), 1u);
    loop.advance(0.2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].service);
    EXPECT_EQ(bonjour.resolutionsStarted(kitchen), 3);
}

TEST_F(MemoryBonjourTest, AdvertisementsAreBrowsableAndRenamedOnCollision) {
    auto browse = bonjour.browse("_ondrel._tcp", "local.",
                                 [&](const BrowseEvent& e) { events.push_back(e); });
    std::vector<AdvertState> states;
    auto first = bonjour.advertise("Desk", "_ondrel._tcp", 5000, {{"id", "1"}},
                                   [&](const AdvertState& s) { states.push_back(s); });
    auto second = bonjour.advertise("Desk", "_ondrel._tcp", 5001, {},
                                    [&](const AdvertState& s) { states.push_back(s); });
    first->setTxt({{"id", "2"}});
    loop.runUntilIdle();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].name, "Desk");
    EXPECT_EQ(states[1].name, "Desk #2");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, BrowseEvent::Kind::changed);
    first.reset();
    loop.runUntilIdle();
    EXPECT_EQ(events.back().kind, BrowseEvent::Kind::removed);
    EXPECT_EQ(events.back().service.name, "Desk");
}

}  // namespace
}  // namespace ondrel
