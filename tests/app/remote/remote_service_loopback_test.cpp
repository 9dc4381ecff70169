// The remote host over real loopback TCP with virtual time, against two independent phones:
// the shared library's client and a separate Node program. One table of scenarios runs
// against both.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/remote/remote_service.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/test_loop.h"
#include "platform/host/host.h"
#include "platform/keychain/keychain.h"
#include "remote_phones.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using testkit::PhoneEvent;
using testkit::PhoneProfile;
using testkit::TestPhone;
using Opening = TestPhone::Opening;

constexpr const char* kAna = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
constexpr const char* kBen = "0B1C2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D";

class FakePanel final : public PairingCodeShowing {
  public:
    struct Shown {
        std::string code;
        std::string phoneName;
    };
    std::vector<Shown> shown;
    int hidden = 0;
    bool visible = false;
    std::function<void()> onCancel;

    void show(const std::string& code, const std::string& phoneName,
              std::function<void()> cancel) override {
        shown.push_back({code, phoneName});
        onCancel = std::move(cancel);
        visible = true;
    }
    void hide() override {
        ++hidden;
        visible = false;
    }
    void pressCancel() {
        auto cancel = onCancel;
        if (cancel) cancel();
        visible = false;
    }
    std::string code() const { return shown.empty() ? "" : shown.back().code; }
    std::string wrongCode() const { return code() == "9999" ? "0000" : "9999"; }
};

class Harness {
  public:
    TestLoop loop;
    std::shared_ptr<Queue> phoneQueue = loop.makeSerialQueue("phones");
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    RemoteStore store{defaults, keychain};
    FakePanel panel;
    std::vector<int> draws = {42, 1234, 5678, 4321, 8765, 1111, 2222, 3333};
    size_t nextDraw = 0;
    std::shared_ptr<RemoteService> service;
    bool node;

    explicit Harness(bool node) : node(node) {
        fixComputerName("Studio");
        RemoteService::Options options;
        options.advertise = false;
        options.bindHost = "127.0.0.1";
        options.drawCode = [this] { return draws[nextDraw++ % draws.size()]; };
        service = RemoteService::make(store, panel, options);
        RemoteService::Host host;
        host.snapshot = [](const RemoteService::Session&) {
            MacState state;
            state.macName = "Studio";
            state.appVersion = "1.0";
            return std::optional<MacState>(state);
        };
        service->start(host);
    }
    ~Harness() {
        phones_.clear();
        service.reset();
        testkit::keepPumping(0.05, [this] { loop.runUntilIdle(); });
        unfixComputerName();
    }

    TestPhone& connect(const std::string& id, Opening opening = Opening::hello,
                       std::optional<std::string> token = std::nullopt,
                       const std::string& name = "Ana’s phone") {
        PhoneProfile profile{id, name, std::move(token)};
        phones_.push_back(node ? testkit::makeNodePhone(profile)
                               : testkit::makeCppPhone(profile, phoneQueue));
        phones_.back()->connect(service->port(), opening);
        return *phones_.back();
    }

    static int count(TestPhone& phone, const std::string& kind, const std::string& text = "") {
        const auto events = phone.events();
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
            return e.kind == kind && (text.empty() || e.text == text);
        }));
    }
    bool await(TestPhone& phone, const std::string& kind, int atLeast = 1,
               const std::string& text = "") {
        return testkit::waitUntil(loop, [&] { return count(phone, kind, text) >= atLeast; });
    }
    bool awaitMac(const std::function<bool()>& done) { return testkit::waitUntil(loop, done); }
    // Real time for bytes in flight that must NOT cause anything.
    void settle() {
        testkit::keepPumping(0.15, [this] { loop.runUntilIdle(); });
    }
    void advance(double seconds) {
        loop.advance(seconds);
        settle();
    }

    // A phone paired by code; returns its token.
    std::string pairByCode(TestPhone& phone) {
        EXPECT_TRUE(await(phone, "needsCode"));
        EXPECT_TRUE(awaitMac([&] { return panel.visible; }));
        phone.enterCode(panel.code());
        EXPECT_TRUE(await(phone, "paired"));
        EXPECT_TRUE(await(phone, "state"));
        return phone.token().value_or("");
    }
    size_t sessionCount() const { return service->sessions().size(); }

  private:
    std::vector<std::unique_ptr<TestPhone>> phones_;
};

struct Scenario {
    const char* name;
    std::function<void(Harness&)> run;
};

const std::string locked30 = RemoteService::lockedReason(30);
const std::string locked60 = RemoteService::lockedReason(60);

const std::vector<Scenario> scenarios = {
    {"PairsByTheShownCode",
     [](Harness& h) {
         auto& phone = h.connect(kAna);
         const auto token = h.pairByCode(phone);
         ASSERT_EQ(h.panel.shown.size(), 1u);
         EXPECT_EQ(h.panel.shown[0].code, "0042");  // leading zeros kept
         EXPECT_EQ(h.panel.shown[0].phoneName, "Ana’s phone");
         EXPECT_FALSE(h.panel.visible);
         EXPECT_EQ(h.store.token(kAna, h.store.now()), token);
         EXPECT_EQ(h.service->connectedIDs(), std::set<std::string>{kAna});
         ASSERT_EQ(h.service->pairedPhones().size(), 1u);
         EXPECT_EQ(h.service->pairedPhones()[0].name, "Ana’s phone");
     }},
    {"ReconnectsWithItsToken",
     [](Harness& h) {
         auto& first = h.connect(kAna);
         const auto token = h.pairByCode(first);
         first.close();
         ASSERT_TRUE(h.awaitMac([&] { return h.sessionCount() == 0; }));
         auto& again = h.connect(kAna, Opening::hello, token);
         ASSERT_TRUE(h.await(again, "ready"));
         ASSERT_TRUE(h.await(again, "state"));
         EXPECT_EQ(h.count(again, "needsCode"), 0);
         EXPECT_EQ(h.panel.shown.size(), 1u);
     }},
    {"FiveMissesLockThenTheNextRunLocksLonger",
     [](Harness& h) {
         auto& phone = h.connect(kAna);
         ASSERT_TRUE(h.await(phone, "needsCode"));
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.visible; }));
         // The third wrong try of a code replaces it; the fifth in a row locks.
         const std::vector<std::string> answers = {
             RemoteService::mismatchReason, RemoteService::mismatchReason,
             RemoteService::replacedReason, RemoteService::mismatchReason, locked30};
         for (size_t i = 0; i < answers.size(); ++i) {
             phone.enterCode(h.panel.wrongCode());
             ASSERT_TRUE(h.await(phone, "refused", static_cast<int>(i) + 1));
             EXPECT_EQ(phone.events().back().text, answers[i]) << i;
         }
         ASSERT_EQ(h.panel.shown.size(), 2u);
         EXPECT_NE(h.panel.shown[0].code, h.panel.shown[1].code);
         EXPECT_FALSE(h.panel.visible);
         phone.enterCode(h.panel.code());  // right code while locked: still the lock
         ASSERT_TRUE(h.await(phone, "refused", 2, locked30));

         h.advance(30.5);  // lock over: the waiting phone gets a new code
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.visible && h.panel.shown.size() == 3; }));
         for (int i = 1; i <= 5; ++i) phone.enterCode(h.panel.wrongCode());
         ASSERT_TRUE(h.await(phone, "refused", 1, locked60));
     }},
    {"FourMissesThenTheRightCodePairs",
     [](Harness& h) {
         auto& phone = h.connect(kAna);
         ASSERT_TRUE(h.await(phone, "needsCode"));
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.visible; }));
         for (int i = 1; i <= 4; ++i) {
             phone.enterCode(h.panel.wrongCode());
             ASSERT_TRUE(h.await(phone, "refused", i));
         }
         EXPECT_EQ(h.count(phone, "refused", RemoteService::replacedReason), 1);
         phone.enterCode(h.panel.code());
         ASSERT_TRUE(h.await(phone, "paired"));
     }},
    {"CodeAtItsDeadlineIsAccepted",
     [](Harness& h) {
         auto& phone = h.connect(kAna);
         ASSERT_TRUE(h.await(phone, "needsCode"));
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.visible; }));
         h.advance(RemoteService::codeValiditySec);
         phone.enterCode(h.panel.code());
         ASSERT_TRUE(h.await(phone, "paired"));
     }},
    {"CodeOneSecondLateIsRefusedAndANewOneShown",
     [](Harness& h) {
         auto& phone = h.connect(kAna);
         ASSERT_TRUE(h.await(phone, "needsCode"));
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.visible; }));
         const auto old = h.panel.code();
         h.advance(RemoteService::codeValiditySec + 1);
         phone.enterCode(old);
         ASSERT_TRUE(h.await(phone, "refused", 1, RemoteService::expiredReason));
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.shown.size() == 2; }));
         EXPECT_NE(h.panel.code(), old);
         phone.enterCode(h.panel.code());
         ASSERT_TRUE(h.await(phone, "paired"));
     }},
    {"OutdatedPhoneIsToldToUpdateAndCutOffLater",
     [](Harness& h) {
         auto& phone = h.connect(kAna, Opening::outdated);
         ASSERT_TRUE(h.await(phone, "macOutdated"));
         ASSERT_TRUE(h.await(phone, "refused", 1, MacHandshake::updateReason));
         EXPECT_TRUE(h.panel.shown.empty());
         h.advance(RemoteService::strangerSitSec - 1);
         EXPECT_EQ(h.count(phone, "closed"), 0);
         h.advance(1.5);
         ASSERT_TRUE(h.await(phone, "closed"));
     }},
    {"PingBeforeHelloIsAnswered",
     [](Harness& h) {
         auto& phone = h.connect(kAna, Opening::silent);
         phone.ping();
         ASSERT_TRUE(h.await(phone, "pong"));
     }},
    {"LineLimitIs65536Bytes",
     [](Harness& h) {
         auto& fits = h.connect(kAna, Opening::silent);
         fits.sendLineOfBytes(65'536);
         fits.ping();
         ASSERT_TRUE(h.await(fits, "pong"));
         EXPECT_EQ(h.count(fits, "closed"), 0);
         auto& over = h.connect(kBen, Opening::silent);
         over.sendLineOfBytes(65'537);
         ASSERT_TRUE(h.await(over, "closed"));
     }},
    {"AStrangerOverItsAddressShareMakesTheOldestGo",
     [](Harness& h) {
         std::vector<TestPhone*> silent;
         for (int i = 0; i <= RemoteService::maxStrangersPerAddress; ++i) {
             silent.push_back(&h.connect(i == 0 ? kAna : kBen, Opening::silent));
             silent.back()->ping();
             ASSERT_TRUE(h.await(*silent.back(), "pong"));
         }
         ASSERT_TRUE(h.await(*silent[0], "closed"));  // the newcomer is never the one refused
         h.advance(4.5);
         for (size_t i = 1; i < silent.size(); ++i) EXPECT_EQ(h.count(*silent[i], "closed"), 0);
         h.advance(1);  // past 5 s without a hello
         for (auto* phone : silent) ASSERT_TRUE(h.await(*phone, "closed"));
     }},
    {"AStrangerIsCutOffOnceItsCodeHasLapsed",
     [](Harness& h) {
         auto& paired = h.connect(kBen, Opening::hello, std::nullopt, "Ben");
         h.pairByCode(paired);
         auto& phone = h.connect(kAna);
         ASSERT_TRUE(h.await(phone, "needsCode"));
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.shown.size() == 2; }));
         h.advance(RemoteService::codeValiditySec + RemoteService::lateCodeSec - 1);
         EXPECT_EQ(h.count(phone, "closed"), 0);
         h.advance(1.5);
         ASSERT_TRUE(h.await(phone, "closed"));
         EXPECT_EQ(h.count(paired, "closed"), 0);  // an authorised phone never times out
     }},
    {"HelloAgainOnAnAuthorisedSessionIsAnsweredWithAWelcome",
     [](Harness& h) {
         auto& phone = h.connect(kAna);
         h.pairByCode(phone);
         const int before = h.count(phone, "ready") + h.count(phone, "needsCode");
         phone.helloAgain(kAna);
         ASSERT_TRUE(h.awaitMac(
             [&] { return h.count(phone, "ready") + h.count(phone, "needsCode") > before; }));
         EXPECT_EQ(h.count(phone, "closed"), 0);
     }},
    {"HelloUnderAnotherIDClosesTheAuthorisedSession",
     [](Harness& h) {
         auto& phone = h.connect(kAna);
         h.pairByCode(phone);
         phone.helloAgain(kBen);
         ASSERT_TRUE(h.await(phone, "closed"));
         ASSERT_TRUE(h.awaitMac([&] { return h.service->connectedIDs().empty(); }));
         EXPECT_TRUE(h.store.token(kAna, h.store.now()).has_value());
         EXPECT_FALSE(h.store.token(kBen, h.store.now()).has_value());
     }},
    {"UnpairForgetsAndDisconnects",
     [](Harness& h) {
         auto& phone = h.connect(kAna);
         h.pairByCode(phone);
         h.service->unpair(kAna);
         ASSERT_TRUE(h.await(phone, "closed"));
         ASSERT_TRUE(h.awaitMac([&] { return h.service->connectedIDs().empty(); }));
         EXPECT_TRUE(h.service->pairedPhones().empty());
         EXPECT_FALSE(h.store.token(kAna, h.store.now()).has_value());
     }},
    {"CodeWithoutHelloIsDropped",
     [](Harness& h) {
         auto& phone = h.connect(kAna, Opening::silent);
         phone.pairWithoutHello();
         phone.ping();
         ASSERT_TRUE(h.await(phone, "pong"));
         h.settle();
         EXPECT_TRUE(h.panel.shown.empty());
         EXPECT_EQ(h.count(phone, "refused"), 0);
     }},
    {"CancelOnTheComputerTellsThePhone",
     [](Harness& h) {
         auto& phone = h.connect(kAna);
         ASSERT_TRUE(h.await(phone, "needsCode"));
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.visible; }));
         h.panel.pressCancel();
         ASSERT_TRUE(h.await(phone, "refused", 1, RemoteService::cancelledReason));
         phone.enterCode(h.panel.code());  // the cancelled code no longer counts
         ASSERT_TRUE(h.await(phone, "refused", 1, RemoteService::noCodeReason));
         // The owner said no: the phone asks again only after the spacing.
         ASSERT_TRUE(h.await(phone, "refused", 1, RemoteService::busyReason));
         EXPECT_EQ(h.panel.shown.size(), 1u);
         h.advance(PairingLimits::startSpacingSec);
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.shown.size() == 2; }));
     }},
    {"ASecondPhoneWaitsForTheCodeOnScreenAndThenGetsItsOwn",
     [](Harness& h) {
         auto& ana = h.connect(kAna);
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.shown.size() == 1; }));
         auto& ben = h.connect(kBen, Opening::hello, std::nullopt, "Ben");
         ASSERT_TRUE(h.await(ben, "refused", 1, RemoteService::busyReason));
         EXPECT_EQ(h.panel.shown.size(), 1u);  // Ana's code stays on the screen
         ana.enterCode(h.panel.code());
         ASSERT_TRUE(h.await(ana, "paired"));
         h.advance(RemoteService::tickSec);
         ASSERT_TRUE(h.awaitMac([&] { return h.panel.shown.size() == 2; }));
         EXPECT_EQ(h.panel.shown[1].phoneName, "Ben");
         ben.enterCode(h.panel.code());
         ASSERT_TRUE(h.await(ben, "paired"));
     }},
};

class RemoteServiceLoopbackTest : public ::testing::TestWithParam<std::tuple<bool, size_t>> {};

TEST_P(RemoteServiceLoopbackTest, Scenario) {
    const auto [node, index] = GetParam();
    if (node && !testkit::haveNode()) SKIP_OR_FAIL_WITHOUT("node is needed for the Node phone");
    Harness harness(node);
    scenarios.at(index).run(harness);
}

INSTANTIATE_TEST_SUITE_P(Phones, RemoteServiceLoopbackTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Range<size_t>(0, scenarios.size())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Node_" : "Cpp_") +
                                    scenarios.at(std::get<1>(info.param)).name;
                         });

}  // namespace
}  // namespace ondrel
