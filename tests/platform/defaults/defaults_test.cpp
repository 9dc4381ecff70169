#include "platform/defaults/defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/defaults/defaults_file_format.h"

namespace ondrel {
namespace {

struct TypedReadCase {
    const char* name;
    DefaultsValue stored;
    bool asBool;
    int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
};

TEST(Defaults, TypedReadsConvertLikeTheUserDefaults) {
    const TypedReadCase cases[] = {
        {"true", true, true, 1, 1.0, "1"},
        {"integer", 42, true, 42, 42.0, "42"},
        {"negative", -3, true, -3, -3.0, "-3"},
        {"double", 2.75, true, 2, 2.75, "2.75"},
        {"zero", 0, false, 0, 0.0, "0"},
        {"text number", "17", false, 17, 17.0, "17"},
        {"text yes", "YES", true, 0, 0.0, "YES"},
        {"text junk", "abc", false, 0, 0.0, "abc"},
        {"text nan", "nan", false, 0, 0.0, "nan"},
        {"huge unsigned", std::numeric_limits<uint64_t>::max(), true, 0, 1.8446744073709552e19,
         "18446744073709551615"},
        {"huge double", 1e300, true, 0, 1e300, "1e+300"},
        {"array", DefaultsValue::array({1, 2}), false, 0, 0.0, std::nullopt},
        {"object", DefaultsValue{{"a", 1}}, false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefaults defaults;
        ASSERT_TRUE(defaults.set("k", c.stored));
        EXPECT_EQ(defaults.boolValue("k"), c.asBool);
        EXPECT_EQ(defaults.integer("k"), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleValue("k"), c.asDouble);
        EXPECT_EQ(defaults.string("k"), c.asString);
    }
    MemoryDefaults empty;
    EXPECT_FALSE(empty.boolValue("absent"));
    EXPECT_EQ(empty.integer("absent"), 0);
    EXPECT_EQ(empty.string("absent"), std::nullopt);
    EXPECT_EQ(empty.object("absent"), std::nullopt);
}

TEST(Defaults, CollectionsAndData) {
    MemoryDefaults defaults;
    const Bytes bytes{0, 1, 2, 255};
    defaults.set("data", bytes);  // bytes, not an array of numbers
    defaults.set("list", DefaultsValue::array({"en", "he"}));
    defaults.set("mixed", DefaultsValue::array({"en", 1}));
    defaults.set("routes", DefaultsValue{{"abc", "airplay2"}});

    EXPECT_EQ(defaults.data("data"), bytes);
    EXPECT_EQ(defaults.array("data"), std::nullopt);
    EXPECT_EQ(defaults.stringArray("list"), (std::vector<std::string>{"en", "he"}));
    EXPECT_EQ(defaults.stringArray("mixed"), std::nullopt);
    EXPECT_EQ(defaults.array("mixed")->size(), 2u);
    EXPECT_EQ(defaults.dictionary("routes")->at("abc"), "airplay2");
    EXPECT_EQ(defaults.dictionary("list"), std::nullopt);
    EXPECT_EQ(defaults.data("list"), std::nullopt);
}

TEST(Defaults, ValuesThatCannotBeStoredRemoveTheKey) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const DefaultsValue rejected[] = {nan, inf, DefaultsValue::array({1.0, -inf}),
                                      DefaultsValue{{"delayMs", nan}},
                                      DefaultsValue(DefaultsValue::value_t::discarded)};
    for (const auto& value : rejected) {
        SCOPED_TRACE(value.dump());
        MemoryDefaults defaults;
        defaults.set("k", 1);
        EXPECT_FALSE(defaults.set("k", value));
        EXPECT_EQ(defaults.object("k"), std::nullopt);
    }
    MemoryDefaults defaults;
    EXPECT_FALSE(defaults.set("bad\xff key", 1));
    EXPECT_TRUE(defaults.keys().empty());

    defaults.set("k", 1);
    EXPECT_TRUE(defaults.set("k", nullptr));  // null removes, like setting nil
    EXPECT_EQ(defaults.object("k"), std::nullopt);
}

TEST(Defaults, TextThatIsNotUtf8IsRepairedNotLost) {
    MemoryDefaults defaults;
    EXPECT_TRUE(defaults.set("name", "Caf\xe9 \xed\xa0\x80!"));  // Latin-1 byte, a surrogate
    EXPECT_EQ(defaults.string("name"), "Caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!");
    EXPECT_TRUE(defaults.set("nested", DefaultsValue{{"k\xc0", DefaultsValue::array({"\x80"})}}));
    const auto nested = defaults.dictionary("nested");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->begin()->first, "k\xEF\xBF\xBD");
    EXPECT_EQ(nested->begin()->second[0], "\xEF\xBF\xBD");
    EXPECT_TRUE(defaults.set("good", "עברית ✓"));
    EXPECT_EQ(defaults.string("good"), "עברית ✓");
}

TEST(Defaults, ArgumentDomainIsReadFirstAndNeverStored) {
    MemoryDefaults defaults;
    defaults.set("AppleTextDirection", false);
    defaults.set("other", 1);
    DefaultsDictionary domain = defaults.argumentDomain();
    EXPECT_TRUE(domain.empty());
    domain["AppleTextDirection"] = true;
    domain["NSForceRightToLeftWritingDirection"] = true;
    defaults.setArgumentDomain(domain);

    EXPECT_TRUE(defaults.boolValue("AppleTextDirection"));
    EXPECT_EQ(defaults.persistentObject("AppleTextDirection"), DefaultsValue(false));
    EXPECT_EQ(defaults.keys(), (std::vector<std::string>{"AppleTextDirection", "other"}));
    EXPECT_EQ(defaults.argumentDomain().size(), 2u);

    defaults.removeArgument("AppleTextDirection");
    EXPECT_FALSE(defaults.boolValue("AppleTextDirection"));
    EXPECT_FALSE(defaults.setArgument("x", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(defaults.object("x"), std::nullopt);
}

TEST(DefaultsFileFormat, Base64IsStrict) {
    for (size_t n = 0; n < 7; ++n) {
        Bytes bytes;
        for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(0xF0 + i * 37));
        EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes) << n;
    }
    EXPECT_EQ(encodeBase64({'f', 'o', 'o', 'b'}), "Zm9vYg==");
    for (const char* bad :
         {"Zm9vYg=", "Zm9v Yg==", "Zm=vYg==", "Zm9vYh==", "Zm9vYg=x", "====", "Zm9vYg==Zm9v"}) {
        EXPECT_EQ(decodeBase64(bad), std::nullopt) << bad;
    }
}

TEST(DefaultsFileFormat, DataAndDollarKeysRoundTrip) {
    DefaultsDictionary values;
    values["blob"] = DefaultsValue::binary({1, 2, 3});
    values["list"] = DefaultsValue::array({DefaultsValue::binary({9}), "x"});
    // Dictionaries shaped like the data tag must come back as dictionaries.
    values["looksLikeData"] = DefaultsValue{{"$data", "AQID"}};
    values["dollars"] = DefaultsValue{{"$$x", 1}, {"$", 2}, {"plain", 3}};
    const std::string text = encodeDefaultsDocument(values);
    std::string error;
    const auto decoded = decodeDefaultsDocument(text, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->values, values);
    EXPECT_TRUE(decoded->dropped.empty());
}

}  // namespace
}  // namespace ondrel
