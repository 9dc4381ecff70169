#include "stagekit/paint/stage_painter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "remotekit/stage/room_layout.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/paint/stage_floor.h"
#include "stagekit/paint/stage_frame.h"
#include "stagekit/stage/stage_rings.h"

namespace ondrel {
namespace {

// The default room on a 480 × 588 stage that keeps 34 points clear at the top, 30 at the bottom.
StagePainter defaultRoom(double tilt = 0) {
    StagePainter p;
    p.layout = {480, 588, 34, 30};
    p.room = RoomState::initial();
    p.room.enabled = true;
    p.seat = p.room.seat;
    p.widthDeg = p.room.stageWidthDeg;
    p.box = {0, p.room.width, 0, p.room.depth, p.room.height};
    p.roomName = "Living room";
    const double scale = StageGeometry::fittedScale(p.layout, 0, 1);
    p.camera = StageCamera::make(p.layout, scale, tilt, tilt > 0.5 ? -0.3 : 0, p.seat.face);
    return p;
}

StageSpeaker speaker(int id, const char* name, const char* kind, int hue, Point3 at) {
    StageSpeaker s;
    s.id = id;
    s.name = s.shortName = name;
    s.kind = kind;
    s.hue = hue;
    s.place.at = at;
    return s;
}

void withSpeakers(StagePainter& p) {
    const Seat& seat = p.seat;
    const std::vector<StageSpeaker> list{
        speaker(0, "Left", "speaker", 0, StageGeometry::fromBearing(-0.5, 2, 0, seat)),
        speaker(1, "Right", "homepod", 4, StageGeometry::fromBearing(0.5, 2, 0.4, seat)),
        speaker(2, "TV", "tv", 2, StageGeometry::fromBearing(0, 1.6, -0.3, seat)),
        speaker(3, "Back", "usb", 5, StageGeometry::fromBearing(2.6, 1.8, 0, seat))};
    for (const StageSpeaker& s : list) p.speakers.push_back({s, *s.place.at});
    p.shares = StageMix::shares(list, p.room);
}

QImage paint(const StagePainter& painter, const QString& name) {
    QImage image(static_cast<int>(painter.layout.width), static_cast<int>(painter.layout.height),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.draw(p, QSizeF(painter.layout.width, painter.layout.height));
    p.end();
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/stage");
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
    return image;
}

QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

int brightness(const QColor& c) {
    return c.red() + c.green() + c.blue();
}

// The brightest pixel in a box around a point.
int brightestNear(const QImage& image, QPointF c, int r) {
    int best = 0;
    for (int y = int(c.y()) - r; y <= int(c.y()) + r; ++y)
        for (int x = int(c.x()) - r; x <= int(c.x()) + r; ++x)
            if (image.rect().contains(x, y))
                best = std::max(best, brightness(image.pixelColor(x, y)));
    return best;
}

TEST(StagePainter, DefaultRoomLandsWhereTheGeometrySays) {
    const StagePainter painter = defaultRoom();
    EXPECT_NEAR(painter.camera.scale, 56.62, 0.005);
    const QImage image = paint(painter, "plan");
    // The listener's head sits on the seat's point.
    EXPECT_GT(brightness(at(image, 240, 296)), 700);
    // The floor's outline: corners from the mapping, brighter on the line than just outside it.
    const double s = painter.camera.scale;
    const double x0 = 240 - 2.6 * s, x1 = 240 + 2.6 * s, y0 = 296 - 3.0 * s, y1 = 296 + 1.4 * s;
    EXPECT_NEAR(x0, 92.8, 0.05);
    EXPECT_NEAR(x1, 387.2, 0.05);
    EXPECT_NEAR(y0, 126.2, 0.1);
    EXPECT_NEAR(y1, 375.3, 0.05);
    for (QPointF edge : {QPointF(x0, 300), QPointF(x1, 300), QPointF(160, y1)})
        EXPECT_GT(brightness(at(image, edge.x(), edge.y())),
                  brightness(at(image, edge.x() + 5, edge.y() + 5)) + 15);
    // The width handles carry the channel colours.
    const double hx = 2.4 * std::sin(M_PI / 6) * s, hy = 296 - 2.4 * std::cos(M_PI / 6) * s;
    EXPECT_NEAR(240 - hx, 172.1, 0.05);
    EXPECT_NEAR(hy, 178.3, 0.05);
    const QColor left = at(image, 240 - hx, hy), right = at(image, 240 + hx, hy);
    EXPECT_GT(left.red(), left.blue() + 60);
    EXPECT_GT(right.blue(), right.red() + 60);
    // The 180 label would fall below the floor line: nothing bright is drawn there.
    const double below = 296 + painter.layout.labels();
    EXPECT_GT(below, painter.floorLine());
    EXPECT_LT(brightestNear(image, QPointF(240, below), 6), 120);
    // The 90 label stands on the dial's right.
    EXPECT_GT(brightestNear(image, QPointF(240 + painter.layout.labels(), 296), 6), 200);
}

TEST(StagePainter, DomeSinksTheSeatAndDrawsTheGrid) {
    const StagePainter dome = defaultRoom(1);
    EXPECT_NEAR(dome.camera.centre.y, 345.2, 0.05);
    const QImage image = paint(dome, "dome");
    EXPECT_GT(brightness(at(image, 240, 345.2)), 700);
    // The dome's outline runs through the top of the stage radius.
    const double R = dome.layout.radius();
    EXPECT_GT(brightestNear(image, QPointF(240, 345.2 - R), 2),
              brightness(at(image, 240, 345.2 - R - 8)));
}

TEST(StagePainter, TiltSwitchesTheDomeLayersOn) {
    // Sampled on a corner edge of the room, halfway up: drawn only above 0.02.
    for (double tilt : {0.02, 0.03, 0.6, 0.8}) {
        const StagePainter p = defaultRoom(tilt);
        const QImage image = paint(p, QString("tilt-%1").arg(tilt));
        const StageProjection foot = StageGeometry::project({0, 0, 0}, p.seat, p.camera);
        EXPECT_NEAR(at(image, foot.at.x, foot.at.y).alpha(), 255, 0);
    }
    // The dial's elevation labels come in only above 0.6.
    const auto label = [](double tilt) {
        const StagePainter p = defaultRoom(tilt);
        const QImage image = paint(p, QString("elevation-%1").arg(tilt));
        const double d = p.layout.radius() / p.camera.scale, e = M_PI / 6;
        const StageProjection pr = StageGeometry::projectBearing(-M_PI / 2, d * std::cos(e),
                                                                 d * std::sin(e), p.seat, p.camera);
        return brightestNear(image, QPointF(pr.at.x - 14, pr.at.y), 5);
    };
    EXPECT_GT(label(1), label(0.6) + 60);
}

TEST(StagePainter, SpeakersSelectionAndFlight) {
    StagePainter p = defaultRoom();
    withSpeakers(p);
    p.speakers[0].speaker.place.measuredDistance = 2.2;
    p.selection = 1;
    const QImage selected = paint(p, "selection");
    // Each speaker's disc is centred on its projected point and tinted with its hue.
    for (const auto& placed : p.speakers) {
        const StageProjection pr = StageGeometry::project(placed.at, p.seat, p.camera);
        const QColor c = at(selected, pr.at.x + 8, pr.at.y);
        const StageRgb hue = p.style.hue(placed.speaker.hue);
        const int strongest = hue.r >= hue.g && hue.r >= hue.b ? 0 : hue.g >= hue.b ? 1 : 2;
        const int channels[] = {c.red(), c.green(), c.blue()};
        EXPECT_EQ(*std::max_element(channels, channels + 3), channels[strongest])
            << placed.speaker.name;
        EXPECT_GT(channels[strongest], 30) << placed.speaker.name;
    }
    // The measured ring of the unselected speaker 0 fades from its bearing: bright at it.
    const StageProjection ringAt = StageGeometry::projectBearing(-0.5, 2.2, 0, p.seat, p.camera);
    EXPECT_GT(brightestNear(selected, QPointF(ringAt.at.x, ringAt.at.y), 1), 150);

    p.selection = -1;
    const QImage seat = paint(p, "seat");
    EXPECT_GT(at(seat, 240, 296 - 17).green(), 150);  // the accent ring around the listener

    p.selection.reset();
    p.flying = true;
    p.puck = {0.8, 1.5};
    for (int i = 0; i < 10; ++i)
        p.trail.push_back(StageGeometry::fromBearing(0.4 + 0.04 * i, 1.5, 0, p.seat));
    p.flyGains =
        StageMix::flyGains({p.speakers[0].speaker, p.speakers[1].speaker}, p.room, 0.8, 1.5);
    const QImage flight = paint(p, "flying");
    const StageProjection puck = StageGeometry::projectBearing(0.8, 1.5, 0, p.seat, p.camera);
    EXPECT_GT(brightness(at(flight, puck.at.x, puck.at.y)), 740);  // the white core

    p.flying = false;
    p.grew = true;
    const QImage grew = paint(p, "growth-flash");
    const QColor edge = at(grew, 92.8, 300);
    EXPECT_GT(edge.green(), edge.red() + 30);  // the floor outline in the accent
}

TEST(StagePainter, RingTableAndFarSpeakers) {
    struct Row {
        double ppm;
        StageRingTable table;
    } rows[] = {{8.99, {5, 5, false}}, {9, {2, 5, false}},  {15, {2, 2, false}},
                {22, {1, 2, false}},   {30, {1, 1, false}}, {69.99, {1, 1, false}},
                {70, {1, 1, true}}};
    for (const Row& r : rows) EXPECT_EQ(StageRingTable::forScale(r.ppm), r.table) << r.ppm;

    // A speaker so far that the ring radius overflows, or a scale that is not usable: the frame
    // still ends, with no rings.
    for (double scale : {1e-306, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()}) {
        StagePainter p = defaultRoom();
        p.camera.scale = scale;
        QImage image(480, 588, QImage::Format_ARGB32_Premultiplied);
        QPainter q(&image);
        EXPECT_TRUE(p.rings(q).empty()) << scale;
        p.draw(q, QSizeF(480, 588));
    }
}

TEST(StagePainter, ItemsDrawFarthestFirstAndLabelsKeepOffTheEdges) {
    StagePainter p = defaultRoom();
    withSpeakers(p);
    const auto items = p.placeItems(QSizeF(480, 588));
    ASSERT_EQ(items.size(), 4u);
    // In the plan the lowest speaker is drawn first and the highest last.
    EXPECT_EQ(items.front().speaker.id, 2);
    EXPECT_EQ(items.back().speaker.id, 1);
    for (const auto& item : items) {
        ASSERT_TRUE(item.label.has_value());
        EXPECT_GE(item.label->mid - item.label->width / 2, 6 - 1e-9);
        EXPECT_LE(item.label->mid + item.label->width / 2, 474 + 1e-9);
    }
    // A narrow canvas pulls a leading label back from the right edge.
    const auto narrow = p.placeItems(QSizeF(60, 588));
    for (const auto& item : narrow)
        if (item.label && item.label->anchor == 0) {
            EXPECT_LE(item.label->x, 60 - 6 - item.label->width + 1e-9);
        }
    // In the dome, and for the selected speaker, no label.
    p.selection = 0;
    for (const auto& item : p.placeItems(QSizeF(480, 588)))
        EXPECT_EQ(item.label.has_value(), item.speaker.id != 0);
    p.camera.tilt = 0.5;
    for (const auto& item : p.placeItems(QSizeF(480, 588))) EXPECT_FALSE(item.label.has_value());
}

TEST(StagePainter, MeasuredRingsAndTheStageLieOverTheFloorsWords) {
    StagePainter p = defaultRoom();
    const std::vector<StagePainter::RingLabel> labels = p.ringLabelPlaces();
    ASSERT_FALSE(labels.empty());
    const QImage bare = paint(p, "words-bare");
    // The brightest pixel of the first distance label's text.
    QPoint word;
    int best = 0;
    const QPointF from = labels.front().at + QPointF(5, -12);
    for (int y = int(from.y()); y < int(from.y()) + 12; ++y)
        for (int x = int(from.x()); x < int(from.x()) + 24; ++x)
            if (brightness(bare.pixelColor(x, y)) > best) {
                best = brightness(bare.pixelColor(x, y));
                word = QPoint(x, y);
            }
    ASSERT_GT(best, 200) << "no label text found";

    // A speaker further out on the bearing of that pixel, measured at its distance: its ring
    // runs through the word at its brightest.
    const double s = p.camera.scale;
    const double dx = (word.x() + 0.5 - p.camera.centre.x) / s;
    const double behind = -(word.y() + 0.5 - p.camera.centre.y) / s;
    const double bearing = std::atan2(dx, behind) + p.camera.face - p.seat.face;
    StageSpeaker measured =
        speaker(0, "Back", "speaker", 0, StageGeometry::fromBearing(bearing, 2.6, 0, p.seat));
    measured.place.measuredDistance = std::hypot(dx, behind);
    p.speakers.push_back({measured, *measured.place.at});
    const QImage marked = paint(p, "words-under-ring");
    const QColor under = marked.pixelColor(word);
    const StageRgb hue = p.style.hue(0);
    // The ring's hue shows on the word: its own strongest channel leads the others by more
    // than it does with the grey word laid over the ring (about 45 then, 75 here).
    const int channels[] = {under.red(), under.green(), under.blue()};
    const int strongest = hue.r >= hue.g && hue.r >= hue.b ? 0 : hue.g >= hue.b ? 1 : 2;
    for (int c = 0; c < 3; ++c) {
        if (c == strongest) continue;
        EXPECT_GT(channels[strongest], channels[c] + 60) << under.name().toStdString();
    }
}

// The floor kept between frames is the floor laid afresh: each change of what it shows reaches
// the picture it lies in, and none is left behind.
TEST(StageFloor, AFloorKeptAcrossFramesMatchesOneLaidAfresh) {
    const auto lay = [](StageFloor& floor, const StagePainter& frame) {
        QImage target(480, 588, QImage::Format_RGB32);
        QPainter p(&target);
        floor.lay(p, frame, QSizeF(480, 588), 1.0);
        return floor.picture().copy();
    };
    struct Change {
        const char* what;
        std::function<void(StagePainter&)> apply;
    };
    const std::vector<Change> changes = {
        {"ring lit", [](StagePainter& p) { p.snap.ring = 2; }},
        {"stage width", [](StagePainter& p) { p.widthDeg += 12; }},
        {"width drag",
         [](StagePainter& p) { p.drag = StageModel::Drag{StageModel::Drag::Kind::width}; }},
        {"measured speaker moved",
         [](StagePainter& p) {
             p.speakers[0].at = StageGeometry::fromBearing(-0.9, 2, 0, p.seat);
         }},
        {"measured distance",
         [](StagePainter& p) { p.speakers[0].speaker.place.measuredDistance = 1.4; }},
        {"flying", [](StagePainter& p) { p.flying = true; }},
        {"dome", [](StagePainter& p) { p.camera.tilt = 0.8; }},
        {"focus", [](StagePainter& p) { p.room.focus = 0.9; }},
    };
    StagePainter before = defaultRoom();
    withSpeakers(before);
    before.speakers[0].speaker.place.measuredDistance = 2.2;
    StageFloor first;
    const QImage was = lay(first, before);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        StagePainter after = before;
        change.apply(after);
        StageFloor kept, fresh;
        lay(kept, before);
        const QImage keptImage = lay(kept, after);
        EXPECT_NE(keptImage, was) << "the change shows on the floor";
        EXPECT_EQ(keptImage, lay(fresh, after));
    }
}

// While the camera moves the floor is painted straight, from the backdrop, a glow kept while it
// stays and marks painted beside; once the camera stops it is made again from kept pictures. At
// each step the kept floor is the one laid afresh: nothing of an earlier view is left behind.
TEST(StageFloor, AFloorPaintedWhileTheCameraMovesMatchesOneLaidAfreshThenAndOnceItStops) {
    const auto lay = [](StageFloor& floor, const StagePainter& frame) {
        QImage target(480, 588, QImage::Format_RGB32);
        QPainter p(&target);
        floor.lay(p, frame, QSizeF(480, 588), 1.0);
        return floor.picture().copy();
    };
    struct Move {
        const char* what;
        std::function<void(StageCamera&)> apply;
    };
    const std::vector<Move> moves = {
        {"zoom", [](StageCamera& c) { c.scale *= 1.07; }},
        {"turn", [](StageCamera& c) { c.yaw += 0.2; }},
        {"tilt", [](StageCamera& c) { c.tilt = 0.55; }},
    };
    StagePainter still = defaultRoom(0.8);
    withSpeakers(still);
    still.speakers[0].speaker.place.measuredDistance = 2.2;
    still.selection = 1;
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        StageFloor kept;
        const QImage first = lay(kept, still);
        StagePainter moving = still;
        moving.cameraMoving = true;
        move.apply(moving.camera);
        StageFloor fresh;
        const QImage during = lay(kept, moving);
        EXPECT_NE(during, first) << "the move shows on the floor";
        EXPECT_EQ(during, lay(fresh, moving));
        // Stopped there; then a speaker dragged past a wall, a ring lit and the measured
        // speaker moved, each of which the kept pictures must show.
        StagePainter stopped = moving;
        stopped.cameraMoving = false;
        stopped.grew = true;
        stopped.snap.ring = 2;
        stopped.speakers[0].at = StageGeometry::fromBearing(-0.9, 2, 0, stopped.seat);
        StageFloor afresh;
        EXPECT_EQ(lay(kept, stopped), lay(afresh, stopped));
    }
}

// The frame as the stage paints it (on a thread of Qt's pool, over the floor kept as opaque
// and clear pictures, the backdrop copied) shows what the painter draws straight onto the stage,
// in a still frame and while the camera moves (every speaker drawn anew). Only where lines kept
// in a clear picture cross each other may the rounding differ, by a step or two.
TEST(StageFloor, TheFrameAsPaintedMatchesThePainterDrawingStraight) {
    StagePainter frame = defaultRoom(0.8);
    withSpeakers(frame);
    frame.speakers[0].speaker.place.measuredDistance = 2.2;
    frame.selection = 1;
    frame.roomName = "Living room";
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "camera moving" : "still");
        frame.cameraMoving = moving;
        const QSizeF size(480, 588);
        QImage straight(480, 588, QImage::Format_ARGB32_Premultiplied);
        straight.fill(Qt::transparent);
        {
            QPainter p(&straight);
            frame.draw(p, size);
        }
        QImage painted(480, 588, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        StageFloor floor;
        {
            QPainter p(&painted);
            EXPECT_TRUE(paintStageFrame(p, floor, frame, size, 1.0));
        }
        int most = 0;
        long differing = 0;
        for (int y = 0; y < 588; ++y)
            for (int x = 0; x < 480; ++x) {
                const QRgb a = straight.pixel(x, y), b = painted.pixel(x, y);
                const int d =
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                most = std::max(most, d);
                differing += d > 0;
            }
        EXPECT_LE(most, 2);
        EXPECT_LT(differing, 480 * 588 * 3 / 100) << "pixels off by rounding";
    }
}

TEST(StagePainter, CrowdedLabels) {
    StagePainter::Item near;
    near.screen = {100, 100};
    StagePainter::Item labelled;
    labelled.screen = {300, 300};
    labelled.label = StagePainter::Label{0, 200, 0, 40, 220};
    const std::vector<StagePainter::Item> items{near, labelled};
    EXPECT_TRUE(StagePainter::crowded({110, 110}, items));
    EXPECT_FALSE(StagePainter::crowded({100, 125}, items));
    EXPECT_TRUE(StagePainter::crowded({249, 190}, items));   // on the name's box
    EXPECT_FALSE(StagePainter::crowded({251, 190}, items));  // 30 + 1 from its middle
    EXPECT_FALSE(StagePainter::crowded({220, 209}, items));
}

}  // namespace
}  // namespace ondrel

namespace ondrel {
namespace {

TEST(StagePainter, HebrewRoomNameKeepsItsPlace) {
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    StagePainter p = defaultRoom();
    p.roomName = QString::fromUtf8("\u05E1\u05DC\u05D5\u05DF");  // "living room"
    const QImage image = paint(p, "hebrew");
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    // Anchored at its leading edge on the floor, 0.14 m in from the left wall.
    const StageProjection at = StageGeometry::project({0.14, p.box.y1 - 0.18, 0}, p.seat, p.camera);
    EXPECT_GT(brightestNear(image, QPointF(at.at.x + 8, at.at.y - 2.55), 5), 120);
}

}  // namespace
}  // namespace ondrel

namespace ondrel {
namespace {

// The room window's style sets captions in the monospaced face: a room name of narrow letters
// runs much farther along the floor than in the text face.
TEST(StagePainter, CaptionsTakeTheStylesMonospacedFace) {
    EXPECT_EQ(StageCanvas::monoFont(StageStyle::mac(), 8.5).families().value(0), Face::monoFamily);
    EXPECT_EQ(StageCanvas::textFont(StageStyle::mac(), 8.5).families().value(0),
              Face::systemFamily);
    EXPECT_EQ(StageCanvas::monoFont(StageStyle::ondrel(), 8.5).families().value(0),
              Face::systemFamily);
    // Whether the name reaches 60 to 85 points past its leading edge: that band of the floor
    // differs from the same floor without a name.
    const auto reaches = [](const StageStyle& style, const QString& shot) {
        StagePainter p = defaultRoom();
        p.style = style;
        p.roomName = QString();
        const QImage bare = paint(p, shot + "-bare");
        p.roomName = QStringLiteral("iiiiiiiiiiiiiiii");
        const QImage named = paint(p, shot);
        const StageProjection at =
            StageGeometry::project({0.14, p.box.y1 - 0.18, 0}, p.seat, p.camera);
        int most = 0;
        for (int x = int(at.at.x) + 60; x < int(at.at.x) + 85; ++x)
            for (int y = int(at.at.y) - 7; y <= int(at.at.y) + 2; ++y)
                most =
                    std::max(most, std::abs(qGreen(named.pixel(x, y)) - qGreen(bare.pixel(x, y))));
        return most > 20;
    };
    EXPECT_TRUE(reaches(StageStyle::mac(), "mono-caption"));
    EXPECT_FALSE(reaches(StageStyle::ondrel(), "text-caption"));
}

TEST(StagePainter, SnappedTickLightsOnTheDial) {
    // The 12-point tick in the accent, sampled 9 points inside the dial where a plain tick
    // (7 points at most) never reaches.
    const auto lit = [](std::optional<double> tick, double atDegrees) {
        StagePainter p = defaultRoom();
        p.snap.tick = tick;
        const QImage image = paint(p, QString("snap-%1").arg(tick ? *tick : 999));
        const double R = p.layout.radius(), a = atDegrees * M_PI / 180;
        const QColor c = at(image, 240 + (R - 9) * std::sin(a), 296 - (R - 9) * std::cos(a));
        return c.green() > 120 && c.green() > c.red() + 40;
    };
    EXPECT_TRUE(lit(-180, 180));
    EXPECT_TRUE(lit(180, 180));
    EXPECT_TRUE(lit(-15, -15));
    EXPECT_TRUE(lit(45.3, 45));
    EXPECT_FALSE(lit(47.6, 45));
    EXPECT_FALSE(lit(std::nullopt, 45));
}

}  // namespace
}  // namespace ondrel
