#include "remotekit/remote/mac_message.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ondrel {
namespace {

using M = MacMessage;

RowInfo sampleRow() {
    RowInfo row;
    row.slot = 1;
    row.name = "Kitchen";
    row.kind = RowInfo::Kind::airplay;
    row.transport = "AirPlay";
    row.latencyMs = 2000;
    row.trimMs = 0;
    row.volume = 0.75;
    row.muted = false;
    row.audible = true;
    row.isReference = false;
    row.stale = false;
    row.source = "heard";
    return row;
}

constexpr const char* kSampleRowText =
    R"({"slot":1,"name":"Kitchen","kind":"airplay","transport":"AirPlay","latencyMs":2000,"trimMs":0,)"
    R"("volume":0.75,"muted":false,"audible":true,"isReference":false,"stale":false,"source":"heard",)"
    R"("disabled":false,"renamed":false,"canReconnect":false,"notTimed":false})";

MacState sampleState() {
    MacState state;
    state.macName = "Studio";
    RowInfo full = sampleRow();
    full.slot = 0;
    full.kind = RowInfo::Kind::guest;
    full.eq = RowEQ{.enabled = true,
                    .bands = {{.kind = "peak", .hz = 1000, .gainDb = 3, .usesGain = true}},
                    .presetID = "vocal"};
    full.gainDb = -6;
    full.place = RowPlace{
        .at = Point3{1, 2, 1.2}, .stereo = false, .zone = std::nullopt, .measuredDistance = 2.5};
    full.notTimed = true;
    full.guestID = "g7";
    state.rows = {full, sampleRow()};
    state.referenceSlot = 0;
    state.micConstantMs = 12.5;
    state.appVersion = "1.4";
    state.running = true;
    state.master = 1;
    state.masterEQ = RemoteEQ::flat();
    state.presets = {{.id = "flat", .name = "Flat"}};
    state.nowPlaying = NowPlayingState{.title = "T",
                                       .artist = "A",
                                       .album = "B",
                                       .playing = true,
                                       .artworkKey = "k1",
                                       .duration = 200,
                                       .elapsed = 30,
                                       .elapsedAt = 1.7e9,
                                       .appName = "Music"};
    state.extras = {
        {.id = "dev:usb-1", .name = "Desk", .kind = RowInfo::Kind::usb, .transport = "USB"}};
    state.soloSlot = std::nullopt;
    state.room = RoomState::initial();
    state.systemVolume = 0.4;
    state.guestLink = "http://192.168.1.20:7766/join";
    return state;
}

void expectRoundTrips(const std::vector<std::pair<const char*, MacMessage>>& rows) {
    for (const auto& [line, message] : rows) {
        const auto read = tryFromWireText<MacMessage>(line);
        ASSERT_TRUE(read.has_value()) << line;
        EXPECT_EQ(*read, message) << line;
        EXPECT_EQ(toWireText(message), line);
    }
}

TEST(MacMessageTest, HandshakeAndClock) {
    expectRoundTrips({
        {R"({"welcome":{"macID":"M","macName":"Studio","paired":false,"challenge":"Y2g=","proof":"cHI=","version":3}})",
         M::Welcome{.macID = "M",
                    .macName = "Studio",
                    .paired = false,
                    .challenge = "Y2g=",
                    .proof = "cHI=",
                    .version = 3}},
        {R"({"welcome":{"macID":"M","macName":"Studio","paired":true,"version":3}})",
         M::Welcome{.macID = "M",
                    .macName = "Studio",
                    .paired = true,
                    .challenge = std::nullopt,
                    .proof = std::nullopt,
                    .version = 3}},
        {R"({"paired":{"key":"a2V5"}})", M::Paired{.token = std::nullopt, .key = "a2V5"}},
        {R"({"paired":{}})", M::Paired{.token = std::nullopt, .key = std::nullopt}},
        {R"({"pairRefused":{"reason":"That code didn’t match."}})",
         M::PairRefused{.reason = "That code didn’t match."}},
        {R"({"pong":{"id":7,"phoneSent":12.5,"macTime":3600.25}})",
         M::Pong{.id = 7, .phoneSent = 12.5, .macTime = 3600.25}},
    });
}

TEST(MacMessageTest, Measuring) {
    expectRoundTrips({
        {R"({"chirp":{"id":"r1","index":2,"presentMac":812.5,"expectedMs":41.5}})",
         M::Chirp{.id = "r1", .index = 2, .presentMac = 812.5, .expectedMs = 41.5}},
        {R"({"measureFailed":{"id":"r1","reason":"No sound."}})",
         M::MeasureFailed{.id = "r1", .reason = "No sound."}},
        {R"({"result":{"id":"r1","slot":3,"role":"target","hitsMs":[181.5,null,182.5],"valueMs":182,"previousMs":150,"clearedTrimMs":20}})",
         M::Result{.id = "r1",
                   .slot = 3,
                   .role = MeasureRole::target,
                   .hitsMs = {181.5, std::nullopt, 182.5},
                   .valueMs = 182,
                   .previousMs = 150,
                   .clearedTrimMs = 20}},
        {R"({"result":{"id":"r2","slot":-1,"role":"reference","hitsMs":[],"valueMs":12,"previousMs":0}})",
         M::Result{.id = "r2",
                   .slot = -1,
                   .role = MeasureRole::reference,
                   .hitsMs = {},
                   .valueMs = 12,
                   .previousMs = 0,
                   .clearedTrimMs = std::nullopt}},
        {R"({"ranged":{"id":"r1","distances":{"0":2.41,"3":null}}})",
         M::Ranged{.id = "r1", .distances = {{0, 2.41}, {3, std::nullopt}}}},
    });
}

TEST(MacMessageTest, SnapshotLevelsAndArtwork) {
    LevelFrame frame{.slots = {0, 2}, .peaks = {0.5f, 0.1f}, .left = 0.25f, .right = 1};
    MacState minimal;
    minimal.macName = "S";
    minimal.appVersion = "1";
    minimal.master = 1;
    minimal.systemVolume = 0.4;
    expectRoundTrips({
        {R"({"state":{"_0":{"macName":"S","rows":[],"appVersion":"1","running":false,"master":1,)"
         R"("masterEQ":{"enabled":false,"preampDb":0,"bands":[],"curve":[]},"presets":[],"extras":[],)"
         R"("systemVolume":0.4}}})",
         M::State{.value = minimal}},
        {R"({"levels":{"_0":{"slots":[0,2],"peaks":[0.5,0.1],"left":0.25,"right":1}}})",
         M::Levels{.value = frame}},
        {R"({"artwork":{"key":"k1","jpeg":"/9j/4AAQ"}})",
         M::Artwork{.key = "k1", .jpeg = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10}}},
    });
    const MacMessage state = M::State{.value = sampleState()};
    const std::string text = toWireText(state);
    EXPECT_EQ(fromWireText<MacMessage>(text), state);
    EXPECT_NE(text.find(std::string("\"rows\":[")), std::string::npos);
    EXPECT_EQ(text.find("\"soloSlot\""), std::string::npos);  // absent optionals are left out
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_NE(
        text.find(R"("place":{"at":{"x":1,"y":2,"z":1.2},"stereo":false,"measuredDistance":2.5})"),
        std::string::npos);
}

TEST(MacMessageTest, RowInfoReadingRules) {
    EXPECT_EQ(toWireText(sampleRow()), kSampleRowText);
    // The four flags read as false when missing or null; an unknown kind reads as other.
    const auto lenient = fromWireText<RowInfo>(
        R"({"slot":1,"name":"Kitchen","kind":"teleporter","transport":"AirPlay","latencyMs":2000,"trimMs":0,)"
        R"("volume":0.75,"muted":false,"audible":true,"isReference":false,"stale":false,"source":"heard",)"
        R"("disabled":null,"eq":null,"place":null})");
    RowInfo expected = sampleRow();
    expected.kind = RowInfo::Kind::other;
    EXPECT_EQ(lenient, expected);
    // Each of the first twelve members is required.
    for (const char* member : {"slot", "name", "kind", "transport", "latencyMs", "trimMs", "volume",
                               "muted", "audible", "isReference", "stale", "source"}) {
        auto json = *parseWireJson(kSampleRowText);
        json.erase(member);
        EXPECT_FALSE(tryFromWireText<RowInfo>(dumpCompact(json)).has_value()) << member;
    }
    const char* wrongKinds[] = {
        R"({"slot":1,"name":"K","kind":3,"transport":"","latencyMs":0,"trimMs":0,"volume":0,"muted":false,"audible":true,"isReference":false,"stale":false,"source":"none"})",
        R"({"slot":1,"name":"K","kind":"usb","transport":"","latencyMs":0,"trimMs":0,"volume":0,"muted":false,"audible":true,"isReference":false,"stale":false,"source":"none","renamed":"yes"})",
        R"({"slot":1,"name":"K","kind":"usb","transport":"","latencyMs":0,"trimMs":0,"volume":0,"muted":false,"audible":true,"isReference":false,"stale":false,"source":"none","place":{"at":{"x":1,"y":1,"z":1}}})",
    };
    for (const char* text : wrongKinds)
        EXPECT_FALSE(tryFromWireText<RowInfo>(text).has_value()) << text;
    ExtraOutput extra = fromWireText<ExtraOutput>(
        R"({"id":"cast:1","name":"TV","kind":"hologram","transport":"Cast"})");
    EXPECT_EQ(extra.kind, RowInfo::Kind::other);
}

TEST(MacMessageTest, LevelFrames) {
    EXPECT_FALSE(
        tryFromWireText<LevelFrame>(R"({"slots":[0,1,2],"peaks":[0.1,0.2],"left":0,"right":0})"));
    try {
        fromWireText<MacMessage>(
            R"({"levels":{"_0":{"slots":[0,1,2],"peaks":[0.1,0.2],"left":0,"right":0}}})");
        FAIL();
    } catch (const WireReadError& error) {
        EXPECT_EQ(error.description(), "3 slots, 2 peaks");
        EXPECT_EQ(error.path(), "levels._0.peaks");
    }
    const LevelFrame frame{
        .slots = {4, 2, 4}, .peaks = {0.5f, 0.25f, 0.75f}, .left = 0, .right = 0};
    EXPECT_EQ(frame.peak(4), 0.5f);
    EXPECT_EQ(frame.peak(2), 0.25f);
    EXPECT_EQ(frame.peak(9), 0.0f);
    EXPECT_EQ((LevelFrame{.slots = {1, 2}, .peaks = {0.5f}, .left = 0, .right = 0}).peak(2), 0.0f);
    EXPECT_FALSE(tryFromWireText<LevelFrame>(R"({"slots":[0],"peaks":[1e39],"left":0,"right":0})"));
}

TEST(MacMessageTest, RejectsWhatDoesNotRead) {
    const char* rows[] = {
        R"({"welcome":{"macID":"M","macName":"S","paired":false},"pong":{"id":1,"phoneSent":2,"macTime":3}})",
        R"({"hello":{"phoneID":"P","phoneName":"n"}})",
        R"({"pong":{"id":1,"phoneSent":2}})",
        R"({"result":{"id":"r","slot":0,"role":"other","hitsMs":[],"valueMs":1,"previousMs":0}})",
        R"({"state":{}})",
        R"({"levels":{}})",
        R"({"artwork":{"key":"k","jpeg":"not base64!"}})",
        R"({"ranged":{"id":"r1","distances":{"x":1}}})",
        R"({"welcome":{"macID":"M","macName":"S","paired":"false"}})",
    };
    for (const char* line : rows)
        EXPECT_FALSE(tryFromWireText<MacMessage>(line).has_value()) << line;
    EXPECT_EQ(fromWireText<MacMessage>(
                  R"({"pong":{"id":1,"phoneSent":2,"macTime":3,"extra":true},"note":1})"),
              MacMessage(M::Pong{.id = 1, .phoneSent = 2, .macTime = 3}));
}

TEST(MacMessageTest, RefusesToWriteNumbersThatAreNotFinite) {
    EXPECT_THROW(toWireText(MacMessage(M::Result{.id = "r",
                                                 .slot = 0,
                                                 .role = MeasureRole::target,
                                                 .hitsMs = {},
                                                 .valueMs = NAN,
                                                 .previousMs = 0,
                                                 .clearedTrimMs = std::nullopt})),
                 JsonEncodeError);
    EXPECT_THROW(toWireText(MacMessage(M::Result{.id = "r",
                                                 .slot = 0,
                                                 .role = MeasureRole::target,
                                                 .hitsMs = {1, INFINITY},
                                                 .valueMs = 1,
                                                 .previousMs = 0,
                                                 .clearedTrimMs = std::nullopt})),
                 JsonEncodeError);
    MacState state = sampleState();
    state.masterEQ.curve[10] = NAN;
    EXPECT_THROW(toWireText(MacMessage(M::State{.value = state})), JsonEncodeError);
    state = sampleState();
    state.room->seat.x = INFINITY;
    EXPECT_THROW(toWireText(MacMessage(M::State{.value = state})), JsonEncodeError);
}

TEST(RemoteRecordsTest, KnobsPickLowMidAndHigh) {
    auto band = [](double hz, bool usesGain) {
        return RemoteEQ::Band{
            .kind = usesGain ? "peak" : "lowPass", .hz = hz, .gainDb = 0, .usesGain = usesGain};
    };
    using K = RowEQ::Knobs;
    const struct {
        std::vector<RemoteEQ::Band> bands;
        K expected;
    } rows[] = {
        {{band(100, false), band(200, false)}, K{}},
        {{band(100, false), band(300, true)},
         K{.low = 1, .mid = std::nullopt, .high = std::nullopt}},
        {{band(8000, true), band(100, true)}, K{.low = 1, .mid = std::nullopt, .high = 0}},
        {{band(8000, true), band(1500, true), band(100, true), band(700, true)},
         K{.low = 2, .mid = 3, .high = 0}},
        // Equal distance from 1 kHz on the log scale: the earlier in frequency order stays.
        {{band(50, true), band(2000, true), band(500, true), band(20000, true)},
         K{.low = 0, .mid = 2, .high = 3}},
        // Equal frequencies keep band order.
        {{band(100, true), band(100, true)}, K{.low = 0, .mid = std::nullopt, .high = 1}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ((RowEQ{.enabled = true, .bands = row.bands, .presetID = std::nullopt}).knobs(),
                  row.expected);
    }
}

TEST(RemoteRecordsTest, CurveFrequenciesAndFlatEqualiser) {
    const auto& hz = RemoteEQ::curveHz();
    ASSERT_EQ(hz.size(), 64u);
    EXPECT_NEAR(hz[0], 20, 1e-9);
    EXPECT_NEAR(hz[21], 200, 1e-9);
    EXPECT_NEAR(hz[42], 2000, 1e-9);
    EXPECT_NEAR(hz[63], 20000, 1e-9);
    const RemoteEQ flat = RemoteEQ::flat();
    EXPECT_FALSE(flat.enabled);
    EXPECT_TRUE(flat.bands.empty());
    EXPECT_EQ(flat.curve, std::vector<double>(64, 0.0));
    EXPECT_EQ(RemoteEQ::gainRange.first, -24);
    EXPECT_EQ(RemoteEQ::gainRange.second, 24);
}

TEST(RemoteRecordsTest, PlaybackPosition) {
    NowPlayingState paused{.title = "",
                           .artist = "",
                           .album = "",
                           .playing = false,
                           .artworkKey = std::nullopt,
                           .duration = 100,
                           .elapsed = 30,
                           .elapsedAt = 1000,
                           .appName = std::nullopt};
    NowPlayingState playing = paused;
    playing.playing = true;
    const struct {
        NowPlayingState state;
        double now;
        std::optional<double> expected;
    } rows[] = {
        {paused, 1010, 30},
        {playing, 1010, 40},
        {playing, 1200, 100},  // capped at the duration
        {playing, 990, 30},    // elapsedAt in the future adds nothing
        {[&] {
             auto s = playing;
             s.elapsedAt.reset();
             return s;
         }(),
         5000, 30},
        {[&] {
             auto s = paused;
             s.elapsed.reset();
             return s;
         }(),
         1010, std::nullopt},
        {[&] {
             auto s = paused;
             s.duration = 20;
             return s;
         }(),
         1010, 20},
    };
    for (const auto& row : rows) EXPECT_EQ(row.state.position(row.now), row.expected);
}

}  // namespace
}  // namespace ondrel
