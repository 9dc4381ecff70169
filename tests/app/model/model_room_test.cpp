// The room: places, the seat, the stage and the room's size as the model stores them, what each
// change sends on (delays, the engine's mixes and test gains, the store, the phones), and the
// flying test sound with its safety stop, on virtual time.

#include <cmath>
#include <limits>
#include <numbers>

#include "app/model/model_fixture.h"
#include "remotekit/stage/room_layout.h"
#include "remotekit/stage/sound_stage.h"
#include "ring_engine/ring_engine_types.h"

namespace ondrel::testkit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Room : public ModelWorld {
  protected:
    Room() { builtIn = addOutput("builtin", "Speakers (built-in)", 48000, kTransportBuiltIn); }

    void configure(AppModel::Environment& env) override {
        env.seams.mediaPlaying = [this] { return playing; };
        env.seams.sendMediaCommand = [this](int command) { commands.push_back(command); };
    }

    // Every row as stored now, without a place, so that the model starts with none placed.
    AppModel& modelWith(const std::vector<std::string>& uids, bool roomOn = true) {
        std::vector<OutputSettings> records;
        for (const std::string& uid : uids) records.push_back(local(uid));
        storeRows(records);
        RoomState stored = RoomState::initial();
        stored.enabled = roomOn;
        store().setRoom(stored);
        return makeModel();
    }

    re_reader& reader(int slot) { return model->engine().ringEngine()->readers[slot]; }
    Mix2 mixOf(int slot) {
        re_mix_target& m = reader(slot).mix;
        return {m.ll.load(), m.rl.load(), m.lr.load(), m.rr.load()};
    }
    float testGainOf(int slot) { return reader(slot).test_gain.load(); }

    // What one change sent on: phone updates, writes of the room record and of one row.
    struct Sent {
        int phones = 0;
        int roomWrites = 0;
        int rowWrites = 0;
    };
    Sent sentBy(const std::function<void()>& change, int slot = 0) {
        const int phones = remotePushes, room = defaults.writes("room");
        const int row = defaults.writes("output" + std::to_string(slot));
        change();
        return {remotePushes - phones, defaults.writes("room") - room,
                defaults.writes("output" + std::to_string(slot)) - row};
    }

    AudioObjectId builtIn = 0;
    bool playing = false;
    std::vector<int> commands;
};

TEST_F(Room, StartUpArrangesTheRowsRoundTheBuiltInSpeakersAndLeavesOtherRoomsOff) {
    const AudioObjectId kitchen = addOutput("kitchen", "Kitchen Speaker");
    (void)kitchen;
    AppModel& m = modelWith({"usb", "builtin", "kitchen", "speakers"});
    const Seat seat = m.room().seat;

    // The built-in speakers stand straight ahead, 2.4 m in front of the seat.
    ASSERT_TRUE(m.rows()[1].place.at);
    EXPECT_NEAR(m.rows()[1].place.at->x, seat.x, 1e-9);
    EXPECT_NEAR(m.rows()[1].place.at->y, seat.y - 2.4, 1e-9);
    EXPECT_TRUE(m.rows()[0].place.at);
    EXPECT_TRUE(m.rows()[3].place.at);
    EXPECT_FALSE(m.rows()[2].place.at) << "a device named for another room stays off the stage";

    // Every point is stored with its row, and the room holds them all.
    for (int slot : {0, 1, 3}) {
        const auto stored = store().loadOutput(slot).place;
        ASSERT_TRUE(stored && stored->at) << slot;
        EXPECT_EQ(*stored->at, *m.rows()[slot].place.at);
        EXPECT_GE(m.room().width, stored->at->x + RoomLayout::wallMargin - 1e-9);
    }
}

TEST_F(Room, DefaultPlaceDecidesStereoFromTheTransport) {
    AppModel& m = modelWith({"builtin", "usb"});
    // Built-in speakers play both channels; a USB box does not.
    EXPECT_TRUE(m.rows()[0].place.stereo);
    EXPECT_FALSE(m.rows()[1].place.stereo);
}

TEST_F(Room, StageAndRoomSizeAreClampedAndNotNumbersIgnored) {
    AppModel& m = modelWith({"speakers"});
    struct Case {
        double width, focus, storedWidth, storedFocus;
    };
    for (const Case& c : std::vector<Case>{{90, -1, 60, 0}, {10, 2, 15, 1}, {40, 0.5, 40, 0.5}}) {
        m.setStage(c.width, c.focus);
        EXPECT_EQ(m.room().stageWidthDeg, c.storedWidth);
        EXPECT_EQ(m.room().focus, c.storedFocus);
        EXPECT_EQ(store().room().stageWidthDeg, c.storedWidth);
    }
    const Sent ignored = sentBy([&] { m.setStage(kInf, 0.3); });
    EXPECT_EQ(m.room().stageWidthDeg, 40);
    EXPECT_EQ(m.room().focus, 0.5);
    EXPECT_EQ(ignored.phones + ignored.roomWrites, 0);

    // Clamped first, then grown again round the seat and what stands in the room.
    m.setRoomSize(0.5, 70, 1);
    RoomState clamped = m.room();
    clamped.width = 1;
    clamped.depth = 50;
    clamped.height = 1.5;
    const RoomState grown = RoomLayout::grown(
        clamped, {{m.room().seat.x, m.room().seat.y, m.room().seat.z}, *m.rows()[0].place.at});
    EXPECT_EQ(m.room().width, grown.width);
    EXPECT_EQ(m.room().depth, 50);
    EXPECT_EQ(m.room().height, grown.height);
    EXPECT_GT(m.room().width, 1);
    EXPECT_EQ(store().room(), m.room());
}

TEST_F(Room, PlacesAreSettledStoredAndSent) {
    AppModel& m = modelWith({"speakers", "usb"});
    const Sent placed = sentBy([&] { m.setPlace(0, Point3{1, 2, 0}); });
    EXPECT_EQ(m.rows()[0].place.at, (Point3{1, 2, 0.05}));
    EXPECT_EQ(store().loadOutput(0).place->at, (Point3{1, 2, 0.05}));
    EXPECT_EQ(placed.phones, 1);
    EXPECT_EQ(placed.rowWrites, 1);

    const Sent off = sentBy([&] { m.setPlace(0, std::nullopt); });
    EXPECT_FALSE(m.rows()[0].place.at);
    EXPECT_FALSE(store().loadOutput(0).place->at);
    EXPECT_EQ(off.phones, 1);
    EXPECT_EQ(off.rowWrites, 1);

    // Refused: not numbers, slots that do not exist.
    const RowState before = m.rows()[1];
    for (const auto& [slot, point] : std::vector<std::pair<int, Point3>>{
             {1, {kNaN, 1, 1}}, {1, {1, kInf, 1}}, {-1, {1, 1, 1}}, {2, {1, 1, 1}}}) {
        const Sent refused = sentBy([&] { m.setPlace(slot, point); }, 1);
        EXPECT_EQ(refused.phones + refused.rowWrites + refused.roomWrites, 0) << slot;
    }
    EXPECT_EQ(m.rows()[1], before);
}

TEST_F(Room, HugePointsFromOutsideStayInsideWhatTheStoreCanKeep) {
    AppModel& m = modelWith({"speakers", "usb"});
    m.setPlace(0, Point3{1e308, -1e308, 1e308});
    EXPECT_EQ(m.rows()[0].place.at, (Point3{100, -100, 50}));
    m.setSeat(Seat{-1e308, 1e308, -5, 0});
    EXPECT_EQ(m.room().seat.x, -100);
    EXPECT_EQ(m.room().seat.y, 100);
    EXPECT_EQ(m.room().seat.z, 0.05);

    // The room grew, but stays a finite room the store keeps, and every delay is finite.
    EXPECT_TRUE(std::isfinite(m.room().width) && std::isfinite(m.room().depth));
    EXPECT_GT(m.room().width, 100);
    EXPECT_EQ(store().room(), m.room());
    for (double delay : m.engineDelays()) EXPECT_TRUE(std::isfinite(delay));
    EXPECT_TRUE(std::isfinite(mixOf(0).ll));

    // A distance measured beyond 100 m is not believed.
    m.setPlace(1, Point3{3, 3, 1});
    const Sent far = sentBy([&] { m.setMeasuredDistance(1, 1e308); }, 1);
    EXPECT_EQ(far.phones + far.rowWrites, 0);
    EXPECT_FALSE(m.rows()[1].place.measuredDistance);
}

TEST_F(Room, SeatIsSettledAndItsFaceWrapped) {
    AppModel& m = modelWith({"speakers"});
    m.setSeat(Seat{2, 3, 0, 7});
    EXPECT_NEAR(m.room().seat.face, 7 - 2 * std::numbers::pi, 1e-12);
    EXPECT_EQ(m.room().seat.z, 0.05);
    EXPECT_NEAR(store().room().seat.face, 7 - 2 * std::numbers::pi, 1e-12);
    m.setSeat(Seat{2, 3, 1, -4});
    EXPECT_NEAR(m.room().seat.face, -4 + 2 * std::numbers::pi, 1e-12);

    const Sent refused = sentBy([&] { m.setSeat(Seat{2, 3, 1, kNaN}); });
    EXPECT_EQ(refused.phones + refused.roomWrites, 0);
}

TEST_F(Room, ZonesAreCleanedTrimmedAndCut) {
    AppModel& m = modelWith({"speakers"});
    m.setMeasuredDistance(0, 2.5);
    ASSERT_EQ(m.rows()[0].place.measuredDistance, 2.5);
    const Point3 point = *m.rows()[0].place.at;

    m.setZone(0, "  Kitchen \n");
    EXPECT_EQ(m.rows()[0].place.zone, "Kitchen");
    EXPECT_FALSE(m.rows()[0].place.measuredDistance);
    EXPECT_EQ(m.rows()[0].place.at, point) << "the point stays while in another room";
    EXPECT_EQ(store().loadOutput(0).place->zone, "Kitchen");
    const Sent again = sentBy([&] { m.setZone(0, "Kitchen"); });
    EXPECT_EQ(again.phones + again.rowWrites, 0);

    // A name from a phone: no reordering characters, at most 64 characters.
    std::string hostile = "\u202E";
    for (int i = 0; i < 10000; ++i) hostile += "a";
    m.setZone(0, hostile);
    EXPECT_EQ(m.rows()[0].place.zone, std::string(64, 'a'));

    // Blanks mean this room.
    m.setZone(0, " \t ");
    EXPECT_FALSE(m.rows()[0].place.zone);
}

TEST_F(Room, MeasuredDistancesMoveAPlacedRowOntoTheirRing) {
    AppModel& m = modelWith({"speakers"});
    for (double refused : {0.0, -1.0, kNaN}) {
        const Sent sent = sentBy([&] { m.setMeasuredDistance(0, refused); });
        EXPECT_EQ(sent.phones + sent.rowWrites, 0) << refused;
    }
    m.setMeasuredDistance(0, 3.5);
    EXPECT_NEAR(SoundStage::polar(*m.rows()[0].place.at, m.room().seat).dist, 3.5, 1e-9);
    const Point3 point = *m.rows()[0].place.at;
    m.setMeasuredDistance(0, std::nullopt);
    EXPECT_FALSE(m.rows()[0].place.measuredDistance);
    EXPECT_EQ(m.rows()[0].place.at, point);
}

TEST_F(Room, TurningTheRoomOnArrangesOnlyAnEmptyStage) {
    AppModel& m = modelWith({"speakers", "usb"}, false);
    m.setPlace(0, std::nullopt);
    m.setPlace(1, std::nullopt);
    m.setRoomEnabled(true);
    EXPECT_TRUE(m.rows()[0].place.at && m.rows()[1].place.at);

    // Any placed row, even one standing in another room, keeps the rest where they are.
    m.setRoomEnabled(false);
    m.setPlace(0, std::nullopt);
    m.setZone(1, "Kitchen");
    m.setRoomEnabled(true);
    EXPECT_FALSE(m.rows()[0].place.at);
    const Sent same = sentBy([&] { m.setRoomEnabled(true); });
    EXPECT_EQ(same.phones + same.roomWrites, 0);
}

TEST_F(Room, EverySlotGetsItsMixAndTheUnstagedKeepTheIdentity) {
    addOutput("den", "Den");
    AppModel& m = modelWith({"speakers", "usb", "builtin", "den"});
    const Seat seat = m.room().seat;
    // Two mono speakers where the stage puts its left and right channels.
    const SoundStage::StagePoints stage = SoundStage::stagePoints(seat, m.room().stageWidthDeg);
    m.setPlace(0, stage.l);
    m.setStereo(0, false);
    m.setPlace(2, stage.r);
    m.setStereo(2, false);
    m.toggleDisabled(1);
    m.setZone(3, "Kitchen");
    for (int slot = 0; slot < AppModel::maxRows; ++slot) reader(slot).mix.rr.store(-1);
    m.pushMix();
    // A mono speaker plays the same in both of its outputs.
    EXPECT_GT(mixOf(0).ll, 0.95);
    EXPECT_LT(mixOf(0).rl, 0.05) << "the left speaker plays almost none of the right channel";
    EXPECT_EQ(mixOf(0).ll, mixOf(0).lr);
    EXPECT_LT(mixOf(2).ll, 0.05);
    EXPECT_GT(mixOf(2).rr, 0.95);
    for (int slot : {1, 3, 4, 19}) EXPECT_EQ(mixOf(slot), Mix2::identity) << slot;

    // With the room off every slot is the identity again.
    m.setRoomEnabled(false);
    EXPECT_EQ(mixOf(0), Mix2::identity);
    EXPECT_EQ(mixOf(2), Mix2::identity);
}

TEST_F(Room, FlightPausesTheMusicOnceAndPlaysItAgain) {
    AppModel& m = modelWith({"speakers", "usb"}, false);
    m.startStop();
    settle();
    ASSERT_TRUE(m.isRunning());
    playing = true;

    m.fly(Point3{1, 1, 1});
    EXPECT_FALSE(m.room().flying) << "no flight while the room is off";
    EXPECT_TRUE(commands.empty());

    m.setRoomEnabled(true);
    const int roomWrites = defaults.writes("room");
    const Point3 atSpeaker = *m.rows()[0].place.at;
    m.fly(atSpeaker);
    m.fly(atSpeaker);
    EXPECT_EQ(commands, std::vector<int>{1});
    EXPECT_EQ(m.room().flying, atSpeaker);
    EXPECT_GT(testGainOf(0), 0.9f);
    EXPECT_EQ(defaults.writes("room"), roomWrites) << "the flying point is never saved";
    EXPECT_FALSE(store().room().flying);

    // A change of the stage while flying saves the stage, not the point.
    m.setStage(45, 0.5);
    EXPECT_FALSE(store().room().flying);
    EXPECT_EQ(store().room().stageWidthDeg, 45);

    const Sent stopped = sentBy([&] { m.stopFly(); });
    EXPECT_EQ(commands, (std::vector<int>{1, 0}));
    EXPECT_FALSE(m.room().flying);
    EXPECT_EQ(testGainOf(0), 0);
    EXPECT_EQ(stopped.phones, 1);
    EXPECT_EQ(stopped.roomWrites, 0);

    // With nothing flying, stopping zeroes every gain and tells no phone.
    reader(7).test_gain.store(0.5f);
    const Sent idle = sentBy([&] { m.stopFly(); });
    EXPECT_EQ(testGainOf(7), 0);
    EXPECT_EQ(idle.phones, 0);
}

TEST_F(Room, AFlightNeverPlaysMusicItDidNotPause) {
    AppModel& m = modelWith({"speakers"});
    // Not sending: nothing is paused, so nothing is played at the end.
    playing = true;
    m.fly(Point3{2, 2, 1});
    m.stopFly();
    // Sending, but the media already paused.
    m.startStop();
    settle();
    playing = false;
    m.fly(Point3{2, 2, 1});
    m.stopFly();
    EXPECT_TRUE(commands.empty());

    // Turning sending off ends a flight and plays what it paused.
    playing = true;
    m.fly(Point3{2, 2, 1});
    m.startStop();
    EXPECT_EQ(commands, (std::vector<int>{1, 0}));
    EXPECT_FALSE(m.isFlyStarted());
}

TEST_F(Room, AFlightStopsSixtySecondsAfterTheLastRequest) {
    AppModel& m = modelWith({"speakers"});
    m.fly(Point3{2, 2, 1});
    loop.advance(59);
    EXPECT_TRUE(m.room().flying);
    m.fly(Point3{2, 1, 1});
    loop.advance(59);
    EXPECT_TRUE(m.room().flying) << "each request starts the minute again";
    loop.advance(1.5);
    EXPECT_FALSE(m.room().flying);
    EXPECT_FALSE(m.isFlyStarted());

    // A stop from an earlier flight does nothing to the next one.
    m.fly(Point3{2, 2, 1});
    m.stopFly();
    loop.advance(30);
    m.fly(Point3{2, 2, 1});
    loop.advance(45);
    EXPECT_TRUE(m.room().flying);

    // Turning the room off ends the flight; the safety stop outlives nothing.
    m.setRoomEnabled(false);
    EXPECT_FALSE(m.room().flying);
    model.reset();
    loop.advance(120);
}

}  // namespace
}  // namespace ondrel::testkit
