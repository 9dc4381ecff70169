// The room window over a real model on virtual time: the speakers made from the rows, the
// stage actions, the bar, the sidebar, the inspector, the keys, the selection as rows move and
// go, the room switched off, and the test sound ended by closing the window or from elsewhere.
// Screenshots of each state (Hebrew too) go to <build>/screenshots/room/ and are checked by
// pixel probes at positions worked out from the widgets.

#include "app/views/room/room_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QTranslator>
#include <cmath>
#include <numbers>

#include "app/model/model_fixture.h"
#include "app/views/room/mac_stage_actions.h"
#include "app/views/room/room_bar.h"
#include "recording_actions.h"
#include "remotekit/stage/sound_stage.h"
#include "stagekit/cards/card_chrome.h"
#include "stagekit/cards/card_parts.h"
#include "stagekit/cards/place_tiles.h"
#include "stagekit/cards/speaker_card.h"
#include "stagekit/cards/stage_card.h"
#include "stagekit/model/stage_model.h"
#include "stagekit/scene/stage_inputs.h"
#include "stagekit/scene/stage_scene.h"
#include "stagekit/stage/place_rules.h"
#include "stagekit/stage/stage_geometry.h"
#include "stagekit/stage/stage_mix.h"
#include "stagekit/view/stage_view.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

using std::numbers::pi;

class RoomWorld : public ModelWorld {
  protected:
    RoomWorld() { addOutput("builtin", "Speakers (built-in)", 48000, kTransportBuiltIn); }

    AppModel& makeRoom(const std::vector<std::string>& uids = {"builtin", "usb", "speakers"},
                       bool on = true) {
        std::vector<OutputSettings> records;
        for (const std::string& uid : uids) records.push_back(local(uid));
        storeRows(records);
        RoomState stored = RoomState::initial();
        stored.enabled = false;
        store().setRoom(stored);
        AppModel& m = makeModel();
        settle();
        // Switching on places every row in front of the seat.
        if (on) m.setRoomEnabled(true);
        settle();
        return m;
    }
    RoomWindow& open() {
        window = std::make_unique<RoomWindow>(*model);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
        return *window;
    }
    float testGain(int slot) {
        return model->engine().ringEngine()->readers[slot].test_gain.load();
    }
    QAbstractButton* button(const char* name) { return window->findChild<QAbstractButton*>(name); }
    RoomEntry* entry(const QString& name) {
        for (RoomEntry* e : window->sidebar()->entries())
            if (e->text() == name) return e;
        return nullptr;
    }
    QStringList sidebarNotes() {
        QStringList notes;
        for (QLabel* l : window->sidebar()->findChildren<QLabel*>("sidebarNote"))
            if (l->isVisible()) notes << l->text();
        return notes;
    }
    // Saves a picture of the window and answers the colour at a point of it.
    QImage shoot(const QString& name) {
        QApplication::processEvents();
        const QString dir = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/room");
        QDir().mkpath(dir);
        QImage image = window->grab().toImage();
        EXPECT_TRUE(image.save(dir + "/" + name + ".png"));
        return image;
    }
    static QPoint at(QWidget* w, QPoint inside, QWidget* top) { return w->mapTo(top, inside); }
    static void expectNear(QColor got, QColor want, int slack = 4) {
        EXPECT_NEAR(got.red(), want.red(), slack);
        EXPECT_NEAR(got.green(), want.green(), slack);
        EXPECT_NEAR(got.blue(), want.blue(), slack);
    }

    std::unique_ptr<RoomWindow> window;  // before the model goes
    ~RoomWorld() override { window.reset(); }
};

TEST_F(RoomWorld, SpeakersComeFromTheShownRows) {
    makeRoom({"builtin", "usb", "gone", "speakers"}, false);
    std::vector<StageSpeaker> list = RoomSpeakers::speakers(*model);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].kind, "builtIn");
    EXPECT_EQ(list[0].transport, "Built-in");
    EXPECT_EQ(list[1].kind, "usb");
    EXPECT_EQ(list[1].transport, "USB");
    // A device that is not connected.
    EXPECT_EQ(list[2].kind, "other");
    EXPECT_EQ(list[2].transport, "Audio");
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].id, static_cast<int>(i));

    // An AirPlay row with a device UID is AirPlay; Cast; a guest has no device; no output at
    // all is left out; a disabled row is drawn muted.
    model->updateRow(0, [](RowState& r) { r.airplayID = "ap"; });
    model->updateRow(1, [](RowState& r) {
        r.deviceUID.reset();
        r.castID = "cast";
    });
    model->updateRow(2, [](RowState& r) {
        r.deviceUID.reset();
        r.guestID = "g";
    });
    model->updateRow(3, [](RowState& r) {
        r.deviceUID.reset();
        r.disabled = true;
    });
    list = RoomSpeakers::speakers(*model);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::make_pair(list[0].kind, list[0].transport),
              std::make_pair(std::string("airplay"), std::string("AirPlay")));
    EXPECT_EQ(std::make_pair(list[1].kind, list[1].transport),
              std::make_pair(std::string("cast"), std::string("Cast")));
    EXPECT_EQ(std::make_pair(list[2].kind, list[2].transport),
              std::make_pair(std::string("other"), std::string("Audio")));

    model->updateRow(1, [](RowState& r) { r.disabled = true; });
    EXPECT_TRUE(RoomSpeakers::speakers(*model)[1].muted);

    const std::pair<const char*, const char*> kinds[] = {
        {"Built-in", "builtIn"},  {"Bluetooth", "bluetooth"}, {"USB", "usb"},
        {"HDMI", "hdmi"},         {"DisplayPort", "hdmi"},    {"AirPlay", "airplay"},
        {"Thunderbolt", "other"}, {"Virtual", "other"},       {"Audio", "other"}};
    for (auto [word, kind] : kinds) EXPECT_EQ(RoomSpeakers::kind(word), kind) << word;
}

TEST_F(RoomWorld, ActionsReachTheModelUntilForgotten) {
    makeRoom();
    MacStageActions actions(*model);
    EXPECT_FALSE(actions.canRange());
    EXPECT_FALSE(actions.canAim());
    actions.move(1, {1, 2, 0.01});
    ASSERT_TRUE(model->rows()[1].place.at);
    EXPECT_NEAR(model->rows()[1].place.at->z, 0.05, 1e-9);
    actions.fly(Point3{2, 1, 1.2});
    EXPECT_TRUE(model->room().flying);
    actions.fly(std::nullopt);
    EXPECT_FALSE(model->room().flying);
    actions.setZone(1, std::string("Kitchen"));
    EXPECT_EQ(model->rows()[1].place.zone, "Kitchen");
    actions.forget();
    actions.setZone(1, std::nullopt);
    actions.move(1, {3, 3, 1});
    EXPECT_EQ(model->rows()[1].place.zone, "Kitchen");
    EXPECT_NEAR(model->rows()[1].place.at->x, 1, 1e-9);
    EXPECT_FALSE(actions.canRange());
}

TEST_F(RoomWorld, BringingAFarSpeakerBackLeavesTheRoomItsSize) {
    makeRoom();
    model->setZone(1, std::string("Garden"));
    model->setPlace(1, Point3{40, 40, 1});  // far off, in its other room
    const RoomState before = model->room();
    open();
    window->select(1);
    auto* card = dynamic_cast<SpeakerCardContent*>(window->card()->card());
    ASSERT_TRUE(card);
    card->bringBack();
    EXPECT_FALSE(model->rows()[1].place.zone);
    EXPECT_LT(std::hypot(model->rows()[1].place.at->x - before.seat.x,
                         model->rows()[1].place.at->y - before.seat.y),
              3.01);
    EXPECT_LT(model->room().width, 40);
    EXPECT_LT(model->room().depth, 40);
}

TEST_F(RoomWorld, SidebarSectionsAndLines) {
    makeRoom({}, false);
    open();
    EXPECT_EQ(sidebarNotes(), (QStringList{"Add an output in the main window.",
                                           "Drop a speaker on the shelf to move it out."}));
    ASSERT_TRUE(entry("Your seat"));
    EXPECT_EQ(entry("Your seat")->meta(), "Facing front");
    window.reset();
    model.reset();

    makeRoom({"builtin", "usb", "speakers"});
    const Seat seat = model->room().seat;
    model->setPlace(0, Point3{seat.x + 1, seat.y, seat.z});  // 1 m: close by
    model->setPlace(1, std::nullopt);
    model->setZone(2, std::string("Another room"));
    open();
    EXPECT_TRUE(sidebarNotes().isEmpty());
    const auto entries = window->sidebar()->entries();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->meta(), "Close by");
    EXPECT_EQ(entries[1]->meta(), "Not placed");
    EXPECT_EQ(entries[2]->meta(), "Elsewhere");
    EXPECT_EQ(entries[3]->text(), "Your seat");
    model->setZone(2, std::string("Garden shed"));
    EXPECT_EQ(window->sidebar()->entries()[2]->meta(), "Garden shed");
    EXPECT_NEAR(window->sidebar()->entries()[2]->dot().alphaF(), 0.6, 0.01);

    struct Row {
        double face;
        QString meta;
    };
    const Row rows[] = {{0.3, QString::fromUtf8("Turned 17° right")},
                        {-0.01, QString::fromUtf8("Turned 1° left")},
                        {0.008, "Facing front"}};
    for (const Row& r : rows) EXPECT_EQ(RoomSidebar::seatMeta(r.face), r.meta) << r.face;
}

TEST_F(RoomWorld, PickingEntriesSelectsAndUnselects) {
    makeRoom();
    open();
    EXPECT_EQ(window->card()->kind(), StageCard::Kind::stage);
    QTest::mouseClick(window->sidebar()->entries()[1], Qt::LeftButton);
    EXPECT_EQ(window->selection(), 1);
    EXPECT_EQ(window->card()->identity(), "s1");
    EXPECT_TRUE(window->sidebar()->entries()[1]->on());
    // The entry reads as selected.
    QAccessibleInterface* element =
        QAccessible::queryAccessibleInterface(window->sidebar()->entries()[1]);
    EXPECT_TRUE(element->state().checked);
    QTest::mouseClick(window->sidebar()->entries()[1], Qt::LeftButton);
    EXPECT_EQ(window->selection(), std::nullopt);
    QTest::mouseClick(entry("Your seat"), Qt::LeftButton);
    EXPECT_EQ(window->selection(), seatSelection);
    EXPECT_EQ(window->card()->kind(), StageCard::Kind::seat);
    EXPECT_EQ(window->scene()->inputs().selection, seatSelection);
    EXPECT_EQ(RoomSidebar::picked(3, 3), std::nullopt);
    EXPECT_EQ(RoomSidebar::picked(3, 4), 4);
}

// The window with its motion on, on the frame clock's manual time; reduce motion as each test
// sets it.
class RoomMotion : public RoomWorld {
  protected:
    RoomMotion() {
        qputenv("ONDREL_ANIMATIONS", "on");
        kitValues().reduceMotion = false;
        FrameClock::shared().setManual(true, 1000);
    }
    ~RoomMotion() override {
        window.reset();
        FrameClock::shared().setManual(false);
        kitValues().reduceMotion = true;
        qputenv("ONDREL_ANIMATIONS", "off");
    }
    static void frames(double seconds) {
        FrameClock::shared().advance(seconds);
        QApplication::processEvents();
    }
    // The scale that fits every placed speaker at zoom 1, worked out from the model's rows.
    double fitted() {
        const Seat& seat = model->room().seat;
        double reach = 0;
        for (const RowState& r : model->rows())
            if (r.place.at && !r.place.zone)
                reach = std::max(reach, std::hypot(r.place.at->x - seat.x, r.place.at->y - seat.y));
        return StageGeometry::fittedScale(window->scene()->inputs().layout, std::max(reach, 2.4),
                                          1.0);
    }
};

TEST_F(RoomMotion, FitSpringsTheCameraBackToTheFittedView) {
    makeRoom();
    open();
    StageScene* scene = window->scene();
    const double fit = fitted();
    window->stage().setZoom(2.0);
    frames(2);
    ASSERT_NEAR(scene->camera().scale, 2 * fit, 1e-3 * fit);
    QTest::mouseClick(window->bar()->fitButton(), Qt::LeftButton);
    EXPECT_EQ(window->stage().zoom(), 1.0);
    EXPECT_NEAR(window->stageView()->scale(), fit, 1e-9 * fit);  // the target at once
    frames(0.1);
    const double midway = scene->camera().scale;
    EXPECT_LT(midway, 1.9 * fit);  // on its way
    EXPECT_GT(midway, 1.05 * fit);
    frames(2);
    EXPECT_NEAR(scene->camera().scale, fit, 1e-3 * fit);  // and it lands on the fitted view
    EXPECT_FALSE(FrameClock::shared().subscribed(scene));

    // With reduced motion the camera goes there at once.
    kitValues().reduceMotion = true;
    window->stage().setZoom(2.0);
    EXPECT_NEAR(scene->camera().scale, 2 * fit, 1e-9 * fit);
    QTest::mouseClick(window->bar()->fitButton(), Qt::LeftButton);
    EXPECT_NEAR(scene->camera().scale, fit, 1e-9 * fit);
}

TEST_F(RoomMotion, ANewCardRisesIntoPlaceAsTheOldOneFades) {
    makeRoom();
    open();
    CardChrome* chrome = window->card()->chrome();
    QWidget* leaving = chrome->findChild<QWidget*>("leavingCard");
    ASSERT_NE(leaving, nullptr);
    EXPECT_FALSE(chrome->switching());
    const auto opacity = [](QWidget* w) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    struct Case {
        const char* what;
        bool reduce;
        std::optional<int> selection;
        StageCard::Kind kind;
    };
    const Case cases[] = {
        {"a speaker chosen", false, 0, StageCard::Kind::speaker},
        {"another speaker", false, 1, StageCard::Kind::speaker},
        {"the seat, motion reduced", true, seatSelection, StageCard::Kind::seat},
        {"nothing chosen", false, std::nullopt, StageCard::Kind::stage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kitValues().reduceMotion = c.reduce;
        window->select(c.selection);
        QApplication::processEvents();
        ASSERT_EQ(window->card()->kind(), c.kind);
        QWidget* card = chrome->content();
        EXPECT_TRUE(chrome->switching());
        EXPECT_TRUE(leaving->isVisible());
        frames(0.05);
        const double early = opacity(card);
        EXPECT_GT(early, 0.0);
        EXPECT_LT(early, 1.0);
        // It rises from below its place, unless motion is reduced: then it only fades.
        if (c.reduce) {
            EXPECT_EQ(chrome->rise(), 0.0);
            EXPECT_EQ(card->y(), CardChrome::padY);
        } else {
            EXPECT_GT(chrome->rise(), 0.0);
            EXPECT_LE(chrome->rise(), CardChrome::riseFrom);
            EXPECT_GT(card->y(), CardChrome::padY);
        }
        frames(CardChrome::switchSeconds);
        // At rest: the new card alone, in its place, drawn plainly.
        EXPECT_FALSE(chrome->switching());
        EXPECT_FALSE(leaving->isVisible());
        EXPECT_EQ(card->graphicsEffect(), nullptr);
        EXPECT_EQ(card->y(), CardChrome::padY);
        EXPECT_EQ(chrome->content(), card);
    }
    EXPECT_FALSE(FrameClock::shared().subscribed(chrome));
}

// A card changes only when what it is about does: the camera moving, the seat stepped from its
// own card or the speaker's exact mode leave the card where it stands, neither made anew nor
// switched in.
TEST_F(RoomMotion, CardsStayWhileTheirSubjectDoes) {
    makeRoom();
    open();
    CardChrome* chrome = window->card()->chrome();
    const auto settled = [&] {
        frames(CardChrome::switchSeconds + 0.1);
        return QPointer<QWidget>(chrome->content());
    };
    const auto cameraMoves = [&] {
        window->stage().setZoom(1.6);
        window->stage().setTilt(1);
        window->stage().setYaw(0.3);
        window->stage().setZoom(1.0);
        window->stage().setTilt(0);
        window->stage().setYaw(0);
    };

    window->select(seatSelection);
    QPointer<QWidget> seat = settled();
    cameraMoves();
    EXPECT_EQ(chrome->content(), seat.data());
    EXPECT_FALSE(chrome->switching());
    // A step from the seat's own card: the card follows the seat in place.
    auto cells = seat->findChildren<StepCell*>("stepCell");
    ASSERT_EQ(cells.size(), 3);
    const double x = model->room().seat.x;
    QTest::mouseClick(cells[0], Qt::LeftButton, {}, QPoint(cells[0]->width() - 10, 20));
    EXPECT_NEAR(model->room().seat.x, std::round((x + 0.1) * 10) / 10, 1e-9);
    EXPECT_EQ(chrome->content(), seat.data());
    EXPECT_FALSE(chrome->switching());
    EXPECT_EQ(cells[0]->value(), QString::asprintf("%.1f", model->room().seat.x));
    // The next step starts from where the seat is now.
    QTest::mouseClick(cells[0], Qt::LeftButton, {}, QPoint(cells[0]->width() - 10, 20));
    EXPECT_NEAR(model->room().seat.x, std::round((x + 0.2) * 10) / 10, 1e-9);

    // A speaker's exact mode changes what its card shows under the head, where it stands: the
    // EXACT toggle stays and eases to on; in exact mode the camera leaves the card be.
    window->select(0);
    QPointer<QWidget> speaker = settled();
    auto* toggle = dynamic_cast<CardButton*>(speaker->findChild<QWidget*>("exactToggle"));
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(window->stage().exact());
    EXPECT_EQ(chrome->content(), speaker.data());
    EXPECT_FALSE(chrome->switching());
    ASSERT_NE(speaker->findChild<QWidget*>("coordinateCells"), nullptr);
    EXPECT_EQ(speaker->findChild<QWidget*>("exactToggle"), toggle);
    frames(0.1);
    EXPECT_GT(toggle->onAmount(), 0.0);
    EXPECT_LT(toggle->onAmount(), 1.0);
    frames(0.2);
    EXPECT_EQ(toggle->onAmount(), 1.0);
    cameraMoves();
    EXPECT_EQ(chrome->content(), speaker.data());
    EXPECT_FALSE(chrome->switching());
    window->stage().setExact(false);
}

// Dragging the background tilts the view under the pointer at once; letting go springs it to the
// plan or the dome.
TEST_F(RoomMotion, TiltFollowsThePointerWhileDragged) {
    makeRoom();
    open();
    StageScene* scene = window->scene();
    const QPointF from(30.5, scene->height() - 40.5);
    ASSERT_EQ(scene->hitTest(from).kind, StageHandle::Kind::canvas);
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, scene->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(scene, &event);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 6; ++i)
        mouse(QEvent::MouseMove, from - QPointF(0, 10.0 * i), Qt::LeftButton);
    ASSERT_NEAR(window->stage().tilt(), 60.0 / 220, 1e-9);
    // No frame has passed: the drawn tilt is where the pointer put it.
    EXPECT_NEAR(scene->camera().tilt, window->stage().tilt(), 1e-9);
    mouse(QEvent::MouseButtonRelease, from - QPointF(0, 60), Qt::NoButton);
    EXPECT_EQ(window->stage().tilt(), 0.0);
    EXPECT_GT(scene->camera().tilt, 0.1);  // springing back
    frames(2);
    EXPECT_NEAR(scene->camera().tilt, 0.0, 1e-3);
}

TEST_F(RoomMotion, StatusLineCrossFadesToTheNewLineOnly) {
    makeRoom();
    open();
    StageSubtitle* status = window->bar()->subtitle();
    const QString summary = status->line().text;
    ASSERT_EQ(status->shownTexts().size(), 1u);
    window->select(0);
    QApplication::processEvents();
    const QString readout = status->line().text;
    ASSERT_NE(readout, summary);
    frames(0.1);
    const auto midway = status->shownTexts();
    ASSERT_EQ(midway.size(), 2u);
    EXPECT_EQ(midway[0].first, summary);
    EXPECT_EQ(midway[1].first, readout);
    EXPECT_GT(midway[0].second, 0.0);
    EXPECT_GT(midway[1].second, midway[0].second);  // an ease-out: past half way already
    frames(StageSubtitle::fadeSeconds);
    const auto after = status->shownTexts();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], std::make_pair(readout, 1.0));
    // Its picture is the new line's alone, as a status line showing it from the start draws it.
    StageSubtitle fresh(window->bar());
    fresh.setGeometry(status->geometry());
    fresh.setInputs(window->content().stage,
                    QCoreApplication::translate("RoomWindow", "Living room"));
    fresh.hide();
    EXPECT_EQ(status->grab().toImage(), fresh.grab().toImage());

    // The same subject in new words (the chosen speaker moved) changes in place.
    const Point3 at = *model->rows()[0].place.at;
    window->actions()->move(0, {at.x + 0.5, at.y, at.z});
    settle();
    QApplication::processEvents();
    ASSERT_NE(status->line().text, readout);
    EXPECT_EQ(status->shownTexts().size(), 1u);
}

TEST_F(RoomWorld, BarControls) {
    makeRoom();
    open();
    RoomBar* bar = window->bar();
    StageModel& stage = window->stage();
    // Fit always sets the zoom back to 1.
    stage.setZoom(2.5);
    QTest::mouseClick(bar->fitButton(), Qt::LeftButton);
    EXPECT_EQ(stage.zoom(), 1.0);
    QTest::mouseClick(bar->fitButton(), Qt::LeftButton);
    EXPECT_EQ(stage.zoom(), 1.0);
    // Plan in force: pressing it does nothing; Dome tips the stage.
    EXPECT_TRUE(bar->planButton()->isChecked());
    QTest::mouseClick(bar->planButton(), Qt::LeftButton);
    EXPECT_FALSE(stage.isDome());
    QTest::mouseClick(bar->domeButton(), Qt::LeftButton);
    EXPECT_TRUE(stage.isDome());
    EXPECT_TRUE(bar->domeButton()->isChecked());
    EXPECT_FALSE(bar->planButton()->isChecked());
    // Measuring is the phone's: always disabled here.
    EXPECT_FALSE(bar->measureButton()->isEnabled());
    QTest::mouseClick(bar->measureButton(), Qt::LeftButton);
    // The room switch, read out and flipped.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(bar->roomSwitch());
    EXPECT_EQ(element->text(QAccessible::Name), "Use the room");
    EXPECT_EQ(element->text(QAccessible::Description), "On");
    EXPECT_EQ(bar->roomSwitch()->toolTip(), "Pan the music by where each speaker stands: on");
    QTest::mouseClick(bar->roomSwitch(), Qt::LeftButton);
    EXPECT_FALSE(model->room().enabled);
    EXPECT_EQ(element->text(QAccessible::Description), "Off");
    // The desktop keeps its own title bar: the bar needs no room for window buttons.
    EXPECT_EQ(bar->title()->mapTo(window.get(), QPoint(0, 0)).x(), RoomBar::leading);
}

TEST_F(RoomWorld, NarrowWindowTakesWidthFromTheStatusLineFirst) {
    makeRoom();
    open();
    window->resize(RoomWindow::leastSize);
    QApplication::processEvents();
    RoomBar* bar = window->bar();
    EXPECT_EQ(bar->title()->width(), bar->title()->sizeHint().width());
    for (QAbstractButton* b : {bar->fitButton(), bar->measureButton()})
        EXPECT_GE(b->width(), b->sizeHint().width());
    EXPECT_GE(bar->roomSwitch()->width(), bar->roomSwitch()->sizeHint().width());
    EXPECT_EQ(window->minimumSize(), RoomWindow::leastSize);
    EXPECT_EQ(RoomWindow::defaultSize, QSize(1060, 640));
}

// The window's stage takes drags: a speaker pulled sideways on it lands at a new place in the
// model, and pressing it selected it for the card.
TEST_F(RoomWorld, ASpeakerDraggedOnTheStageMovesInTheModel) {
    makeRoom();
    open();
    ASSERT_NE(window->stageView(), nullptr);
    StageScene* scene = window->scene();
    std::optional<StageHandle> speaker;
    for (const StageHandle& h : scene->handles())
        if (h.kind == StageHandle::Kind::speaker && h.id == 1) speaker = h;
    ASSERT_TRUE(speaker);
    ASSERT_TRUE(model->rows()[1].place.at);
    const Point3 before = *model->rows()[1].place.at;
    const QPoint from = speaker->at.toPoint();
    QTest::mousePress(scene, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 8; ++step) QTest::mouseMove(scene, from + QPoint(10 * step, 0));
    QTest::mouseRelease(scene, Qt::LeftButton, {}, from + QPoint(80, 0));
    settle();
    ASSERT_TRUE(model->rows()[1].place.at);
    const Point3 after = *model->rows()[1].place.at;
    EXPECT_GT(std::hypot(after.x - before.x, after.y - before.y), 0.5);
}

// While a selected speaker is dragged, the card and the sidebar follow it where they stand (no
// new widgets on every step) and still show its new place, share and distance; a change of the
// card's kind, or of the sidebar's list, makes them anew.
TEST_F(RoomWorld, TheCardAndSidebarFollowADraggedSpeakerInPlace) {
    makeRoom();
    open();
    window->select(1);
    auto* card = dynamic_cast<SpeakerCardContent*>(window->card()->card());
    ASSERT_NE(card, nullptr);
    const QList<RoomEntry*> entries = window->sidebar()->entries();
    const Seat seat = model->room().seat;
    const Point3 far{seat.x - 4.8, seat.y - 1.4, seat.z};
    window->actions()->move(1, far);
    settle();
    ASSERT_EQ(window->card()->card(), card) << "the card was made again";
    EXPECT_EQ(window->sidebar()->entries(), entries) << "the sidebar was made again";

    // What a card made afresh for the same place shows.
    const StageCardInputs& in = window->content().stage;
    const StageSpeaker& moved = in.speakers[1];
    ASSERT_TRUE(moved.place.at);
    const Mix2 mix = StageMix::mixes(in.speakers, in.room).at(1);
    const Share share(mix, moved.place.stereo);
    auto* tiles = dynamic_cast<PlaceTiles*>(card->findChild<QWidget*>("placeTiles"));
    auto* bar = dynamic_cast<ShareBar*>(card->findChild<QWidget*>("shareBar"));
    auto* head = dynamic_cast<CardHead*>(card->findChild<QWidget*>("cardHead"));
    ASSERT_TRUE(tiles && bar && head);
    EXPECT_EQ(tiles->at(), *moved.place.at);
    EXPECT_EQ(bar->split(), PlaceRules::split(share));
    EXPECT_EQ(head->meta(),
              SpeakerCardContent::meta(share, false, SoundStage::flightMs(*moved.place.at, seat),
                                       QString::fromStdString(moved.transport)));
    EXPECT_EQ(entries[1]->meta(), QStringLiteral("5 m away"));

    // Stereo changes what the card shows under its head: that part is made again where it
    // stands, the card stays; the other speakers' rows stay too.
    QWidget* body = card->findChild<QWidget*>("speakerBody");
    window->actions()->setStereo(1, !moved.place.stereo);
    settle();
    EXPECT_EQ(window->card()->card(), card);
    EXPECT_NE(card->findChild<QWidget*>("speakerBody"), body);
    EXPECT_EQ(card->findChild<QWidget*>("cardHead"), head);
    window->actions()->setZone(2, std::string("Kitchen"));
    settle();
    EXPECT_NE(window->sidebar()->entries(), entries) << "the list changed, the rows did not";
}

TEST_F(RoomWorld, RoomOffDimsTheStageAndOffersToSwitchOn) {
    makeRoom({"builtin", "usb"}, false);
    open();
    auto* dim = dynamic_cast<QGraphicsOpacityEffect*>(window->stageView()->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_NEAR(dim->opacity(), 0.28, 1e-9);
    EXPECT_TRUE(window->stageView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(window->offCard()->isVisible());
    EXPECT_FALSE(window->keysLabel()->isVisible());
    EXPECT_TRUE(window->card()->isVisible());
    EXPECT_FALSE(button("flyButton")->isEnabled());
    window->select(seatSelection);
    const Seat seat = model->room().seat;
    QTest::keyClick(window.get(), Qt::Key_Up);
    EXPECT_EQ(model->room().seat.y, seat.y);

    QTest::mouseClick(window->offCard()->findChild<QAbstractButton*>("offUseTheRoom"),
                      Qt::LeftButton);
    EXPECT_TRUE(model->room().enabled);
    EXPECT_FALSE(window->stageView()->graphicsEffect());
    EXPECT_FALSE(window->offCard()->isVisible());
    EXPECT_TRUE(window->keysLabel()->isVisible());
    // The switch card turns it either way.
    window->select(std::nullopt);
    ASSERT_TRUE(window->switchCard()->isVisible());
    QTest::mouseClick(window->switchCard(), Qt::LeftButton);
    EXPECT_FALSE(model->room().enabled);
    QTest::mouseClick(window->switchCard(), Qt::LeftButton);
    EXPECT_TRUE(model->room().enabled);
}

TEST_F(RoomWorld, SwitchCardOnlyWithNothingSelectedAndNothingFlying) {
    makeRoom();
    open();
    EXPECT_TRUE(window->switchCard()->isVisible());
    window->select(0);
    EXPECT_FALSE(window->switchCard()->isVisible());
    window->select(std::nullopt);
    EXPECT_TRUE(window->switchCard()->isVisible());
    button("flyButton")->click();
    EXPECT_FALSE(window->switchCard()->isVisible());
}

TEST(RoomKeys, NudgeSteps) {
    RoomState room = RoomState::initial();
    room.enabled = true;
    room.seat = {2, 3, 1.2, 0};
    StageSpeaker placed;
    placed.id = 4;
    placed.place.at = Point3{1, 1, 0.08};
    StageSpeaker unplaced;
    unplaced.id = 5;
    StageSpeaker away = placed;
    away.id = 6;
    away.place.zone = "Kitchen";
    const std::vector<StageSpeaker> speakers{placed, unplaced, away};
    struct Row {
        int key;
        bool height;
        std::optional<int> selection;
        bool used;
        QString call;
    };
    const Row rows[] = {
        {Qt::Key_Up, false, seatSelection, true, "seat 2.00 2.90 1.20"},
        {Qt::Key_Right, false, seatSelection, true, "seat 2.10 3.00 1.20"},
        {Qt::Key_Up, true, seatSelection, true, "seat 2.00 3.00 1.30"},
        {Qt::Key_Left, true, seatSelection, false, ""},
        {Qt::Key_Right, true, 4, false, ""},
        {Qt::Key_Down, true, 4, true, "move 4 1.00 1.00 0.05"},
        {Qt::Key_Down, false, 4, true, "move 4 1.00 1.10 0.08"},
        {Qt::Key_Up, false, 5, false, ""},
        {Qt::Key_Up, false, 6, false, ""},
        {Qt::Key_Up, false, 9, false, ""},
        {Qt::Key_Up, false, std::nullopt, false, ""},
        {Qt::Key_Space, false, 4, false, ""},
    };
    for (const Row& r : rows) {
        RecordingActions host;
        EXPECT_EQ(RoomWindow::nudge(r.key, r.height, room, speakers, r.selection, host), r.used)
            << r.key << " " << r.selection.value_or(-99);
        EXPECT_EQ(host.calls.empty() ? QString() : host.calls[0], r.call);
    }
    // Facing right, "up" goes towards +x; the ears keep within 0.3 … 2.2 m on any press.
    RecordingActions host;
    room.seat = {2, 3, 2.5, pi / 2};
    EXPECT_TRUE(RoomWindow::nudge(Qt::Key_Up, false, room, speakers, seatSelection, host));
    EXPECT_EQ(host.calls.back(), "seat 2.10 3.00 2.20");
    room.seat.z = 0.35;
    EXPECT_TRUE(RoomWindow::nudge(Qt::Key_Down, true, room, speakers, seatSelection, host));
    EXPECT_EQ(host.calls.back(), "seat 2.00 3.00 0.30");
    room.seat.z = 2.2;
    EXPECT_TRUE(RoomWindow::nudge(Qt::Key_Up, true, room, speakers, seatSelection, host));
    EXPECT_EQ(host.calls.back(), "seat 2.00 3.00 2.20");
    // The room off: no key is used.
    room.enabled = false;
    EXPECT_FALSE(RoomWindow::nudge(Qt::Key_Up, false, room, speakers, seatSelection, host));
}

TEST_F(RoomWorld, ArrowKeysMoveTheSelectionFromTheOpenWindow) {
    makeRoom();
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window.get());
    window->select(seatSelection);
    const Seat before = model->room().seat;
    QTest::keyClick(window.get(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_NEAR(model->room().seat.z, std::round((before.z + 0.1) * 100) / 100, 1e-9);
    window->select(0);
    const Point3 at = *model->rows()[0].place.at;
    QTest::keyClick(window->scene(), Qt::Key_Left);
    EXPECT_NEAR(model->rows()[0].place.at->x, std::round((at.x - 0.1) * 100) / 100, 1e-9);
}

// Clicking a button of the bar or of a card leaves the arrow keys with the stage.
TEST_F(RoomWorld, ArrowKeysStayWithTheStageAfterButtonClicks) {
    makeRoom();
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->select(0);
    double x = model->rows()[0].place.at->x;
    QWidget* exact = window->card()->findChild<QWidget*>("exactToggle");
    ASSERT_NE(exact, nullptr);
    for (QWidget* clicked : {static_cast<QWidget*>(window->bar()->fitButton()),
                             static_cast<QWidget*>(window->bar()->domeButton()),
                             static_cast<QWidget*>(window->bar()->planButton()), exact}) {
        SCOPED_TRACE(clicked->objectName().toStdString());
        QTest::mouseClick(clicked, Qt::LeftButton);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(focus));
        QTest::keyClick(focus, Qt::Key_Right);
        EXPECT_NEAR(model->rows()[0].place.at->x, std::round((x + 0.1) * 100) / 100, 1e-9);
        x = model->rows()[0].place.at->x;
    }
}

TEST_F(RoomWorld, KeyHelpTakesTheLongestLineThatFits) {
    const QString wide = RoomWindow::keyHelp(2000);
    const QString narrow = RoomWindow::keyHelp(10);
    EXPECT_TRUE(wide.startsWith("DRAG UP TO TILT"));
    EXPECT_EQ(narrow, "SHIFT-DRAG FOR HEIGHT");
    EXPECT_TRUE(RoomWindow::keyHelp(500).startsWith("ARROWS NUDGE"));
}

TEST_F(RoomWorld, SelectionFollowsItsRowAndGoesWithIt) {
    makeRoom();
    open();
    window->select(2);
    const std::string name = model->rowName(2);
    model->moveRow(2, 0);
    ASSERT_TRUE(window->selection());
    EXPECT_EQ(model->rowName(*window->selection()), name);
    EXPECT_EQ(window->card()->identity(), QStringLiteral("s%1").arg(*window->selection()));
    model->removeRow(*window->selection());
    EXPECT_EQ(window->selection(), std::nullopt);
    EXPECT_EQ(window->card()->kind(), StageCard::Kind::stage);

    // A removed row before the selected one shifts its slot down.
    window->select(1);
    const std::string second = model->rowName(1);
    model->removeRow(0);
    ASSERT_EQ(window->selection(), 0);
    EXPECT_EQ(model->rowName(0), second);

    // The seat stays selected whatever happens to the rows.
    window->select(seatSelection);
    model->removeRow(0);
    EXPECT_EQ(window->selection(), seatSelection);
}

TEST_F(RoomWorld, ClosingMidFlightEndsTheFlight) {
    makeRoom();
    open();
    button("flyButton")->click();
    ASSERT_TRUE(window->stage().flying());
    ASSERT_TRUE(model->room().flying);
    EXPECT_GT(testGain(0) + testGain(1) + testGain(2), 0.0f);
    window->close();
    EXPECT_FALSE(window->stage().flying());
    EXPECT_FALSE(model->room().flying);
    EXPECT_FALSE(model->isFlyStarted());
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(testGain(slot), 0.0f) << slot;
}

TEST_F(RoomWorld, MinimisingKeepsTheFlightAndHidingEndsIt) {
    makeRoom();
    open();
    button("flyButton")->click();
    ASSERT_TRUE(window->stage().flying());
    window->setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(window->stage().flying());
    EXPECT_TRUE(model->room().flying);
    window->setWindowState(Qt::WindowNoState);
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(window->stage().flying());
    window->hide();
    EXPECT_FALSE(window->stage().flying());
    EXPECT_FALSE(model->room().flying);
}

TEST_F(RoomWorld, FlightEndedElsewhereOrByTheRoomGoingOff) {
    makeRoom();
    open();
    button("flyButton")->click();
    ASSERT_TRUE(window->stage().flying());
    model->stopFly();  // the phone, or the safety stop
    EXPECT_FALSE(window->stage().flying());
    EXPECT_EQ(window->card()->kind(), StageCard::Kind::stage);

    button("flyButton")->click();
    ASSERT_TRUE(window->stage().flying());
    loop.advance(AppModel::flySafetySec + 1);
    settle();
    EXPECT_FALSE(window->stage().flying());

    button("flyButton")->click();
    ASSERT_TRUE(window->stage().flying());
    model->setRoomEnabled(false);
    EXPECT_FALSE(window->stage().flying());
    EXPECT_FALSE(model->room().flying);
    EXPECT_EQ(testGain(0), 0.0f);
}

TEST_F(RoomWorld, ScreenshotsOfEachState) {
    makeRoom();
    open();
    QImage shot = shoot("room_on");
    // The sidebar's fill, the inspector's fill, the bar's gradient at its top.
    const QPoint sidebar =
        at(window->sidebar(), QPoint(100, window->sidebar()->height() - 20), window.get());
    expectNear(shot.pixelColor(sidebar), QColor(18, 19, 23));
    QWidget* inspector = window->findChild<QWidget*>("roomInspector");
    expectNear(shot.pixelColor(at(inspector, QPoint(200, inspector->height() - 5), window.get())),
               QColor(18, 19, 23));
    expectNear(shot.pixelColor(QPoint(window->width() / 2, 1)), QColor(36, 37, 42), 6);

    // A speaker selected: its entry lit with the accent.
    window->select(1);
    shot = shoot("room_speaker");
    RoomEntry* lit = window->sidebar()->entries()[1];
    const StageRgb a = StageStyle::mac().accent;
    expectNear(shot.pixelColor(at(lit, QPoint(lit->width() - 6, 4), window.get())),
               QColor(std::lround(a.r * 0.14 + 18 * 0.86), std::lround(a.g * 0.14 + 19 * 0.86),
                      std::lround(a.b * 0.14 + 23 * 0.86)));
    window->stage().setExact(true);
    shoot("room_speaker_exact");
    window->stage().setExact(false);

    model->setZone(1, std::string("Kitchen"));
    shoot("room_speaker_away");
    window->select(seatSelection);
    shoot("room_seat");
    window->select(std::nullopt);
    button("flyButton")->click();
    shoot("room_flying");
    window->stage().stopFly(*window->actions());

    model->setRoomEnabled(false);
    shot = shoot("room_off");
    // The off card's fill, at its centre line below its texts.
    QWidget* off = window->offCard();
    const int m = RoomWindow::offCardShadow;
    const QPoint inCard = at(off, QPoint(m + 14, off->height() / 2), window.get());
    expectNear(shot.pixelColor(inCard), QColor(22, 23, 27), 6);
    // Its shadow: dark under the card's lower edge, nothing at its corners' far side.
    QImage alone(off->size(), QImage::Format_ARGB32);
    alone.fill(Qt::transparent);
    off->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
    const int bottom = off->height() - m;
    EXPECT_GT(qAlpha(alone.pixel(off->width() / 2, bottom + 10)), 60);
    EXPECT_GT(qAlpha(alone.pixel(off->width() / 2, bottom + 10)),
              qAlpha(alone.pixel(off->width() / 2, m - 10)));
    EXPECT_LT(qAlpha(alone.pixel(2, 2)), 8);
}

TEST_F(RoomWorld, HebrewMirrorsTheWindowButNotTheStage) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral("ondrel_he"),
                                QStringLiteral(ONDREL_BINARY_DIR "/share/ondrel/translations")));
    QCoreApplication::installTranslator(&translator);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    makeRoom();
    open();
    // The sidebar at the reading start (the right), the inspector at the left.
    EXPECT_GT(window->sidebar()->mapTo(window.get(), QPoint(0, 0)).x(), window->width() / 2);
    QWidget* inspector = window->findChild<QWidget*>("roomInspector");
    EXPECT_LT(inspector->mapTo(window.get(), QPoint(0, 0)).x(), window->width() / 2);
    EXPECT_NE(entry(QCoreApplication::translate("RoomWindow", "Your seat")), nullptr);
    EXPECT_NE(QCoreApplication::translate("RoomWindow", "Your seat"), "Your seat");
    QImage shot = shoot("room_hebrew");
    expectNear(shot.pixelColor(at(window->sidebar(), QPoint(100, window->sidebar()->height() - 20),
                                  window.get())),
               QColor(18, 19, 23));
    window->select(seatSelection);
    shoot("room_hebrew_seat");
    // The seat's steps stay left to right.
    EXPECT_EQ(window->card()->findChild<QWidget*>("seatCells")->layoutDirection(), Qt::LeftToRight);
    window.reset();
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace ondrel::testkit
