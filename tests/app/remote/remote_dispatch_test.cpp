// An authorised phone's commands on the application model over simulated audio: what each
// command changes, and whether the state is pushed after it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/model/model_fixture.h"
#include "app/remote/remote_host.h"
#include "app/remote/remote_model_host.h"
#include "core/settings/eq_preset.h"
#include "remotekit/remote/peer_text.h"

namespace ondrel {
namespace {

class NoPanel final : public PairingCodeShowing {
  public:
    void show(const std::string&, const std::string&, std::function<void()>) override {}
    void hide() override {}
};

class RemoteDispatch : public testkit::ModelWorld {
  protected:
    RemoteStore remoteStore{defaults, keychain};
    NoPanel panel;
    std::vector<int> mediaCommands;
    std::vector<double> seeks;
    std::unique_ptr<RemoteModelHost> host;
    std::shared_ptr<RemoteService> service;
    std::shared_ptr<RemoteService::Session> session;
    RemoteService::Host callbacks;

    AppModel& start(std::vector<OutputSettings> rows) {
        storeRows(rows);
        AppModel& m = makeModel();
        settle();
        RemoteModelHost::Seams seams;
        seams.mediaCommand = [this](int number) { mediaCommands.push_back(number); };
        seams.seek = [this](double seconds) { seeks.push_back(seconds); };
        host = std::make_unique<RemoteModelHost>(m, remoteStore, seams);
        RemoteService::Options options;
        options.advertise = false;
        service = RemoteService::make(remoteStore, panel, options);
        callbacks = host->host(*service);
        // A session that never connects: the dispatch reads and writes only its fields.
        auto link = std::make_shared<RemoteService::Link>(TcpConnection::to("127.0.0.1", 9),
                                                          loop.makeSerialQueue("unused"), 65536);
        session =
            std::make_shared<RemoteService::Session>(link, "127.0.0.1", remoteStore.macID(), 0);
        session->phoneID = "phone-A";
        session->authorised = true;
        return m;
    }
    bool send(const PhoneMessage& message) {
        const bool pushed = host->handle(message, *session);
        settle();
        return pushed;
    }
    ~RemoteDispatch() override {
        session.reset();
        service.reset();
        host.reset();
    }
};

using M = PhoneMessage;

struct Case {
    const char* name;
    PhoneMessage message;
    bool pushes;
    std::function<void(AppModel&)> check;
};

TEST_F(RemoteDispatch, CommandsTable) {
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"volume above one is one", M::SetVolume{.slot = 1, .volume = 1.7}, true,
         [](AppModel& m) { EXPECT_EQ(m.rows()[1].volume, 1.0); }},
        {"volume below zero is zero", M::SetVolume{.slot = 1, .volume = -0.2}, true,
         [](AppModel& m) { EXPECT_EQ(m.rows()[1].volume, 0.0); }},
        {"volume not a number is dropped", M::SetVolume{.slot = 1, .volume = nan}, false,
         [](AppModel& m) { EXPECT_EQ(m.rows()[1].volume, 0.0); }},
        {"trim at slot -1", M::SetTrim{.slot = -1, .ms = 20}, false, {}},
        {"trim at the row count", M::SetTrim{.slot = 2, .ms = 20}, false, {}},
        {"trim at a slot beyond 32 bits", M::SetTrim{.slot = (int64_t{1} << 32), .ms = 20}, false,
         [](AppModel& m) { EXPECT_EQ(m.rows()[0].delayMs, 0.0); }},
        {"mute at the row count", M::SetMuted{.slot = 2, .muted = true}, false, {}},
        {"solo out of range", M::Solo{.slot = 5}, false, {}},
        {"mute a row", M::SetMuted{.slot = 0, .muted = true}, true,
         [](AppModel& m) { EXPECT_TRUE(m.rows()[0].muted); }},
        {"master clamps", M::SetMaster{.volume = 3}, true,
         [this](AppModel& m) {
             EXPECT_EQ(m.masterVolume(), 1.0);
             EXPECT_EQ(store().masterVolume(), 1.0);
         }},
        {"disable an enabled row", M::SetDisabled{.slot = 1, .disabled = true}, true,
         [](AppModel& m) { EXPECT_TRUE(m.rows()[1].disabled); }},
        {"disable it again is dropped", M::SetDisabled{.slot = 1, .disabled = true}, false,
         [](AppModel& m) { EXPECT_TRUE(m.rows()[1].disabled); }},
        {"unknown master preset is dropped", M::SetEQPreset{.id = "no such"}, false,
         [](AppModel& m) { EXPECT_FALSE(m.masterEQ().enabled); }},
        {"master preset switches the equaliser on", M::SetEQPreset{.id = EQPreset::all().back().id},
         true,
         [](AppModel& m) {
             EXPECT_TRUE(m.masterEQ().enabled);
             EXPECT_EQ(m.masterEQ().bands, EQPreset::all().back().settings.bands);
             EXPECT_EQ(RemoteModelHost::presetID(m.masterEQ()), EQPreset::all().back().id);
         }},
        {"rename keeps 64 clean characters",
         M::Rename{.slot = 0, .name = "Kit\nchen\u202E" + std::string(100, 'x')}, true,
         [](AppModel& m) {
             const auto name = m.rowName(0, true);
             EXPECT_EQ(name, "Kitchen" + std::string(57, 'x'));
         }},
        {"seek not a number is dropped", M::Seek{.seconds = nan}, false,
         [this](AppModel&) { EXPECT_TRUE(seeks.empty()); }},
        {"seek before the start is 0", M::Seek{.seconds = -4}, true,
         [this](AppModel&) { EXPECT_EQ(seeks, std::vector<double>{0.0}); }},
        {"next is media command 4", M::Media{.value = MediaCommand::next}, true,
         [this](AppModel&) { EXPECT_EQ(mediaCommands.back(), 4); }},
        {"play-pause is media command 2", M::PlayPause{}, true,
         [this](AppModel&) { EXPECT_EQ(mediaCommands.back(), 2); }},
        {"a zone name is cleaned", M::SetZone{.slot = 0, .zone = "Lounge\r\n"}, true,
         [](AppModel& m) { EXPECT_EQ(m.rows()[0].place.zone, "Lounge"); }},
        {"the room on", M::SetRoomEnabled{.value = true}, true,
         [](AppModel& m) { EXPECT_TRUE(m.room().enabled); }},
        {"a place off the stage", M::SetPlace{.slot = 1, .at = std::nullopt}, true,
         [](AppModel& m) { EXPECT_FALSE(m.rows()[1].place.at); }},
        {"a place out of range", M::SetPlace{.slot = 2, .at = Point3{1, 1, 1}}, false, {}},
        {"a place", M::SetPlace{.slot = 1, .at = Point3{1, 2, 1}}, true,
         [](AppModel& m) {
             EXPECT_EQ(m.rows()[1].place.at, (Point3{1, 2, 1}));
         }},
        {"stereo", M::SetStereo{.slot = 1, .stereo = true}, true,
         [](AppModel& m) { EXPECT_TRUE(m.rows()[1].place.stereo); }},
        {"the seat", M::SetSeat{.value = Seat{.x = 2, .y = 2, .z = 1.2, .face = 0}}, true,
         [](AppModel& m) { EXPECT_EQ(m.room().seat.x, 2); }},
        {"the stage", M::SetStage{.widthDeg = 40, .focus = 0.5}, true,
         [](AppModel& m) { EXPECT_EQ(m.room().stageWidthDeg, 40); }},
        {"the size", M::SetRoomSize{.width = 8, .depth = 6, .height = 3}, true,
         [](AppModel& m) { EXPECT_EQ(m.room().width, 8); }},
        {"a flight", M::Fly{.at = Point3{1, 1, 1}}, true,
         [](AppModel& m) {
             EXPECT_EQ(m.room().flying, (Point3{1, 1, 1}));
         }},
        {"the flight ends", M::Fly{.at = std::nullopt}, true,
         [](AppModel& m) { EXPECT_FALSE(m.room().flying); }},
        {"a zone for a slot out of range", M::SetZone{.slot = 9, .zone = "x"}, false, {}},
        {"adding a device already in a row", M::AddOutput{.id = "dev:speakers"}, true,
         [](AppModel& m) { EXPECT_EQ(m.rows().size(), 2u); }},
        {"running unchanged still pushes", M::SetRunning{.value = false}, true,
         [](AppModel& m) { EXPECT_FALSE(m.isRunning()); }},
        {"levels request does not push", M::WantLevels{.value = true}, false,
         [this](AppModel&) { EXPECT_TRUE(session->wantsLevels); }},
    };
    AppModel& m = start({local("speakers"), local("usb")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(c.message), c.pushes);
        if (c.check) c.check(m);
    }
}

TEST_F(RemoteDispatch, MeasurementsGoToTheSessionsOwnMeasurerUntilItIsDropped) {
    start({local("speakers"), local("usb")});
    send(M::Undo{.id = "x"});
    send(M::Cancel{.id = "x"});
    EXPECT_EQ(host->measurer(*session), nullptr);  // nothing to undo or cancel makes none
    send(M::Measure{.id = "m", .slot = 0, .role = MeasureRole::reference});
    const auto measurer = host->measurer(*session);
    ASSERT_NE(measurer, nullptr);
    EXPECT_FALSE(host->measuring());  // refused: nothing is sent yet
    send(M::Identify{.slot = 1});
    EXPECT_EQ(host->measurer(*session), measurer);
    callbacks.dropped(*session);
    EXPECT_EQ(host->measurer(*session), nullptr);
}

TEST_F(RemoteDispatch, RowEqualiserGainOnlyOnBandsWithGain) {
    AppModel& m = start({local("speakers"), local("usb")});
    EQSettings eq = m.rows()[0].eq;
    eq.enabled = false;
    eq.bands[0].kind = EQKind::lowPass;
    eq.bands[1].kind = EQKind::peak;
    m.setEQ(0, eq);
    EXPECT_FALSE(send(M::SetRowEQGain{.slot = 0, .band = 0, .db = 6}));
    EXPECT_FALSE(m.rows()[0].eq.enabled);
    EXPECT_TRUE(send(M::SetRowEQGain{.slot = 0, .band = 1, .db = 40}));
    EXPECT_EQ(m.rows()[0].eq.bands[1].gainDb, EQBand::gainRange.upper);
    EXPECT_TRUE(m.rows()[0].eq.enabled);
    EXPECT_FALSE(send(M::SetRowEQGain{.slot = 0, .band = 6, .db = 1}));
}

TEST_F(RemoteDispatch, MoveUsesDisplayPositions) {
    AppModel& m = start({local("speakers"), local("usb")});
    const auto firstShown = m.displayRows()[0].row.id;
    const auto secondShown = m.displayRows()[1].row.id;
    EXPECT_TRUE(
        send(M::MoveOutput{.slot = m.displayRows()[1].slot, .toSlot = m.displayRows()[0].slot}));
    EXPECT_EQ(m.displayRows()[0].row.id, secondShown);
    EXPECT_EQ(m.displayRows()[1].row.id, firstShown);
    EXPECT_FALSE(send(M::MoveOutput{.slot = 0, .toSlot = 7}));
}

TEST_F(RemoteDispatch, ForgetDeletesTheTokenAndUnlists) {
    start({local("speakers"), local("usb")});
    remoteStore.setToken("T", "phone-A", "Ana");
    EXPECT_TRUE(send(M::Forget{}));
    EXPECT_FALSE(remoteStore.token("phone-A", remoteStore.now()));
    EXPECT_TRUE(service->pairedPhones().empty());
}

TEST_F(RemoteDispatch, SnapshotRowsReferenceAndSolo) {
    AppModel& m = start({local("speakers"), local("usb")});
    m.startStop();  // sending: the local rows connect and become audible
    settle();
    ASSERT_TRUE(m.isAudible(0) && m.isAudible(1));
    m.setMuted(0, true);
    settle();
    const auto state = host->snapshot("phone-A");
    ASSERT_TRUE(state);
    ASSERT_EQ(state->rows.size(), 2u);
    // The unmuted local row is the reference; one row unmuted of two is a solo.
    ASSERT_EQ(state->referenceSlot, 1);
    EXPECT_TRUE(state->rows[1].isReference);
    EXPECT_EQ(state->soloSlot, 1);
    EXPECT_EQ(state->rows[1].transport, "USB");
    EXPECT_EQ(state->rows[1].kind, RowInfo::Kind::usb);
    EXPECT_EQ(state->presets.size(), EQPreset::all().size());
    EXPECT_FALSE(state->masterEQ.presetID);  // off: no preset named
    EXPECT_TRUE(std::all_of(state->masterEQ.curve.begin(), state->masterEQ.curve.end(),
                            [](double db) { return db == 0; }));
    remoteStore.setMicConstant(12.5, "phone-A", "usb");
    EXPECT_EQ(host->snapshot("phone-A")->micConstantMs, 12.5);
    EXPECT_FALSE(host->snapshot("phone-B")->micConstantMs);
}

// Names heard on the network reach the phone cleaned and cut, in the rows and in the list of
// outputs it may add.
TEST_F(RemoteDispatch, NetworkNamesReachThePhoneCleaned) {
    const std::string dirty =
        "Kit\xE2\x80\xAE"
        "chen\nTV\x07" +
        std::string(80, 'x');
    const std::string clean = cleanPeerName(dirty, RemoteModelHost::maxRowNameCharacters);
    ASSERT_EQ(clean.substr(0, 9), "KitchenTV");
    OutputSettings row;
    row.airplayID = row.airplayName = dirty;
    start({local("speakers"), row});
    bonjour.publish({{"Den-1", "_googlecast._tcp", "local."},
                     {{"id", "den1"}, {"fn", "Den" + dirty}},
                     "host.local",
                     "127.0.0.1",
                     8009});
    settle();
    const auto state = host->snapshot("phone-A");
    ASSERT_TRUE(state);
    ASSERT_EQ(state->rows.size(), 2u);
    EXPECT_EQ(state->rows[1].name, clean);
    const auto extra = std::find_if(state->extras.begin(), state->extras.end(),
                                    [](const auto& e) { return e.id == "cast:den1"; });
    ASSERT_NE(extra, state->extras.end());
    EXPECT_EQ(extra->name, cleanPeerName("Den" + dirty, RemoteModelHost::maxRowNameCharacters));
}

TEST_F(RemoteDispatch, SnapshotShowsWhatTheModelReportsPlayingWhileSending) {
    AppModel& m = start({local("speakers")});
    NowPlayingInfo info;
    info.title = "Blue in Green";
    info.artist = "Miles Davis";
    info.album = "Kind of Blue";
    info.playing = true;
    info.bundleID = "org.example.NoSuchPlayer";
    info.duration = 337.5;
    info.elapsed = 12;
    info.elapsedAt = 1700000000;
    m.nowPlayingChanged(info);
    EXPECT_FALSE(host->snapshot("phone-A")->nowPlaying) << "nothing while sending is off";

    m.startStop();
    settle();
    auto state = host->snapshot("phone-A");
    ASSERT_TRUE(state && state->nowPlaying);
    const NowPlayingState& shown = *state->nowPlaying;
    EXPECT_EQ(shown.title, "Blue in Green");
    EXPECT_EQ(shown.artist, "Miles Davis");
    EXPECT_EQ(shown.album, "Kind of Blue");
    EXPECT_TRUE(shown.playing);
    EXPECT_EQ(shown.duration, 337.5);
    EXPECT_EQ(shown.elapsed, 12.0);
    EXPECT_EQ(shown.elapsedAt, 1700000000.0);
    EXPECT_FALSE(shown.appName) << "an application that is not installed has no name";
    EXPECT_FALSE(shown.artworkKey) << "no artwork file";

    // The track key takes the artwork's path, never the album.
    info.artworkFile = "/tmp/art.jpg";
    m.nowPlayingChanged(info);
    const auto playing = RemoteModelHost::playing(m);
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->trackKey, "org.example.NoSuchPlayer|Blue in Green|Miles Davis|/tmp/art.jpg");
    EXPECT_EQ(playing->artworkFile, "/tmp/art.jpg");

    m.nowPlayingChanged(std::nullopt);
    EXPECT_FALSE(host->snapshot("phone-A")->nowPlaying);
    m.startStop();
    settle();
}

TEST_F(RemoteDispatch, SnapshotEncodesWithAnExtremeEqualiser) {
    AppModel& m = start({local("speakers")});
    EQSettings eq = EQSettings::flat();
    eq.enabled = true;
    eq.bands[0] = EQBand{EQKind::highPass, 20000, 0, 18};
    eq.bands[1] = EQBand{EQKind::lowPass, 20, 0, 18};
    m.setMasterEQ(eq);
    const auto state = host->snapshot("phone-A");
    ASSERT_TRUE(state);
    for (double db : state->masterEQ.curve) {
        EXPECT_TRUE(std::isfinite(db));
        EXPECT_LE(std::abs(db), 120);
    }
    EXPECT_NO_THROW(LineCodec::encode(MacMessage(MacMessage::State{.value = *state})));
}

}  // namespace
}  // namespace ondrel

namespace ondrel {
namespace {

class RemoteHostOnModel : public testkit::ModelWorld {};

TEST_F(RemoteHostOnModel, GuestLinkChangesReachTheAdvertisement) {
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    NoPanel panel;
    RemoteService::Options options;
    options.bonjour = &bonjour;
    options.bindHost = "127.0.0.1";
    RemoteHost remote(m, defaults, keychain, panel, {}, options);
    loop.runUntilIdle();
    const auto txt = [&] {
        for (const auto& s : bonjour.services()) {
            if (s.instance.type == RemoteService::serviceType) return s.txt;
        }
        return TxtRecord{};
    };
    EXPECT_EQ(txt().at("id"), remote.store().macID());
    EXPECT_EQ(txt().count("guest"), m.guestLink() ? 1u : 0u);
    m.startGuestServerIfNeeded();
    settle();
    ASSERT_TRUE(m.guestLink().has_value());
    EXPECT_EQ(txt().at("guest"), m.guestLink()->joinURL());
    EXPECT_TRUE(static_cast<bool>(m.seams().pushToRemotes));
}

}  // namespace
}  // namespace ondrel

namespace ondrel {
namespace {

// A row timed by the phone's microphone that falls silent and comes back is marked stale
// until it is measured again.
TEST_F(RemoteDispatch, HeardRowBackFromSilenceIsStaleUntilMeasured) {
    AppModel& m = start({local("speakers"), local("usb")});
    m.startStop();
    settle();
    m.setMeasuredLatency(1, 12, LatencySource::heard);
    const auto tick = host->host(*service).tick;
    const auto staleness = [&] { return host->snapshot("phone-A")->rows.at(1).stale; };
    tick();
    EXPECT_FALSE(staleness());
    m.toggleDisabled(1);  // silent
    settle();
    tick();
    m.toggleDisabled(1);  // back
    settle();
    ASSERT_TRUE(m.isAudible(1));
    tick();
    EXPECT_TRUE(host->reconnected().contains(m.rows()[1].id));
    EXPECT_TRUE(staleness());
    host->measured(m.rows()[1].id);
    EXPECT_FALSE(staleness());
}

}  // namespace
}  // namespace ondrel
