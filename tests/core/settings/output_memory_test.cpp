#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/settings/settings.h"

namespace ondrel {
namespace {

constexpr const char* kCredService = "Ondrel AirPlay credential";

class OutputMemoryTest : public ::testing::Test {
  protected:
    std::optional<std::string> storedText(const std::string& key) const {
        auto bytes = defaults.data(key);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    void storeText(const std::string& key, const std::string& text) {
        defaults.setBytes(key, Bytes(text.begin(), text.end()));
    }
    Json storedJson(const std::string& key) const { return Json::parse(*storedText(key)); }

    MemoryDefaults defaults;
    MemoryKeychain keychain;
    Settings settings{defaults, keychain};
};

TEST(MemoryKey, CastWinsOverAirPlayWhichWinsOverTheDevice) {
    using S = std::optional<std::string>;
    struct Row {
        S uid, air, cast, key;
    };
    const Row rows[] = {
        {"u1", "a1", "c1", "cast:c1"},
        {"u1", "a1", std::nullopt, "air:a1"},
        {"u1", std::nullopt, std::nullopt, "uid:u1"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Settings::memoryKey(row.uid, row.air, row.cast), row.key);
    }
}

TEST_F(OutputMemoryTest, RemembersAndForgetsOutputs) {
    RememberedOutput kitchen;
    kitchen.delayMs = 40;
    kitchen.place = RowPlace{Point3{1, 1, 1}, false, std::nullopt, std::nullopt};
    settings.rememberOutput(kitchen, "air:kitchen");
    settings.rememberOutput(RememberedOutput{}, "uid:usb");
    EXPECT_EQ(settings.rememberedOutput("air:kitchen"), kitchen);
    EXPECT_EQ(settings.rememberedOutput("uid:usb"), RememberedOutput{});
    EXPECT_FALSE(settings.rememberedOutput("cast:none"));

    const auto before = storedText("outputMemory");
    settings.forgetOutput("cast:none");
    EXPECT_EQ(storedText("outputMemory"), before);  // nothing removed, nothing written
    settings.forgetOutput("uid:usb");
    EXPECT_FALSE(settings.rememberedOutput("uid:usb"));
    EXPECT_EQ(settings.rememberedOutput("air:kitchen"), kitchen);
}

TEST_F(OutputMemoryTest, AMemoryThatIsNotAnObjectIsReplacedByTheNextWrite) {
    storeText("outputMemory", "[1,2,3]");
    EXPECT_FALSE(settings.rememberedOutput("air:kitchen"));
    settings.rememberOutput(RememberedOutput{}, "air:kitchen");
    EXPECT_EQ(storedJson("outputMemory").size(), 1u);
    EXPECT_EQ(settings.rememberedOutput("air:kitchen"), RememberedOutput{});
}

// One damaged entry must not cost the others, neither on reading nor on the next write; its
// stored value stays as it was until that very entry is changed.
TEST_F(OutputMemoryTest, ABadEntryCostsOnlyItself) {
    struct Row {
        const char* key;
        const char* stored;  // a good entry "good" and a bad one "bad"
        std::function<bool(Settings&)> goodStillReads;
        std::function<bool(Settings&)> badReadsAsNone;
        std::function<void(Settings&)> writeAnother;
        std::function<void(Settings&)> changeBad;
    };
    const Row rows[] = {
        {"outputMemory", R"({"good":{"delayMs":5},"bad":[1,{"x":2}]})",
         [](Settings& s) { return s.rememberedOutput("good")->delayMs == 5; },
         [](Settings& s) { return !s.rememberedOutput("bad"); },
         [](Settings& s) { s.rememberOutput(RememberedOutput{}, "new"); },
         [](Settings& s) { s.rememberOutput(RememberedOutput{}, "bad"); }},
        {"outputNames", R"({"good":"Den","bad":{"name":"Hall"}})",
         [](Settings& s) { return s.customName("good") == "Den"; },
         [](Settings& s) { return !s.customName("bad"); },
         [](Settings& s) { s.setCustomName("Porch", "new"); },
         [](Settings& s) { s.setCustomName(std::nullopt, "bad"); }},
        {"airplayCreds", R"({"good":{"dacp":"0123456789ABCDEF"},"bad":{"dacp":7,"creds":"x"}})",
         [](Settings& s) { return s.airplayCredential("good").has_value(); },
         [](Settings& s) { return !s.airplayCredential("bad"); },
         [](Settings& s) {
             s.setAirplayCredential(AirPlayCredential{"D", "secret"}, "new");
         },
         [](Settings& s) { s.setAirplayCredential(std::nullopt, "bad"); }},
    };
    keychain.set(kCredService, "good", "good-secret");
    for (const auto& row : rows) {
        storeText(row.key, row.stored);
        const Json badBefore = Json::parse(row.stored)["bad"];
        EXPECT_TRUE(row.goodStillReads(settings)) << row.key;
        EXPECT_TRUE(row.badReadsAsNone(settings)) << row.key;

        row.writeAnother(settings);
        const Json after = storedJson(row.key);
        EXPECT_TRUE(row.goodStillReads(settings)) << row.key;
        EXPECT_EQ(after["bad"], badBefore) << row.key;
        EXPECT_TRUE(after.contains("new")) << row.key;

        row.changeBad(settings);
        const Json changed = storedJson(row.key);
        EXPECT_TRUE(!changed.contains("bad") || changed["bad"] != badBefore) << row.key;
        EXPECT_TRUE(row.goodStillReads(settings)) << row.key;
    }
}

TEST_F(OutputMemoryTest, AnEntryThatCannotBeEncodedIsDroppedAlone) {
    settings.rememberOutput(RememberedOutput{}, "uid:a");
    RememberedOutput bad;
    bad.volume = std::nan("");
    settings.rememberOutput(bad, "uid:a");
    settings.rememberOutput(RememberedOutput{}, "uid:b");
    settings.rememberOutput(bad, "uid:c");
    EXPECT_FALSE(settings.rememberedOutput("uid:a"));
    EXPECT_EQ(settings.rememberedOutput("uid:b"), RememberedOutput{});
    EXPECT_FALSE(settings.rememberedOutput("uid:c"));
}

TEST_F(OutputMemoryTest, CustomNamesAreTrimmedAndBlanksRemoveThem) {
    settings.setCustomName("  Kitchen \n", "air:k");
    EXPECT_EQ(settings.customName("air:k"), "Kitchen");
    settings.setCustomName(" \n ", "air:k");
    EXPECT_FALSE(settings.customName("air:k"));
    settings.setCustomName("Den", "uid:d");
    settings.setCustomName(std::nullopt, "uid:d");
    EXPECT_FALSE(settings.customName("uid:d"));
    EXPECT_EQ(storedJson("outputNames"), Json::object());
}

TEST_F(OutputMemoryTest, MeasureHintsAreStoredOnce) {
    EXPECT_FALSE(settings.measureHintDismissed("uid:a"));
    settings.dismissMeasureHint("uid:a");
    settings.dismissMeasureHint("uid:a");
    settings.dismissMeasureHint("air:b");
    EXPECT_TRUE(settings.measureHintDismissed("uid:a"));
    EXPECT_EQ(defaults.object("measureHintDismissed"),
              DefaultsValue::parse(R"(["uid:a","air:b"])"));
    // A stray element of another kind neither hides the others nor gets lost.
    defaults.set("measureHintDismissed", DefaultsValue::parse(R"(["uid:a",5])"));
    EXPECT_TRUE(settings.measureHintDismissed("uid:a"));
    settings.dismissMeasureHint("cast:c");
    EXPECT_EQ(defaults.object("measureHintDismissed"),
              DefaultsValue::parse(R"(["uid:a",5,"cast:c"])"));
}

TEST_F(OutputMemoryTest, DeviceIDRules) {
    struct Row {
        std::optional<std::string> storedID;
        std::optional<std::string> creds;     // the stored credential collection
        std::optional<std::string> expected;  // nullopt: a freshly made id
    };
    const Row rows[] = {
        {"zzzzzzzzzzzzzzzz", std::nullopt, "zzzzzzzzzzzzzzzz"},  // 16 characters of any kind
        {"0123456789ABCDE", std::nullopt, std::nullopt},         // 15: replaced
        {std::nullopt, R"({"r1":{"dacp":"BBBBBBBBBBBBBBBB"},"r2":{"dacp":"AAAAAAAAAAAAAAAA"}})",
         "AAAAAAAAAAAAAAAA"},
        {std::nullopt, R"({"r1":{"dacp":7},"r2":{"dacp":"CCCCCCCCCCCCCCCC"}})", "CCCCCCCCCCCCCCCC"},
        {std::nullopt, R"({})", std::nullopt},
        {std::nullopt, R"(not json)", std::nullopt},
    };
    for (const auto& row : rows) {
        defaults.remove("airplayDeviceID");
        defaults.remove("airplayCreds");
        if (row.storedID) defaults.set("airplayDeviceID", *row.storedID);
        if (row.creds) storeText("airplayCreds", *row.creds);
        const std::string id = settings.airplayDeviceID();
        if (row.expected) {
            EXPECT_EQ(id, *row.expected);
        } else {
            ASSERT_EQ(id.size(), 16u);
            EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
            EXPECT_NE(id, row.storedID.value_or(""));
        }
        EXPECT_EQ(defaults.string("airplayDeviceID"), id);
        EXPECT_EQ(settings.airplayDeviceID(), id);
    }
}

TEST_F(OutputMemoryTest, TheCredentialSecretLivesInTheKeychainOnly) {
    settings.setAirplayCredential(AirPlayCredential{"AAAAAAAAAAAAAAAA", "pk:very-secret"}, "r1");
    EXPECT_EQ(settings.airplayCredential("r1"),
              (AirPlayCredential{"AAAAAAAAAAAAAAAA", "pk:very-secret"}));
    EXPECT_EQ(storedText("airplayCreds"), R"({"r1":{"dacp":"AAAAAAAAAAAAAAAA"}})");
    EXPECT_EQ(keychain.get(kCredService, "r1"), "pk:very-secret");

    settings.setAirplayCredential(std::nullopt, "r1");
    EXPECT_FALSE(settings.airplayCredential("r1"));
    EXPECT_FALSE(keychain.get(kCredService, "r1"));
}

TEST_F(OutputMemoryTest, NoKeychainMeansNoCredentialIsStored) {
    settings.setAirplayCredential(AirPlayCredential{"AAAAAAAAAAAAAAAA", "old"}, "r0");
    const auto before = storedText("airplayCreds");
    keychain.setAvailable(false);
    EXPECT_THROW(settings.setAirplayCredential(AirPlayCredential{"AAAAAAAAAAAAAAAA", "s"}, "r1"),
                 KeychainError);
    EXPECT_EQ(storedText("airplayCreds"), before);
    EXPECT_EQ(before->find("\"s\""), std::string::npos);
    EXPECT_FALSE(settings.airplayCredential("r0"));  // unreadable keychain: none, no failure
    keychain.setAvailable(true);
    EXPECT_EQ(settings.airplayCredential("r0")->creds, "old");
}

TEST_F(OutputMemoryTest, PruningKeepsOnlyThisSendersCredentials) {
    settings.setAirplayCredential(AirPlayCredential{"AAAAAAAAAAAAAAAA", "a"}, "r1");
    settings.setAirplayCredential(AirPlayCredential{"BBBBBBBBBBBBBBBB", "b"}, "r2");
    const std::string id = settings.airplayDeviceID();
    ASSERT_EQ(id, "AAAAAAAAAAAAAAAA");
    settings.pruneAirplayCredentials(id);
    EXPECT_TRUE(settings.airplayCredential("r1"));
    EXPECT_FALSE(settings.airplayCredential("r2"));
    EXPECT_FALSE(keychain.get(kCredService, "r2"));

    const auto before = storedText("airplayCreds");
    settings.pruneAirplayCredentials(id);  // nothing to drop: nothing written
    EXPECT_EQ(storedText("airplayCreds"), before);
}

TEST_F(OutputMemoryTest, ClearCredentialsFromAnOlderVersionMoveToTheKeychainAtPruning) {
    storeText("airplayCreds", R"({"r1":{"dacp":"AAAAAAAAAAAAAAAA","creds":"clear"}})");
    EXPECT_EQ(settings.airplayCredential("r1")->creds, "clear");

    keychain.setAvailable(false);
    settings.pruneAirplayCredentials("AAAAAAAAAAAAAAAA");
    EXPECT_NE(storedText("airplayCreds")->find("clear"), std::string::npos);  // kept, not lost

    keychain.setAvailable(true);
    settings.pruneAirplayCredentials("AAAAAAAAAAAAAAAA");
    EXPECT_EQ(storedText("airplayCreds"), R"({"r1":{"dacp":"AAAAAAAAAAAAAAAA"}})");
    EXPECT_EQ(settings.airplayCredential("r1")->creds, "clear");
}

TEST_F(OutputMemoryTest, RoutesAreAPlainDictionary) {
    settings.setAirplayRoute("airplay2", "r1");
    settings.setAirplayRoute("airplay2-compat", "r2");
    EXPECT_EQ(settings.airplayRoute("r1"), "airplay2");
    EXPECT_EQ(defaults.object("airplayRoutes"),
              DefaultsValue::parse(R"({"r1":"airplay2","r2":"airplay2-compat"})"));
    settings.setAirplayRoute(std::nullopt, "r1");
    settings.setAirplayRoute(std::nullopt, "r2");
    EXPECT_EQ(defaults.object("airplayRoutes"), DefaultsValue::object());

    // A value of another kind costs only its own entry.
    defaults.set("airplayRoutes", DefaultsValue::parse(R"({"r1":5,"r2":"airplay2"})"));
    EXPECT_FALSE(settings.airplayRoute("r1"));
    EXPECT_EQ(settings.airplayRoute("r2"), "airplay2");
    settings.setAirplayRoute("airplay2", "r3");
    EXPECT_EQ(defaults.object("airplayRoutes"),
              DefaultsValue::parse(R"({"r1":5,"r2":"airplay2","r3":"airplay2"})"));
}

TEST_F(OutputMemoryTest, TheOldTimingFlagIsOnlyRemoved) {
    defaults.set("airplayNTP", true);
    settings.clearAirplayNTPFlags();
    EXPECT_FALSE(defaults.object("airplayNTP"));
}

}  // namespace
}  // namespace ondrel
