#include "app/remote/remote_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"

namespace ondrel {
namespace {

constexpr const char* kService = RemoteStore::keychainService;
constexpr double kDay = 86'400;

class RemoteStoreTest : public ::testing::Test {
  protected:
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    double wall = 1'700'000'000;
    RemoteStore store{defaults, keychain, [this] { return wall; }};
};

TEST_F(RemoteStoreTest, MacIDIsMadeOnceAsAnUpperCaseUUID) {
    const auto id = store.macID();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id, defaults.string(RemoteStore::macIDKey));
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(store.macID(), id);
}

TEST_F(RemoteStoreTest, TokensLiveOnlyInTheSecretStore) {
    store.setToken("T1", "phone-A", "Ana");
    EXPECT_EQ(keychain.get(kService, "phone-A"), "T1");
    EXPECT_EQ(defaults.persistentObject(RemoteStore::phonesKey)->dump().find("T1"),
              std::string::npos);
    EXPECT_EQ(store.token("phone-A", wall), "T1");
    ASSERT_EQ(store.pairedPhones().size(), 1u);
    EXPECT_EQ(store.pairedPhones()[0], (RemoteStore::PairedPhone{"phone-A", "Ana", wall, wall}));
}

TEST_F(RemoteStoreTest, LegacyTokenKeyIsRemovedNeverRead) {
    defaults.set(RemoteStore::legacyTokensKey, DefaultsDictionary{{"phone-A", "OLD"}});
    EXPECT_EQ(store.token("phone-A", wall), std::nullopt);
    EXPECT_FALSE(defaults.persistentObject(RemoteStore::legacyTokensKey));
    defaults.set(RemoteStore::legacyTokensKey, DefaultsDictionary{{"phone-A", "OLD"}});
    store.purgeLegacyTokens();
    EXPECT_FALSE(defaults.persistentObject(RemoteStore::legacyTokensKey));
}

TEST_F(RemoteStoreTest, APhoneWithoutItsSecretIsNotListed) {
    store.setToken("T1", "phone-A", "Ana");
    keychain.remove(kService, "phone-A");
    EXPECT_TRUE(store.pairedPhones().empty());
    EXPECT_EQ(store.token("phone-A", wall), std::nullopt);
}

TEST_F(RemoteStoreTest, NinetyDayRuleForgetsOnLookup) {
    store.setToken("T1", "phone-A", "Ana");
    store.setMicConstant(12.5, "phone-A", "ref");
    EXPECT_EQ(store.token("phone-A", wall + 90 * kDay), "T1");  // exactly 90 days: kept
    EXPECT_EQ(store.token("phone-A", wall + 90 * kDay + 1), std::nullopt);
    EXPECT_EQ(keychain.count(), 0u);
    EXPECT_TRUE(store.pairedPhones().empty());
    EXPECT_EQ(store.micConstant("phone-A", "ref"), std::nullopt);
}

TEST_F(RemoteStoreTest, RepairingResetsPairedWhileSeenKeepsIt) {
    store.setToken("T1", "phone-A", "Ana");
    const double first = wall;
    wall += 100;
    store.markSeen("phone-A", "Ana 2");
    auto listed = store.pairedPhones().at(0);
    EXPECT_EQ(listed.paired, first);
    EXPECT_EQ(listed.seen, wall);
    EXPECT_EQ(listed.name, "Ana 2");
    wall += 100;
    store.setToken("T2", "phone-A", "Ana");
    listed = store.pairedPhones().at(0);
    EXPECT_EQ(listed.paired, wall);
    EXPECT_EQ(store.token("phone-A", wall), "T2");
}

TEST_F(RemoteStoreTest, ReadingRulesForDamagedEntries) {
    keychain.set(kService, "p1", "T");
    keychain.set(kService, "p2", "T");
    keychain.set(kService, "p3", "T");
    defaults.set(RemoteStore::phonesKey,
                 DefaultsValue{{"p1", {{"paired", 5.0}, {"seen", 10.0}}},
                               {"p2", {{"name", 7}, {"seen", "x"}}},
                               {"p3", {{"name", "Far"}, {"seen", wall + 1e6}}}});
    const auto phones = store.pairedPhones();
    ASSERT_EQ(phones.size(), 3u);
    EXPECT_EQ(phones[2], (RemoteStore::PairedPhone{"p1", "iPhone", 5.0, 10.0}));
    for (int i : {0, 1}) EXPECT_EQ(phones[i].seen, wall);  // mistyped and future: now
    EXPECT_EQ(phones[0].name == "Far" ? phones[1].name : phones[0].name, "iPhone");

    defaults.set(RemoteStore::phonesKey, DefaultsValue{{"p1", "not a dictionary"}});
    EXPECT_TRUE(store.pairedPhones().empty());
}

TEST_F(RemoteStoreTest, ForgetRemovesOnlyThatPhonesConstants) {
    store.setToken("T", "A", "a");
    store.setMicConstant(1, "A", "dev1");
    store.setMicConstant(2, "A", "none");
    store.setMicConstant(3, "AB", "dev1");
    store.forget("A");
    EXPECT_EQ(store.micConstant("A", "dev1"), std::nullopt);
    EXPECT_EQ(store.micConstant("A", "none"), std::nullopt);
    EXPECT_EQ(store.micConstant("AB", "dev1"), 3.0);
    EXPECT_FALSE(defaults.dictionary(RemoteStore::phonesKey)->contains("A"));

    defaults.set(RemoteStore::micConstantsKey, DefaultsValue{{"AB|dev1", "three"}});
    EXPECT_EQ(store.micConstant("AB", "dev1"), std::nullopt);  // unreadable: empty
}

TEST_F(RemoteStoreTest, UnsafeIDsAreNeverStoredOrKeyed) {
    for (const std::string& id :
         std::vector<std::string>{"", "a|b", "a\nb", std::string(65, 'x')}) {
        store.setToken("T", id, "x");
        store.markSeen(id, "x");
        store.setMicConstant(1, id, "r");
        EXPECT_EQ(store.token(id, wall), std::nullopt) << id;
    }
    EXPECT_EQ(keychain.count(), 0u);
    EXPECT_FALSE(defaults.persistentObject(RemoteStore::micConstantsKey));
    EXPECT_TRUE(store.pairedPhones().empty());
}

TEST_F(RemoteStoreTest, WithoutASecretStoreNothingIsKeptAndNothingThrows) {
    keychain.setAvailable(false);
    store.setToken("T", "phone-A", "Ana");
    EXPECT_EQ(store.token("phone-A", wall), std::nullopt);
    EXPECT_TRUE(store.pairedPhones().empty());
    store.forget("phone-A");
}

}  // namespace
}  // namespace ondrel
