// The Cast browser against devices published by a real Avahi daemon (private, in namespaces of
// its own): they appear with their records, resolve to their addresses, and leave.
#include <gtest/gtest.h>

#include "core/cast/cast_browser.h"
#include "platform/bonjour/announcement_witness.h"
#include "platform/bonjour/linux/avahi_bonjour.h"
#include "platform/bonjour/private_avahi.h"
#include "platform/dispatch/test_loop.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using testkit::PrivateAvahi;

TEST(CastBrowserAvahiTest, DevicesAppearResolveAndLeave) {
    if (!PrivateAvahi::usable()) SKIP_OR_FAIL_WITHOUT("needs root, unshare, ip and Avahi");
    TestLoop loop;
    PrivateAvahi avahi;
    ASSERT_TRUE(avahi.start());
    AvahiBonjour bonjour;
    // The same announcements to a plain browse and resolve, so the test knows when the daemon
    // has answered for the one the browser must leave out.
    testkit::AnnouncementWitness witness(bonjour, "_googlecast._tcp");
    CastBrowser::Options options;
    options.bonjour = &bonjour;
    // Reachability has a test of its own; these addresses are never connected to.
    options.reachable = [](const std::string&, int, double) { return true; };
    CastBrowser browser(options);
    std::vector<std::vector<CastDevice>> published;
    browser.onChange = [&](const std::vector<CastDevice>& list) { published.push_back(list); };
    browser.start();
    const auto pump = [&] { loop.runUntilIdle(); };
    const auto find = [&](const std::string& id) -> const CastDevice* {
        for (const auto& d : browser.devices()) {
            if (d.id == id) return &d;
        }
        return nullptr;
    };

    // Other machines, at addresses nothing is ever sent to.
    avahi.publishAddress("hall.local", "198.51.100.20");
    avahi.publishAddress("den.local", "198.51.100.21");
    auto hall =
        avahi.publish("Google-Nest-Mini-8f2a", "_googlecast._tcp", 8009,
                      {"id=8f2a0c", "fn=Hall", "md=Google Nest Mini", "st=0", "rs="}, "hall.local");
    auto den = avahi.publish(
        "Chromecast-Audio-11bb", "_googlecast._tcp", 8010,
        {"id=11bb42", "fn=den speaker", "md=Chromecast Audio", "st=1", "rs=Spotify"}, "den.local");
    auto anonymous = avahi.publish("No-Identity", "_googlecast._tcp", 8009, {"fn=Nameless"});

    ASSERT_TRUE(testkit::waitUntil(
        [&] {
            const CastDevice* h = find("8f2a0c");
            const CastDevice* d = find("11bb42");
            return h && h->resolved() && d && d->resolved() && witness.answered("No-Identity");
        },
        20, pump));
    pump();  // the browser's own answer, delivered beside the witness's

    ASSERT_EQ(browser.devices().size(), 2u);
    EXPECT_EQ(browser.devices()[0].name, "den speaker");
    EXPECT_EQ(browser.devices()[1].name, "Hall");
    const CastDevice& hallDevice = *find("8f2a0c");
    EXPECT_EQ(hallDevice.model, "Google Nest Mini");
    EXPECT_EQ(hallDevice.host, "198.51.100.20");
    EXPECT_EQ(hallDevice.port, 8009);
    EXPECT_FALSE(hallDevice.busyWith);
    const CastDevice& denDevice = *find("11bb42");
    EXPECT_EQ(denDevice.host, "198.51.100.21");
    EXPECT_EQ(denDevice.port, 8010);
    EXPECT_EQ(denDevice.busyWith, "Spotify");
    for (const auto& list : published) {
        for (size_t i = 1; i < list.size(); ++i) EXPECT_FALSE(list[i] == list[i - 1]);
    }

    PrivateAvahi::withdraw(den);
    ASSERT_TRUE(testkit::waitUntil([&] { return find("11bb42") == nullptr; }, 15, pump));
    ASSERT_EQ(browser.devices().size(), 1u);
    EXPECT_EQ(browser.devices()[0].id, "8f2a0c");
    browser.stop();
}

}  // namespace
}  // namespace ondrel
