// The remote host's advertisement and listener, without phones.

#include "app/remote/remote_service.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

#include "core/webio/loopback_client.h"
#include "platform/bonjour/memory_bonjour.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/test_loop.h"
#include "platform/host/host.h"
#include "platform/keychain/keychain.h"
#include "platform/log/log.h"
#include "platform/net/peer_key.h"
#include "remotekit/remote/remote_listener.h"
#include "support/wait.h"

namespace ondrel {
namespace {

class NoPanel final : public PairingCodeShowing {
  public:
    void show(const std::string&, const std::string&, std::function<void()>) override {}
    void hide() override {}
};

class RemoteServiceTest : public ::testing::Test {
  protected:
    TestLoop loop;
    MemoryBonjour bonjour;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    RemoteStore store{defaults, keychain};
    NoPanel panel;
    std::optional<GuestLink> guestLink;
    int browseChanges = 0;
    std::unique_ptr<BonjourOperation> browse;

    std::shared_ptr<RemoteService> start(std::string bindHost = "127.0.0.1") {
        RemoteService::Options options;
        options.bindHost = std::move(bindHost);
        options.bonjour = &bonjour;
        auto service = RemoteService::make(store, panel, options);
        RemoteService::Host host;
        host.guestLink = [this] { return guestLink; };
        service->start(host);
        loop.runUntilIdle();
        return service;
    }
    const MemoryBonjour::Service* advertised() {
        for (const auto& s : bonjour.services()) {
            if (s.instance.type == RemoteService::serviceType) {
                static MemoryBonjour::Service kept;
                kept = s;
                return &kept;
            }
        }
        return nullptr;
    }
    void TearDown() override { unfixComputerName(); }
};

TEST_F(RemoteServiceTest, AdvertisesTheComputerNamePortAndID) {
    fixComputerName("Studio");
    auto service = start();
    const auto* service_ = advertised();
    ASSERT_NE(service_, nullptr);
    EXPECT_EQ(service_->instance.name, "Studio");
    EXPECT_EQ(service_->port, service->port());
    EXPECT_NE(service->port(), 0);
    EXPECT_EQ(service_->txt, (TxtRecord{{"id", store.macID()}}));
}

TEST_F(RemoteServiceTest, WithoutANameItIsComputer) {
    fixComputerName(std::nullopt);
    auto service = start();
    ASSERT_NE(advertised(), nullptr);
    EXPECT_EQ(advertised()->instance.name, "Computer");
}

TEST_F(RemoteServiceTest, GuestEntryFollowsTheLinkOnlyWhenItChanges) {
    fixComputerName("Studio");
    auto service = start();
    browse = bonjour.browse(RemoteService::serviceType, "local.", [this](const BrowseEvent& e) {
        if (e.kind == BrowseEvent::Kind::changed) ++browseChanges;
    });
    loop.runUntilIdle();
    service->refreshAdvertisement();  // nothing changed: nothing re-announced
    loop.runUntilIdle();
    EXPECT_EQ(browseChanges, 0);

    guestLink = GuestLink("192.168.1.20", 7766);
    service->refreshAdvertisement();
    loop.runUntilIdle();
    EXPECT_EQ(browseChanges, 1);
    EXPECT_EQ(advertised()->txt.at("guest"), "http://192.168.1.20:7766/join");

    guestLink.reset();
    service->refreshAdvertisement();
    loop.runUntilIdle();
    EXPECT_EQ(browseChanges, 2);
    EXPECT_FALSE(advertised()->txt.contains("guest"));
}

TEST_F(RemoteServiceTest, AListenerThatCannotBeMadeLogsOnceAndStaysOff) {
    std::vector<std::string> lines;
    setLogSink(
        [&](LogLevel, std::string_view, std::string_view message) { lines.emplace_back(message); });
    auto service = start("203.0.113.7");  // an address this machine does not have
    loop.advance(12);
    setLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Ondrel remote: listener failed ")) << lines[0];
    EXPECT_EQ(service->port(), 0);
    EXPECT_EQ(advertised(), nullptr);
}

// One machine keeping idle connections open (and reopening them as the hello deadline closes
// them) never keeps a phone on another address out: the not-yet-authorised places are
// counted per address, and a newcomer over its address's share makes that address's oldest go.
TEST_F(RemoteServiceTest, OneAddressHoldingIdleConnectionsNeverKeepsAnotherPhoneOut) {
    fixComputerName("Studio");
    auto service = start();
    auto sessionsFrom = [&](const std::string& address) {
        return std::count_if(service->sessions().begin(), service->sessions().end(),
                             [&](const auto& s) { return s->address == address; });
    };
    auto closedByComputer = [](int fd) {
        pollfd watch{fd, POLLIN, 0};
        char byte = 0;
        return ::poll(&watch, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    };
    std::vector<int> sockets;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int share = RemoteService::maxStrangersPerAddress;
        for (int i = 0; i < RemoteListener::maxPerAddress; ++i) {
            const int fd = testkit::connectLoopback(service->port(), "127.0.0.2");
            ASSERT_GE(fd, 0);
            sockets.push_back(fd);
            if (i < share) {
                ASSERT_TRUE(
                    testkit::waitUntil(loop, [&] { return sessionsFrom("127.0.0.2") > i; }));
            } else {
                ASSERT_TRUE(testkit::waitUntil(
                    loop, [&] { return closedByComputer(sockets[sockets.size() - 1 - share]); }));
            }
        }
        EXPECT_EQ(sessionsFrom("127.0.0.2"), share);
        const int phone = testkit::connectLoopback(service->port(), "127.0.0.1");
        ASSERT_GE(phone, 0);
        sockets.push_back(phone);
        ASSERT_TRUE(testkit::waitUntil(loop, [&] { return sessionsFrom("127.0.0.1") == 1; }));
        EXPECT_FALSE(closedByComputer(phone)) << "the phone is welcomed";
        // The hello deadline closes every idle stranger; the attacker comes back.
        for (int fd : sockets) ::close(fd);
        sockets.clear();
        ASSERT_TRUE(testkit::waitUntil(loop, [&] { return service->sessions().empty(); }));
    }
}

// The key limits count a peer under: IPv4 as such, IPv6 by its /64 except link-local.
TEST_F(RemoteServiceTest, AddressKeys) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"192.0.2.7:5123", "192.0.2.7"},
        {"[::ffff:192.0.2.7]:5123", "192.0.2.7"},
        {"[2001:db8:1:2:aaaa:bbbb:cccc:dddd]:5123", "2001:db8:1:2::/64"},
        {"[2001:db8:1:2::9]:1", "2001:db8:1:2::/64"},
        {"[fe80::1%eth0]:5123", "fe80::1"},
        {"[fe80::2]:5123", "fe80::2"},
        {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
        {"192.0.2.7", "192.0.2.7"},
    };
    for (const auto& [endpoint, key] : cases) EXPECT_EQ(peerLimitKey(endpoint), key);
}

}  // namespace
}  // namespace ondrel

#include "remotekit/remote/phone_client.h"
#include "support/wait.h"

namespace ondrel {
namespace {

// A snapshot that cannot be written is not sent and not remembered as sent: the next good
// one goes out even when it equals what the phone last received.
TEST_F(RemoteServiceTest, UnwritableSnapshotIsNotRememberedAsSent) {
    fixComputerName("Studio");
    struct Panel final : PairingCodeShowing {
        std::string code;
        void show(const std::string& c, const std::string&, std::function<void()>) override {
            code = c;
        }
        void hide() override {}
    } codes;
    RemoteService::Options options;
    options.advertise = false;
    options.bindHost = "127.0.0.1";
    auto service = RemoteService::make(store, codes, options);
    double master = 0.5;
    RemoteService::Host host;
    host.snapshot = [&](const RemoteService::Session&) {
        MacState state;
        state.master = master;
        return std::optional<MacState>(state);
    };
    service->start(host);
    auto queue = loop.makeSerialQueue("phone");
    PhoneClient::Options phoneOptions;
    phoneOptions.answerTimeoutSec = 1e9;
    auto phone = PhoneClient::make("phone-A", "Ana", std::nullopt, queue, phoneOptions);
    int states = 0;
    bool needsCode = false;
    phone->onEvent = [&](const PhoneClient::Event& e) {
        needsCode |= e.kind == PhoneClient::Event::Kind::needsCode;
        if (e.message && e.message->is<MacMessage::State>()) ++states;
    };
    phone->connect("127.0.0.1", service->port());
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return needsCode && !codes.code.empty(); }));
    master = std::nan("");  // the first state after pairing cannot be written
    phone->enterCode(codes.code);
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return phone->isReady(); }));
    ASSERT_FALSE(service->sessions().at(0)->lastState.has_value());
    master = 0.5;
    service->pushState();
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return states == 1; }));
    EXPECT_EQ(phone->lastState()->master, 0.5);
    phone->close();
    testkit::keepPumping(0.05, [&] { loop.runUntilIdle(); });
}

}  // namespace
}  // namespace ondrel

namespace ondrel {
namespace {

// Level frames go 20 times a second to authorised phones that asked, and to nobody else.
TEST_F(RemoteServiceTest, LevelsOnlyToAuthorisedSubscribers) {
    fixComputerName("Studio");
    struct Panel final : PairingCodeShowing {
        std::string code;
        void show(const std::string& c, const std::string&, std::function<void()>) override {
            code = c;
        }
        void hide() override {}
    } codes;
    RemoteService::Options options;
    options.advertise = false;
    options.bindHost = "127.0.0.1";
    auto service = RemoteService::make(store, codes, options);
    RemoteService::Host host;
    host.handleAuthorised = [&](const PhoneMessage& message, RemoteService::Session& session) {
        if (const auto* want = message.as<PhoneMessage::WantLevels>()) {
            session.wantsLevels = want->value;
            service->updateMeters();
        }
    };
    host.levels = [] {
        return std::optional<MacMessage>(MacMessage::Levels{.value = LevelFrame{}});
    };
    service->start(host);
    auto queue = loop.makeSerialQueue("phones");
    PhoneClient::Options phoneOptions;
    phoneOptions.answerTimeoutSec = 1e9;
    struct Phone {
        std::shared_ptr<PhoneClient> client;
        int frames = 0;
        bool needsCode = false;
    };
    auto connect = [&](const std::string& id, Phone& phone) {
        phone.client = PhoneClient::make(id, id, std::nullopt, queue, phoneOptions);
        phone.client->onEvent = [&phone](const PhoneClient::Event& e) {
            phone.needsCode |= e.kind == PhoneClient::Event::Kind::needsCode;
            if (e.message && e.message->is<MacMessage::Levels>()) ++phone.frames;
        };
        phone.client->connect("127.0.0.1", service->port());
    };
    Phone paired, stranger;
    connect("phone-A", paired);
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return paired.needsCode && !codes.code.empty(); }));
    paired.client->enterCode(codes.code);
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return paired.client->isReady(); }));
    connect("phone-B", stranger);
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return stranger.needsCode; }));
    stranger.client->send(PhoneMessage::WantLevels{.value = true});
    paired.client->send(PhoneMessage::WantLevels{.value = true});
    ASSERT_TRUE(testkit::waitUntil(loop, [&] {
        loop.advance(RemoteService::meterSec);
        return paired.frames >= 3;
    }));
    EXPECT_EQ(stranger.frames, 0);

    paired.client->send(PhoneMessage::WantLevels{.value = false});
    testkit::keepPumping(0.1, [&] { loop.runUntilIdle(); });
    const int before = paired.frames;
    loop.advance(1);
    testkit::keepPumping(0.1, [&] { loop.runUntilIdle(); });
    EXPECT_EQ(paired.frames, before);  // the timer stopped with the last subscriber
    paired.client->close();
    stranger.client->close();
    testkit::keepPumping(0.05, [&] { loop.runUntilIdle(); });
}

}  // namespace
}  // namespace ondrel

namespace ondrel {
namespace {

// Artwork goes before the state that names it, once per key and phone.
TEST_F(RemoteServiceTest, ArtworkOncePerKeyAndBeforeItsState) {
    fixComputerName("Studio");
    struct Panel final : PairingCodeShowing {
        std::string code;
        void show(const std::string& c, const std::string&, std::function<void()>) override {
            code = c;
        }
        void hide() override {}
    } codes;
    RemoteService::Options options;
    options.advertise = false;
    options.bindHost = "127.0.0.1";
    auto service = RemoteService::make(store, codes, options);
    std::string key = "k1";
    double elapsed = 1;
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    RemoteService::Host host;
    host.snapshot = [&](const RemoteService::Session&) {
        MacState state;
        state.nowPlaying = NowPlayingState{.title = "Song", .artworkKey = key, .elapsed = elapsed};
        return std::optional<MacState>(state);
    };
    host.artwork = [&](const std::string&) { return &jpeg; };
    service->start(host);
    auto queue = loop.makeSerialQueue("phone");
    PhoneClient::Options phoneOptions;
    phoneOptions.answerTimeoutSec = 1e9;
    auto phone = PhoneClient::make("phone-A", "Ana", std::nullopt, queue, phoneOptions);
    std::vector<std::string> received;  // "artwork:<key>" and "state"
    bool needsCode = false;
    phone->onEvent = [&](const PhoneClient::Event& e) {
        needsCode |= e.kind == PhoneClient::Event::Kind::needsCode;
        if (!e.message) return;
        if (const auto* art = e.message->as<MacMessage::Artwork>()) {
            EXPECT_EQ(art->jpeg, jpeg);
            received.push_back("artwork:" + art->key);
        }
        if (e.message->is<MacMessage::State>()) received.push_back("state");
    };
    phone->connect("127.0.0.1", service->port());
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return needsCode && !codes.code.empty(); }));
    phone->enterCode(codes.code);
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return received.size() == 2; }));
    elapsed = 2;  // a new state, same artwork
    service->pushState();
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return received.size() == 3; }));
    key = "k2";
    service->pushState();
    ASSERT_TRUE(testkit::waitUntil(loop, [&] { return received.size() == 5; }));
    EXPECT_EQ(received,
              (std::vector<std::string>{"artwork:k1", "state", "state", "artwork:k2", "state"}));
    phone->close();
    testkit::keepPumping(0.05, [&] { loop.runUntilIdle(); });
}

}  // namespace
}  // namespace ondrel
