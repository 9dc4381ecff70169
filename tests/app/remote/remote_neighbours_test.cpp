// The remote host against neighbours on other addresses of the loopback network, with virtual
// time: machines holding stranger sockets, one asking for a code every second, ten guessing
// codes. Each time the owner's phone, on an address of its own, must still get through.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/remote/remote_service.h"
#include "core/webio/loopback_client.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/test_loop.h"
#include "platform/host/host.h"
#include "platform/keychain/keychain.h"
#include "remotekit/remote/line_codec.h"
#include "remotekit/remote/pairing_crypto.h"
#include "remotekit/remote/phone_client.h"
#include "remotekit/remote/remote_listener.h"
#include "remotekit/remote/remote_protocol.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using Kind = PhoneClient::Event::Kind;

struct Panel final : PairingCodeShowing {
    struct Shown {
        std::string code;
        std::string phoneName;
        double at = 0;
    };
    TestLoop* loop = nullptr;
    std::vector<Shown> shown;
    bool visible = false;
    std::function<void()> onCancel;

    void show(const std::string& code, const std::string& phoneName,
              std::function<void()> cancel) override {
        shown.push_back({code, phoneName, loop->now()});
        onCancel = std::move(cancel);
        visible = true;
    }
    void hide() override { visible = false; }
    void pressCancel() {
        auto cancel = onCancel;
        visible = false;
        if (cancel) cancel();
    }
    std::string wrongCode() const {
        return shown.empty() || shown.back().code != "0000" ? "0000" : "0001";
    }
};

struct Phone {
    std::shared_ptr<PhoneClient> client;
    std::vector<PhoneClient::Event> events;
    bool closed = false;

    int count(Kind kind, const std::string& text = "") const {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
            return e.kind == kind && (text.empty() || e.text == text);
        }));
    }
};

bool closedByComputer(int fd) {
    pollfd watch{fd, POLLIN, 0};
    char bytes[4096];
    while (::poll(&watch, 1, 0) > 0) {
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    return false;
}

class RemoteNeighboursTest : public ::testing::Test {
  protected:
    TestLoop loop;
    std::shared_ptr<Queue> queue = loop.makeSerialQueue("phones");
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    RemoteStore store{defaults, keychain};
    Panel panel;
    int draws = 0;
    std::shared_ptr<RemoteService> service;
    std::vector<std::shared_ptr<Phone>> phones;
    std::vector<int> sockets;

    void SetUp() override {
        fixComputerName("Studio");
        panel.loop = &loop;
        RemoteService::Options options;
        options.advertise = false;
        options.bindHost = "127.0.0.1";
        options.drawCode = [this] { return 1234 + 611 * draws++; };
        service = RemoteService::make(store, panel, options);
        RemoteService::Host host;
        host.snapshot = [](const RemoteService::Session&) {
            MacState state;
            state.macName = "Studio";
            return std::optional<MacState>(state);
        };
        service->start(host);
    }
    void TearDown() override {
        for (auto& phone : phones) phone->client->close();
        for (int fd : sockets) ::close(fd);
        service.reset();
        testkit::keepPumping(0.05, [this] { loop.runUntilIdle(); });
        unfixComputerName();
    }

    // A phone remote on its own source address.
    std::shared_ptr<Phone> phoneFrom(const char* source, const std::string& id,
                                     std::optional<std::string> token = std::nullopt) {
        auto phone = std::make_shared<Phone>();
        PhoneClient::Options options;
        options.answerTimeoutSec = 1e9;  // the computer's time is virtual here
        phone->client = PhoneClient::make(id, id, std::move(token), queue, options);
        phone->client->onEvent = [raw = phone.get()](const PhoneClient::Event& e) {
            raw->events.push_back(e);
            raw->closed |= e.kind == Kind::closed;
        };
        const int fd = testkit::connectLoopback(service->port(), source);
        EXPECT_GE(fd, 0);
        phone->client->connect(TcpConnection::adopt(fd, RemoteService::Link::tcpParameters()));
        phones.push_back(phone);
        return phone;
    }
    // A bare socket that says hello as a new phone and then says nothing more.
    int strangerFrom(const std::string& source, const std::string& id) {
        const int fd = testkit::connectLoopback(service->port(), source.c_str());
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(testkit::sendText(fd, LineCodec::encode(PhoneMessage(PhoneMessage::Hello{
                                              .phoneID = id,
                                              .phoneName = "Neighbour",
                                              .nonce = PairingCrypto::nonce(),
                                              .version = remoteProtocolVersion}))));
        sockets.push_back(fd);
        return fd;
    }
    bool await(const std::function<bool()>& done) { return testkit::waitUntil(loop, done); }
    // Virtual time, with real time for the bytes it sets moving.
    void advance(double seconds) {
        loop.advance(seconds);
        testkit::keepPumping(0.02, [this] { loop.runUntilIdle(); });
    }
    bool shownFor(const std::string& id) const {
        return panel.visible && !panel.shown.empty() && panel.shown.back().phoneName == id;
    }
    // Pairs a phone by the code on the screen; returns its token.
    std::string pair(Phone& phone, const std::string& id) {
        EXPECT_TRUE(await([&] { return shownFor(id); }));
        phone.client->enterCode(panel.shown.back().code);
        EXPECT_TRUE(await([&] { return phone.count(Kind::paired) == 1; }));
        for (const auto& e : phone.events) {
            if (e.kind == Kind::paired) return e.text;
        }
        return "";
    }
};

// Two sockets that said hello from each of eight addresses, reopened as soon as the computer
// closes one: a phone already paired is let in at once, and a new phone is welcomed and gets
// its code once the owner has turned down the neighbours' codes shown before it.
TEST_F(RemoteNeighboursTest, StrangersOnEightAddressesKeepNoPhoneOut) {
    auto first = phoneFrom("127.0.0.2", "ana");
    const std::string token = pair(*first, "ana");
    ASSERT_FALSE(token.empty());
    first->client->close();
    ASSERT_TRUE(await([&] { return service->sessions().empty(); }));

    struct Held {
        std::string source;
        int fd;
    };
    std::vector<Held> held;
    int made = 0;
    for (int a = 3; a <= 10; ++a) {
        const std::string source = "127.0.0." + std::to_string(a);
        for (int i = 0; i < 2; ++i)
            held.push_back({source, strangerFrom(source, "n" + std::to_string(made++))});
    }
    ASSERT_TRUE(await([&] { return service->sessions().size() == held.size(); }));
    auto reopenClosed = [&] {
        for (auto& h : held) {
            if (closedByComputer(h.fd)) h.fd = strangerFrom(h.source, "n" + std::to_string(made++));
        }
    };

    auto again = phoneFrom("127.0.0.2", "ana", token);
    ASSERT_TRUE(await([&] { return again->client->isReady() && again->client->lastState(); }));
    auto ben = phoneFrom("127.0.0.11", "ben");
    ASSERT_TRUE(await([&] { return ben->count(Kind::needsCode) == 1; }));
    reopenClosed();
    // The neighbours' codes come one at a time; every one turned down sends its address
    // behind the phone.
    for (int turned = 0; !shownFor("ben"); ++turned) {
        ASSERT_LE(turned, 8);
        ASSERT_TRUE(panel.visible);
        panel.pressCancel();
        advance(RemoteService::tickSec);
        reopenClosed();
        ASSERT_TRUE(await([&] { return panel.visible; }));
    }
    pair(*ben, "ben");
    EXPECT_FALSE(again->closed);
    EXPECT_EQ(service->connectedIDs(), (std::set<std::string>{"ana", "ben"}));
}

// Silent sockets from 28 addresses, four each, reopened as soon as the computer closes one:
// more than the listener takes at once. A paired phone still gets in every time it tries.
TEST_F(RemoteNeighboursTest, SilentSocketsFromManyAddressesKeepNoPairedPhoneOut) {
    auto first = phoneFrom("127.0.0.2", "ana");
    const std::string token = pair(*first, "ana");
    first->client->close();
    ASSERT_TRUE(await([&] { return service->sessions().empty(); }));

    struct Held {
        std::string source;
        int fd;
    };
    std::vector<Held> held;
    for (int a = 3; a < 31; ++a) {
        for (int i = 0; i < RemoteListener::maxPerAddress; ++i) {
            const std::string source = "127.0.0." + std::to_string(a);
            held.push_back({source, testkit::connectLoopback(service->port(), source.c_str(), 0,
                                                             /*nonBlocking=*/true)});
            sockets.push_back(held.back().fd);
        }
    }
    auto reopenClosed = [&] {
        for (auto& h : held) {
            if (!closedByComputer(h.fd)) continue;
            h.fd = testkit::connectLoopback(service->port(), h.source.c_str(), 0, true);
            sockets.push_back(h.fd);
        }
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        reopenClosed();
        auto phone = phoneFrom("127.0.0.2", "ana", token);
        ASSERT_TRUE(await([&] { return phone->client->isReady() || phone->closed; }));
        EXPECT_TRUE(phone->client->isReady()) << "the paired phone was turned away";
        phone->client->close();
        advance(RemoteService::helloDeadlineSec / 2);  // the silent ones time out meanwhile
    }
}

// One machine says hello as a new phone every second. The code on the screen is never
// replaced by its, so the owner's phone, whose person takes five seconds to type, pairs; and
// the owner sees a new code at most once per spacing of that address.
TEST_F(RemoteNeighboursTest, AMachineAskingEverySecondDoesNotStopPairing) {
    int asked = 0;
    int previous = -1;
    auto neighbourAsks = [&] {  // a new socket each time; the one before is closed
        if (previous >= 0) ::shutdown(previous, SHUT_RDWR);
        previous = strangerFrom("127.0.0.1", "n" + std::to_string(asked++));
    };
    neighbourAsks();
    ASSERT_TRUE(await([&] { return shownFor("Neighbour"); }));
    advance(1);
    neighbourAsks();
    advance(1);
    auto ana = phoneFrom("127.0.0.2", "ana");
    const double start = loop.now();
    std::optional<double> typedAt;
    while (ana->count(Kind::paired) == 0) {
        ASSERT_LT(loop.now() - start, RemoteService::codeValiditySec + 30) << "not paired";
        advance(1);
        neighbourAsks();
        if (shownFor("ana") && !typedAt && loop.now() - panel.shown.back().at >= 5) {
            ana->client->enterCode(panel.shown.back().code);
            typedAt = loop.now();
        }
    }
    EXPECT_LE(static_cast<int>(panel.shown.size()),
              1 + static_cast<int>((loop.now() - start) / PairingLimits::startSpacingSec) + 1);
    EXPECT_EQ(ana->count(Kind::refused, RemoteService::noCodeReason), 0)
        << "the phone's code was taken over";
}

// Ten machines guess codes as fast as they are let, and reconnect when cut off. A phone on
// an address of its own pairs within a minute of saying hello, its person typing the code
// five seconds after it shows; no lock ever shuts it out.
TEST_F(RemoteNeighboursTest, TenGuessingAddressesDoNotKeepAPhoneFromPairingWithinAMinute) {
    struct Guesser {
        std::string source;
        std::shared_ptr<Phone> phone;
    };
    std::vector<Guesser> guessers;
    for (int a = 3; a <= 12; ++a) {
        const std::string source = "127.0.0." + std::to_string(a);
        guessers.push_back({source, phoneFrom(source.c_str(), "g" + std::to_string(a))});
    }
    int rounds = 0;
    auto guess = [&] {
        ++rounds;
        for (auto& g : guessers) {
            if (g.phone->closed) {
                g.phone = phoneFrom(g.source.c_str(), "g" + std::to_string(rounds) + g.source);
            }
            g.phone->client->enterCode(panel.wrongCode());
        }
    };
    for (int s = 0; s < 40; ++s) {  // the guessers have been at it a while
        guess();
        advance(1);
    }
    auto ana = phoneFrom("127.0.0.2", "ana");
    ASSERT_TRUE(await([&] { return ana->count(Kind::needsCode) == 1; }));
    const double start = loop.now();
    bool typed = false;
    while (ana->count(Kind::paired) == 0) {
        ASSERT_LE(loop.now() - start, 60) << "not paired within a minute";
        guess();
        advance(RemoteService::tickSec);
        if (!typed && shownFor("ana") && loop.now() - panel.shown.back().at >= 5) {
            ana->client->enterCode(panel.shown.back().code);
            typed = true;
        }
    }
    EXPECT_EQ(ana->count(Kind::refused, RemoteService::lockedReason(30)), 0);
    // The guessers were let through: the allowance slows them, it does not stop pairing.
    int misses = 0;
    for (auto& g : guessers) misses += g.phone->count(Kind::refused, RemoteService::mismatchReason);
    EXPECT_GT(misses, 0);
}

}  // namespace
}  // namespace ondrel
