// The remote host's advertisement on a private avahi-daemon, seen by avahi-browse: its name,
// port and id, the guest entry following the link, and the rename when the name is taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/remote/remote_service.h"
#include "platform/bonjour/linux/avahi_bonjour.h"
#include "platform/bonjour/private_avahi.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/test_loop.h"
#include "platform/host/host.h"
#include "platform/keychain/keychain.h"
#include "platform/process/child_process.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel {
namespace {

class NoPanel final : public PairingCodeShowing {
  public:
    void show(const std::string&, const std::string&, std::function<void()>) override {}
    void hide() override {}
};

class RemoteAvahiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testkit::PrivateAvahi::usable() || !std::filesystem::exists("/usr/bin/avahi-browse"))
            SKIP_OR_FAIL_WITHOUT("needs root, unshare, ip, Avahi and avahi-browse");
        ASSERT_TRUE(avahi.start());
        fixComputerName("Studio");
    }
    void TearDown() override { unfixComputerName(); }

    std::shared_ptr<RemoteService> start() {
        RemoteService::Options options;
        options.bindHost = "127.0.0.1";
        bonjour = std::make_unique<AvahiBonjour>();
        options.bonjour = bonjour.get();
        auto service = RemoteService::make(store, panel, options);
        RemoteService::Host host;
        host.guestLink = [this] { return guestLink; };
        service->start(host);
        return service;
    }

    // What a browse of the remote's type sees now: the daemon's own answer, TXT included.
    bool browseShows(const std::function<bool(const BrowseEvent&)>& match) {
        std::vector<BrowseEvent> events;
        AvahiBonjour browser;
        auto browsing = browser.browse(RemoteService::serviceType, "local.",
                                       [&](const BrowseEvent& e) { events.push_back(e); });
        return testkit::waitUntil(
            loop,
            [&] {
                return std::any_of(events.begin(), events.end(), [&](const BrowseEvent& e) {
                    return e.kind != BrowseEvent::Kind::removed && match(e);
                });
            },
            20);
    }
    // The system's own tool resolves it: name, port and id.
    static bool toolResolves(const std::string& name, uint16_t port, const std::string& id) {
        SpawnOptions options;
        options.executable = "/usr/bin/avahi-browse";
        options.arguments = {"-rpt", RemoteService::serviceType};
        const auto done = runProcess(options);
        std::stringstream text(done.output);
        for (std::string line; std::getline(text, line);) {
            if (line.starts_with("=") &&
                line.find(";" + name + ";_ondrel._tcp;local;") != std::string::npos &&
                line.find(";" + std::to_string(port) + ";") != std::string::npos &&
                line.find("\"id=" + id + "\"") != std::string::npos)
                return true;
        }
        return false;
    }

    TestLoop loop;
    testkit::PrivateAvahi avahi;
    // Made after the private bus is up: the D-Bus library reads its address once.
    std::unique_ptr<AvahiBonjour> bonjour;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    RemoteStore store{defaults, keychain};
    NoPanel panel;
    std::optional<GuestLink> guestLink;
};

TEST_F(RemoteAvahiTest, AnnouncesNamePortIDAndTheGuestLink) {
    auto service = start();
    ASSERT_TRUE(browseShows([&](const BrowseEvent& e) {
        return e.service.name == "Studio" && e.txt == TxtRecord{{"id", store.macID()}};
    }));
    EXPECT_TRUE(toolResolves("Studio", service->port(), store.macID()));
    guestLink = GuestLink("192.168.1.20", 7766);
    service->refreshAdvertisement();
    ASSERT_TRUE(browseShows([&](const BrowseEvent& e) {
        return e.service.name == "Studio" && e.txt.contains("guest") &&
               e.txt.at("guest") == "http://192.168.1.20:7766/join" &&
               e.txt.at("id") == store.macID();
    }));
}

TEST_F(RemoteAvahiTest, ATakenNameIsRenamed) {
    auto other = avahi.publish("Studio", RemoteService::serviceType, 9, {"id=someone-else"});
    ASSERT_TRUE(browseShows([](const BrowseEvent& e) {
        return e.service.name == "Studio" && e.txt.contains("id") &&
               e.txt.at("id") == "someone-else";
    }));
    auto service = start();
    ASSERT_TRUE(testkit::waitUntil(
        loop, [&] { return !service->advertisedName().empty(); }, 20));
    EXPECT_NE(service->advertisedName(), "Studio");
    ASSERT_TRUE(browseShows([&](const BrowseEvent& e) {
        return e.service.name == service->advertisedName() && e.txt.contains("id") &&
               e.txt.at("id") == store.macID();
    }));
}

}  // namespace
}  // namespace ondrel
