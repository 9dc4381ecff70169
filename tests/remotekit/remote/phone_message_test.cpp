#include "remotekit/remote/phone_message.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

using M = PhoneMessage;

struct Row {
    const char* line;  // exactly as the writer writes it
    PhoneMessage message;
};

void expectRoundTrips(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        const auto read = tryFromWireText<PhoneMessage>(row.line);
        ASSERT_TRUE(read.has_value()) << row.line;
        EXPECT_EQ(*read, row.message) << row.line;
        EXPECT_EQ(toWireText(row.message), row.line);
    }
}

TEST(PhoneMessageTest, HandshakeAndClock) {
    expectRoundTrips({
        {R"({"hello":{"phoneID":"P1","phoneName":"Ana’s phone","nonce":"bm9uY2U=","version":3}})",
         M::Hello{.phoneID = "P1",
                  .phoneName = "Ana’s phone",
                  .token = std::nullopt,
                  .nonce = "bm9uY2U=",
                  .version = 3}},
        {R"({"hello":{"phoneID":"P1","phoneName":"x","token":"t"}})",
         M::Hello{.phoneID = "P1",
                  .phoneName = "x",
                  .token = "t",
                  .nonce = std::nullopt,
                  .version = std::nullopt}},
        {R"({"pair":{"code":"0427","key":"a2V5"}})", M::Pair{.code = "0427", .key = "a2V5"}},
        {R"({"pair":{"code":" 12 "}})", M::Pair{.code = " 12 ", .key = std::nullopt}},
        {R"({"prove":{"proof":""}})", M::Prove{.proof = ""}},
        {R"({"stopPairing":{}})", M::StopPairing{}},
        {R"({"forget":{}})", M::Forget{}},
        {R"({"ping":{"id":7,"phoneSent":12.25}})", M::Ping{.id = 7, .phoneSent = 12.25}},
    });
}

TEST(PhoneMessageTest, Measuring) {
    expectRoundTrips({
        {R"({"measure":{"id":"r1","slot":0,"role":"reference"}})",
         M::Measure{.id = "r1", .slot = 0, .role = MeasureRole::reference}},
        {R"({"measure":{"id":"r2","slot":3,"role":"target"}})",
         M::Measure{.id = "r2", .slot = 3, .role = MeasureRole::target}},
        {R"({"heard":{"id":"r1","arrivalsMac":[812.5,null,813.125]}})",
         M::Heard{.id = "r1", .arrivalsMac = {812.5, std::nullopt, 813.125}}},
        {R"({"heard":{"id":"r1","arrivalsMac":[]}})", M::Heard{.id = "r1", .arrivalsMac = {}}},
        {R"({"identify":{"slot":2}})", M::Identify{.slot = 2}},
        {R"({"cancel":{"id":"r1"}})", M::Cancel{.id = "r1"}},
        {R"({"undo":{"id":"r1"}})", M::Undo{.id = "r1"}},
        {R"({"range":{"id":"g9"}})", M::Range{.id = "g9"}},
    });
}

TEST(PhoneMessageTest, Outputs) {
    expectRoundTrips({
        {R"({"setTrim":{"slot":1,"ms":-12.5}})", M::SetTrim{.slot = 1, .ms = -12.5}},
        {R"({"clearMeasured":{"slot":1}})", M::ClearMeasured{.slot = 1}},
        {R"({"setMuted":{"slot":2,"muted":true}})", M::SetMuted{.slot = 2, .muted = true}},
        {R"({"setVolume":{"slot":2,"volume":0.5}})", M::SetVolume{.slot = 2, .volume = 0.5}},
        {R"({"setVolume":{"slot":2,"volume":1}})", M::SetVolume{.slot = 2, .volume = 1.0}},
        {R"({"addOutput":{"id":"ap:AA-BB"}})", M::AddOutput{.id = "ap:AA-BB"}},
        {R"({"rename":{"slot":0,"name":"Den"}})", M::Rename{.slot = 0, .name = "Den"}},
        {R"({"rename":{"slot":0}})", M::Rename{.slot = 0, .name = std::nullopt}},
        {R"({"setDisabled":{"slot":4,"disabled":false}})",
         M::SetDisabled{.slot = 4, .disabled = false}},
        {R"({"reconnect":{"slot":5}})", M::Reconnect{.slot = 5}},
        {R"({"removeOutput":{"slot":3,"guestID":"g7"}})",
         M::RemoveOutput{.slot = 3, .guestID = "g7"}},
        {R"({"removeOutput":{"slot":3}})", M::RemoveOutput{.slot = 3, .guestID = std::nullopt}},
        {R"({"solo":{"slot":1}})", M::Solo{.slot = 1}},
        {R"({"moveOutput":{"slot":1,"toSlot":0}})", M::MoveOutput{.slot = 1, .toSlot = 0}},
        {R"({"wantLevels":{"_0":true}})", M::WantLevels{.value = true}},
        {R"({"setMaster":{"volume":0.8}})", M::SetMaster{.volume = 0.8}},
        {R"({"setSystemVolume":{"volume":0.25}})", M::SetSystemVolume{.volume = 0.25}},
        {R"({"setRunning":{"_0":false}})", M::SetRunning{.value = false}},
    });
}

TEST(PhoneMessageTest, EqualisersAndPlayback) {
    expectRoundTrips({
        {R"({"setEQGain":{"band":1,"db":3}})", M::SetEQGain{.band = 1, .db = 3}},
        {R"({"setEQEnabled":{"_0":true}})", M::SetEQEnabled{.value = true}},
        {R"({"setEQPreset":{"id":"vocal"}})", M::SetEQPreset{.id = "vocal"}},
        {R"({"setRowEQGain":{"slot":0,"band":5,"db":-6.5}})",
         M::SetRowEQGain{.slot = 0, .band = 5, .db = -6.5}},
        {R"({"setRowEQEnabled":{"slot":0,"enabled":true}})",
         M::SetRowEQEnabled{.slot = 0, .enabled = true}},
        {R"({"setRowEQPreset":{"slot":2,"id":"flat"}})",
         M::SetRowEQPreset{.slot = 2, .id = "flat"}},
        {R"({"playPause":{}})", M::PlayPause{}},
        {R"({"media":{"_0":"togglePlayPause"}})", M::Media{.value = MediaCommand::togglePlayPause}},
        {R"({"media":{"_0":"forward15"}})", M::Media{.value = MediaCommand::forward15}},
        {R"({"seek":{"seconds":93.5}})", M::Seek{.seconds = 93.5}},
    });
}

TEST(PhoneMessageTest, Room) {
    expectRoundTrips({
        {R"({"setRoomEnabled":{"_0":false}})", M::SetRoomEnabled{.value = false}},
        {R"({"setPlace":{"slot":1,"at":{"x":0.5,"y":1.2,"z":1}}})",
         M::SetPlace{.slot = 1, .at = Point3{0.5, 1.2, 1}}},
        {R"({"setPlace":{"slot":1}})", M::SetPlace{.slot = 1, .at = std::nullopt}},
        {R"({"setStereo":{"slot":1,"stereo":true}})", M::SetStereo{.slot = 1, .stereo = true}},
        {R"({"setZone":{"slot":1,"zone":"Kitchen"}})", M::SetZone{.slot = 1, .zone = "Kitchen"}},
        {R"({"setZone":{"slot":1}})", M::SetZone{.slot = 1, .zone = std::nullopt}},
        {R"({"setSeat":{"_0":{"x":2.6,"y":3,"z":1.1,"face":0}}})",
         M::SetSeat{.value = Seat{2.6, 3, 1.1, 0}}},
        {R"({"setStage":{"widthDeg":30,"focus":0.62}})",
         M::SetStage{.widthDeg = 30, .focus = 0.62}},
        {R"({"setRoomSize":{"width":5.2,"depth":4.4,"height":2.6}})",
         M::SetRoomSize{.width = 5.2, .depth = 4.4, .height = 2.6}},
        {R"({"fly":{"at":{"x":1,"y":2,"z":1.5}}})", M::Fly{.at = Point3{1, 2, 1.5}}},
        {R"({"fly":{}})", M::Fly{.at = std::nullopt}},
    });
}

TEST(PhoneMessageTest, ReadsLeniently) {
    const std::pair<const char*, PhoneMessage> rows[] = {
        {R"({"playPause":{},"volume":1})", M::PlayPause{}},
        {R"({"forget":{"reason":"x"}})", M::Forget{}},
        {R"({"setRunning":{"_0":true},"extra":1})", M::SetRunning{.value = true}},
        {R"({"rename":{"slot":0,"name":null}})", M::Rename{.slot = 0, .name = std::nullopt}},
        {R"({"setVolume":{"volume":0.5,"slot":2,"note":"newer"}})",
         M::SetVolume{.slot = 2, .volume = 0.5}},
        {R"({"setVolume":{"slot":2.0,"volume":1}})", M::SetVolume{.slot = 2, .volume = 1}},
        {R"({"hello":{"phoneID":"P","phoneName":"n","token":"t","nonce":"n","version":1}})",
         M::Hello{.phoneID = "P", .phoneName = "n", .token = "t", .nonce = "n", .version = 1}},
        {" {\"ping\" : {\"id\" : 1 , \"phoneSent\" : 2} }\r", M::Ping{.id = 1, .phoneSent = 2}},
    };
    for (const auto& [line, expected] : rows)
        EXPECT_EQ(fromWireText<PhoneMessage>(line), expected) << line;
}

TEST(PhoneMessageTest, RejectsWhatDoesNotRead) {
    const char* rows[] = {
        "{}",
        "[]",
        "\"hello\"",
        R"({"setVolume":{"slot":2,"volume":0.5},"setMuted":{"slot":2,"muted":true}})",  // two cases
        R"({"pong":{"id":1,"phoneSent":2,"macTime":3}})",  // the computer's case
        R"({"Hello":{}})",                                 // case-sensitive
        R"({"forget":null})",
        R"({"forget":true})",
        R"({"forget":[]})",
        R"({"setRunning":{"_0":1}})",
        R"({"setRunning":{"value":true}})",
        R"({"setVolume":{"slot":2.5,"volume":1}})",
        R"({"setVolume":{"slot":"2","volume":1}})",
        R"({"setVolume":{"slot":2}})",
        R"({"setVolume":{"slot":null,"volume":1}})",
        R"({"setMuted":{"slot":2,"muted":"true"}})",
        R"({"hello":{"phoneID":"P","phoneName":"n","version":"3"}})",
        R"({"hello":{"phoneID":7,"phoneName":"n"}})",
        R"({"heard":{"id":"r1","arrivalsMac":[1,"x"]}})",
        R"({"heard":{"id":"r1","arrivalsMac":{}}})",
        R"({"media":{"_0":"stop"}})",
        R"({"measure":{"id":"r1","slot":0,"role":"Reference"}})",
        R"({"setPlace":{"slot":1,"at":{"x":1,"y":2}}})",
        R"({"setSeat":{"_0":{"x":1,"y":2,"z":1}}})",
        R"({"fly":{"at":[1,2,3]}})",
        R"({"ping":{"id":9223372036854775808,"phoneSent":1}})",
        R"({"ping":{"id":1,"phoneSent":1e999}})",
        "{\"rename\":{\"slot\":0,\"name\":\"\xe2\x80\"}}",  // truncated UTF-8
        R"({"ping":{"id":1,"phoneSent":2})",                // unbalanced
        "",
    };
    for (const char* line : rows)
        EXPECT_FALSE(tryFromWireText<PhoneMessage>(line).has_value()) << line;
    try {
        fromWireText<PhoneMessage>("{}");
        FAIL();
    } catch (const WireReadError& error) {
        EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
    }
}

TEST(PhoneMessageTest, EveryCaseHasItsOwnKey) {
    std::set<std::string> keys;
    [&]<size_t... I>(std::index_sequence<I...>) {
        (keys.insert(std::variant_alternative_t<I, PhoneMessage::Value>::caseName), ...);
    }
    (std::make_index_sequence<std::variant_size_v<PhoneMessage::Value>>{});
    EXPECT_EQ(std::variant_size_v<PhoneMessage::Value>, 44u);
    EXPECT_EQ(keys.size(), 44u);
}

}  // namespace
}  // namespace ondrel
