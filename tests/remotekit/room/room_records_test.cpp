#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "remotekit/room/json_values.h"
#include "remotekit/room/room_state.h"
#include "remotekit/room/row_place.h"
#include "remotekit/room/text_trim.h"

namespace ondrel {
namespace {

Json parse(const char* text) {
    return Json::parse(text);
}

TEST(JsonValues, NumbersAreWrittenInTheirShortestForm) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {{48000, "48000"},  {0.5, "0.5"}, {-3, "-3"},      {0.1, "0.1"},
                        {1e300, "1e+300"}, {2.6, "2.6"}, {-0.25, "-0.25"}};
    for (const auto& row : rows) {
        EXPECT_EQ(dumpCompact(jsonNumber(row.value)), row.text) << row.value;
        EXPECT_EQ(readDouble(*parseJsonText(row.text)), row.value) << row.text;
    }
}

TEST(JsonValues, NonFiniteNumbersCannotBeWritten) {
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(jsonNumber(v), JsonEncodeError) << v;
    }
}

TEST(JsonValues, ReadersRefuseOtherKinds) {
    EXPECT_EQ(readInteger(parse("2.0")), 2);
    EXPECT_EQ(readInteger(parse("-7")), -7);
    EXPECT_FALSE(readInteger(parse("2.5")));
    EXPECT_FALSE(readInteger(parse("18446744073709551615")));
    EXPECT_FALSE(readInteger(parse("\"2\"")));
    EXPECT_FALSE(readBool(parse("1")));
    EXPECT_FALSE(readBool(parse("\"true\"")));
    EXPECT_FALSE(readDouble(parse("\"1.5\"")));
    EXPECT_FALSE(readString(parse("3")));
    // Overflowing literals and text that is not JSON do not parse at all.
    EXPECT_FALSE(parseJsonText("1e400"));
    EXPECT_FALSE(parseJsonText("{\"a\":"));
}

TEST(RowPlace, WritesOnlyWhatIsPresent) {
    RowPlace onlyStereo;
    EXPECT_EQ(dumpCompact(onlyStereo.toJson()), R"({"stereo":false})");

    RowPlace full{Point3{1.5, 2, 0.05}, true, "Kitchen", 3.25};
    EXPECT_EQ(dumpCompact(full.toJson()),
              R"({"at":{"x":1.5,"y":2,"z":0.05},"stereo":true,"zone":"Kitchen",)"
              R"("measuredDistance":3.25})");
    EXPECT_EQ(RowPlace::fromJson(full.toJson()), full);
}

TEST(RowPlace, ReadingRules) {
    struct Row {
        const char* json;
        std::optional<RowPlace> expected;
    };
    const Row rows[] = {
        {R"({"stereo":true})", RowPlace{std::nullopt, true, std::nullopt, std::nullopt}},
        {R"({"stereo":true,"at":null,"zone":null,"extra":5})",
         RowPlace{std::nullopt, true, std::nullopt, std::nullopt}},
        {R"({"at":{"x":1,"y":2,"z":3}})", std::nullopt},           // stereo is required
        {R"({"stereo":1})", std::nullopt},                         // not a boolean
        {R"({"stereo":false,"at":{"x":1,"y":2}})", std::nullopt},  // point lacks z
        {R"({"stereo":false,"at":{"x":1,"y":"2","z":3}})", std::nullopt},
        {R"({"stereo":false,"zone":7})", std::nullopt},
        {R"({"stereo":false,"measuredDistance":"far"})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RowPlace::fromJson(parse(row.json)), row.expected) << row.json;
}

TEST(RowPlace, AnEmptyZoneIsADifferentPlace) {
    RowPlace a{std::nullopt, true, std::string(""), std::nullopt};
    RowPlace b{std::nullopt, true, std::nullopt, std::nullopt};
    EXPECT_NE(a, b);
}

TEST(RoomState, RoundTripsAndRequiresEveryMemberButFlying) {
    RoomState room = RoomState::initial();
    room.flying = Point3{1, 2, 1.2};
    EXPECT_EQ(RoomState::fromJson(room.toJson()), room);

    Json withoutFlying = RoomState::initial().toJson();
    EXPECT_FALSE(withoutFlying.contains("flying"));
    EXPECT_EQ(RoomState::fromJson(withoutFlying), RoomState::initial());

    for (const char* member :
         {"enabled", "seat", "stageWidthDeg", "focus", "width", "depth", "height"}) {
        Json missing = RoomState::initial().toJson();
        missing.erase(member);
        EXPECT_FALSE(RoomState::fromJson(missing)) << member;
    }
    Json badSeat = RoomState::initial().toJson();
    badSeat["seat"].erase("face");
    EXPECT_FALSE(RoomState::fromJson(badSeat));
}

TEST(RoomState, InitialRoomAndEquality) {
    const RoomState& room = RoomState::initial();
    EXPECT_FALSE(room.enabled);
    EXPECT_EQ(room.seat, (Seat{2.6, 3.0, 1.1, 0}));
    EXPECT_EQ(room.stageWidthDeg, 30);
    EXPECT_EQ(room.focus, 0.62);
    EXPECT_EQ(room.width, 5.2);
    EXPECT_EQ(room.depth, 4.4);
    EXPECT_EQ(room.height, 2.6);
    EXPECT_FALSE(room.flying);

    RoomState flying = room;
    flying.flying = Point3{1, 1, 1};
    EXPECT_NE(flying, room);
    RoomState elsewhere = flying;
    elsewhere.flying = Point3{1, 1, 2};
    EXPECT_NE(flying, elsewhere);
}

TEST(RoomState, NonFiniteValuesCannotBeWritten) {
    RoomState room = RoomState::initial();
    room.seat.face = std::nan("");
    EXPECT_THROW(room.toJson(), JsonEncodeError);
    RowPlace place{Point3{0, std::numeric_limits<double>::infinity(), 0}, false, {}, {}};
    EXPECT_THROW(place.toJson(), JsonEncodeError);
}

TEST(TextTrim, TakesOffWhiteSpaceAndLineBreaksAtBothEnds) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"  Kitchen \n", "Kitchen"},        {"\t\r\n", ""}, {"Living room", "Living room"},
        {"\u00A0\u3000Sofa\u2028", "Sofa"},  // no-break, ideographic space, line separator
        {" caf\u00E9 ", "caf\u00E9"},       {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(trimmedWhitespace(row.in), row.out) << row.in;
}

}  // namespace
}  // namespace ondrel
