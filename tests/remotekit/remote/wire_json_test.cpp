#include "remotekit/remote/wire_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace ondrel {
namespace {

// A record of each value kind, for reading and writing them in place.
struct Kinds {
    int64_t i = 0;
    double d = 0;
    float f = 0;
    bool b = false;
    std::string s;
    std::optional<double> o;
    bool operator==(const Kinds&) const = default;
    template <class S, class V>
    static void fields(S& s, V&& v) {
        v("i", s.i);
        v("d", s.d);
        v("f", s.f);
        v("b", s.b);
        v("s", s.s);
        v("o", s.o);
    }
};

std::string withInteger(const std::string& literal) {
    return R"({"i":)" + literal + R"(,"d":1,"f":1,"b":true,"s":""})";
}

TEST(WireJsonTest, WritesNumbersInTheirShortestForm) {
    const struct {
        Kinds value;
        const char* text;
    } rows[] = {
        {{.i = -7, .d = 48000, .f = 0.1f, .b = true, .s = "a/b", .o = std::nullopt},
         R"({"i":-7,"d":48000,"f":0.1,"b":true,"s":"a/b"})"},
        {{.i = 0, .d = 0.5, .f = 1.0f, .b = false, .s = "", .o = 2.41},
         R"({"i":0,"d":0.5,"f":1,"b":false,"s":"","o":2.41})"},
        {{.i = std::numeric_limits<int64_t>::min(),
          .d = 1e300,
          .f = 3.4e38f,
          .b = false,
          .s = "x",
          .o = -0.25},
         R"({"i":-9223372036854775808,"d":1e+300,"f":3.4e+38,"b":false,"s":"x","o":-0.25})"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(toWireText(row.value), row.text);
        EXPECT_EQ(fromWireText<Kinds>(row.text), row.value) << row.text;
    }
}

TEST(WireJsonTest, EscapesStringsSoALineHoldsOneMessage) {
    Kinds value;
    value.s = "line\nfeed \"quoted\" back\\slash \x01 ü 😀";
    const std::string text = toWireText(value);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"(line\nfeed \"quoted\" back\\slash \u0001 ü 😀)"), std::string::npos)
        << text;
    EXPECT_EQ(fromWireText<Kinds>(text).s, value.s);
    // Both spellings of "/" read the same.
    EXPECT_EQ(fromWireText<Kinds>(R"({"i":1,"d":1,"f":1,"b":true,"s":"a\/b"})").s, "a/b");
}

TEST(WireJsonTest, RefusesNumbersThatAreNotFinite) {
    const double bad[] = {NAN, INFINITY, -INFINITY};
    for (double d : bad) {
        Kinds inDouble, inOptional, inFloat;
        inDouble.d = d;
        inOptional.o = d;
        inFloat.f = static_cast<float>(d);
        EXPECT_THROW(toWireText(inDouble), JsonEncodeError);
        EXPECT_THROW(toWireText(inOptional), JsonEncodeError);
        EXPECT_THROW(toWireText(inFloat), JsonEncodeError);
    }
}

TEST(WireJsonTest, ReadsIntegersExactlyOrNotAtAll) {
    const struct {
        const char* literal;
        std::optional<int64_t> expected;
    } rows[] = {
        {"2", 2},
        {"-2", -2},
        {"2.0", 2},
        {"1e3", 1000},
        {"1.5e1", 15},
        {"-0", 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9.223372036854775807e18", std::numeric_limits<int64_t>::max()},
        {"2.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"1e19", std::nullopt},
        {"12345678901234567.5", std::nullopt},  // a double would round it to an integer
        {"1.0000000000000000001", std::nullopt},
        {"1e-400", std::nullopt},
        {"\"3\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto read = tryFromWireText<Kinds>(withInteger(row.literal));
        if (row.expected) {
            ASSERT_TRUE(read.has_value()) << row.literal;
            EXPECT_EQ(read->i, *row.expected) << row.literal;
        } else {
            EXPECT_FALSE(read.has_value()) << row.literal;
        }
    }
}

TEST(WireJsonTest, ReadsEveryOtherKindStrictly) {
    const struct {
        const char* text;
        bool reads;
    } rows[] = {
        {R"({"i":1,"d":1,"f":1,"b":true,"s":"", "extra":[1,{"x":null}]})",
         true},  // unknown member ignored
        {R"( { "i" : 1 , "d" : 1 , "f" : 1 , "b" : true , "s" : "" } )",
         true},                                                     // white space between tokens
        {R"({"i":1,"d":1,"f":1,"b":true,"s":"","o":null})", true},  // null optional is absent
        {R"({"i":1,"d":1,"f":1,"b":1,"s":""})", false},             // number for a boolean
        {R"({"i":1,"d":1,"f":1,"b":"true","s":""})", false},        // string for a boolean
        {R"({"i":1,"d":"1","f":1,"b":true,"s":""})", false},        // string for a double
        {R"({"i":1,"d":1,"f":1,"b":true,"s":5})", false},           // number for a string
        {R"({"i":1,"d":1,"f":1e39,"b":true,"s":""})", false},       // beyond a float's range
        {R"({"i":1,"d":1e400,"f":1,"b":true,"s":""})", false},      // overflows a double
        {R"({"i":1,"d":1,"f":1,"b":true})", false},                 // required member missing
        {R"({"i":1,"d":null,"f":1,"b":true,"s":""})", false},       // required member null
        {R"({"i":1,"d":1,"f":1,"b":true,"s":"","o":"x"})", false},  // optional of the wrong kind
        {R"([1,2])", false},
        {R"({"i":1,"d":1,"f":1,"b":true,"s":""} x)", false},             // trailing garbage
        {R"({"i":1,"d":NaN,"f":1,"b":true,"s":""})", false},             // spelled-out non-finite
        {"{\"i\":1,\"d\":1,\"f\":1,\"b\":true,\"s\":\"\xff\"}", false},  // invalid UTF-8
        {"{\"i\":1,\"d\":1,\"f\":1,\"b\":true,\"s\":\"\xc0\xaf\"}", false},  // overlong UTF-8
        {R"({"i":1,"d":1,"f":1,"b":true,"s":"\ud800"})", false},             // lone surrogate
    };
    for (const auto& row : rows)
        EXPECT_EQ(tryFromWireText<Kinds>(row.text).has_value(), row.reads) << row.text;
}

TEST(WireJsonTest, NamesTheFailingMember) {
    try {
        fromWireText<std::vector<Kinds>>(R"([{"i":1,"d":1,"f":1,"b":true,"s":""},{"i":1.5}])");
        FAIL();
    } catch (const WireReadError& error) {
        EXPECT_EQ(error.path(), "[1].i");
    }
}

TEST(WireJsonTest, BytesAreStrictBase64) {
    const std::vector<uint8_t> bytes{0xff, 0xd8, 0xff, 0x00, 0x10};
    EXPECT_EQ(toWireText(bytes), R"("/9j/ABA=")");
    EXPECT_EQ(fromWireText<std::vector<uint8_t>>(R"("/9j/ABA=")"), bytes);
    EXPECT_EQ(fromWireText<std::vector<uint8_t>>(R"("\/9j\/ABA=")"), bytes);
    for (const char* bad : {R"("/9j/ABA")", R"("/9j/ ABA=")", R"("-9j_ABA=")", R"(5)"}) {
        EXPECT_FALSE(tryFromWireText<std::vector<uint8_t>>(bad).has_value()) << bad;
    }
}

TEST(WireJsonTest, ListsAndMapsOfOptionalDoubles) {
    using List = std::vector<std::optional<double>>;
    using Map = std::map<int64_t, std::optional<double>>;
    EXPECT_EQ(toWireText(List{0.1, std::nullopt, 0.3}), "[0.1,null,0.3]");
    EXPECT_EQ(fromWireText<List>("[0.1,null,0.3]"), (List{0.1, std::nullopt, 0.3}));
    EXPECT_EQ(toWireText(Map{{0, 2.41}, {3, std::nullopt}, {-1, 1}}),
              R"({"-1":1,"0":2.41,"3":null})");
    EXPECT_EQ(fromWireText<Map>(R"({"0":2.41,"3":null,"-2":5})"),
              (Map{{0, 2.41}, {3, std::nullopt}, {-2, 5}}));
    for (const char* bad : {R"({"x":1})", R"({"1.5":1})", R"({"":1})", R"({" 1":1})", R"({"+1":1})",
                            R"({"-":1})", R"({"99999999999999999999":1})", R"({"1":"a"})"}) {
        EXPECT_FALSE(tryFromWireText<Map>(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace ondrel
