#pragma once
// One frame of the room stage, painted from a snapshot of everything the frame shows. The scene
// builds a fresh painter for every frame; painting only reads the record and keeps nothing
// between frames, so every animation comes from the fields changing from frame to frame.
// Layers, back to front: backdrop, seat glow, walls, distance rings, spokes, dome grid, ring
// labels, measured rings, stereo stage, the selected speaker's marks, the dial, the facing mark,
// the test sound's threads, the speakers, the listener and the test sound. Painted on the main
// thread, or on threads of Qt's pool while the main thread waits: the moving speakers' pictures
// beside the floor (they draw no text: laid-out texts are kept for one thread at a time).

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "remotekit/room/room_state.h"
#include "stagekit/model/stage_model.h"
#include "stagekit/stage/stage_geometry.h"
#include "stagekit/stage/stage_glyph.h"
#include "stagekit/stage/stage_mix.h"
#include "stagekit/stage/stage_speaker.h"
#include "stagekit/stage/stage_style.h"

namespace ondrel {

struct StageBox {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, h = 0;  // metres
};

class StagePainter {
  public:
    struct Placed {
        StageSpeaker speaker;
        Point3 at;
    };
    struct Label {
        double x = 0, y = 0;
        double anchor = 0.5;  // unit x of the text's bounds: 0 leading, 0.5 centre, 1 trailing
        double width = 0;
        double mid = 0;
    };
    struct Item {
        StageSpeaker speaker;
        Point3 at;
        QPointF screen;
        double depth = 0;
        std::optional<Label> label;
    };
    struct Caret {
        double bearing = 0;
        QColor colour;
        QString text;
    };
    struct RingLabel {
        QString text;
        QPointF at;
        bool lit = false;
    };

    StageCamera camera;
    StageLayout layout;
    RoomState room;
    Seat seat;
    double widthDeg = 30;
    std::vector<Placed> speakers;
    std::optional<int> selection;
    std::map<int, Share> shares;
    std::map<int, double> flyGains;
    bool flying = false;
    StageModel::Puck puck;
    std::vector<Point3> trail;
    StageModel::Snap snap;
    std::optional<StageModel::Drag> drag;
    // The camera is on its way (springing to a view, or tilted by hand): every speaker stands
    // somewhere new on every frame.
    bool cameraMoving = false;
    QString roomName;
    StageStyle style = StageStyle::ondrel();
    StageBox box;
    bool grew = false;

    // Told after each layer, with its name, when the benchmark wants the split; the painter
    // draws the same either way.
    using LayerDone = void (*)(void* context, const char* layer);
    void draw(QPainter& p, QSizeF size, LayerDone done = nullptr, void* context = nullptr) const;
    // The frame in parts: the floor (the backdrop, the same for every frame of a size; the seat
    // glow; the walls; the lines drawn on the floor: rings, spokes and dome grid; the floor's
    // words: dome elevations and ring distances; the marks over them: measured rings and the
    // stereo stage; then the stage's L and R), then what stands over it. The floor's parts stay
    // the same while only speakers, marks or the test sound move, so a scene may keep each as a
    // picture for as long as its `floorKey` stays the same. Words are drawn apart from the
    // lines: text laid on a clear picture is blended unlike text on the floor.
    enum class FloorPart { backdrop, glow, walls, lines, words, marks, letters };
    void drawFloor(QPainter& p, QSizeF size, FloorPart part, LayerDone done = nullptr,
                   void* context = nullptr) const;
    // The halo and the body of a speaker standing somewhere new in this frame (every one while
    // the camera moves, the one dragged), each drawn into a clear picture of its own, as a still
    // speaker's are kept, for a device of `pixelRatio`; nothing for any other. Pure, so a scene
    // may make them on other threads beside the floor and hand them to `drawOver`, which lays
    // them (by speaker id).
    struct SpeakerPictures {
        QImage halo;
        QImage body;
    };
    using MadeSpeakers = std::map<int, SpeakerPictures>;
    std::optional<SpeakerPictures> speakerPictures(const Item& item, qreal pixelRatio) const;
    void drawOver(QPainter& p, QSizeF size, LayerDone done = nullptr, void* context = nullptr,
                  const MadeSpeakers* made = nullptr) const;
    // Everything a floor part's pixels depend on, as bytes.
    QByteArray floorKey(QSizeF size, FloorPart part) const;

    // The canvas y of the floor line that the ring and dial labels stay above.
    double floorLine() const;
    // The items in drawing order, farthest first; equal depths keep the speakers' order.
    std::vector<Item> placeItems(QSizeF size) const;
    // The distance rings; returns their labels. Nothing when the scale is not a positive,
    // finite number.
    std::vector<RingLabel> rings(QPainter& p) const;
    // The same labels, nothing drawn.
    std::vector<RingLabel> ringLabelPlaces() const;
    // Whether a degree label at this canvas point would sit on a speaker or its name.
    static bool crowded(QPointF at, const std::vector<Item>& items);

  private:
    QPointF project(const Point3& at) const;
    QPointF seatLevel(double bearing, double flat) const;
    QPointF offset(double a, double b, double up) const;
    QRectF aroundSeat(double metres) const;
    bool scaleUsable() const;

    void backdrop(QPainter& p, QSizeF size) const;
    void seatGlow(QPainter& p) const;
    void walls(QPainter& p) const;
    void spokes(QPainter& p) const;
    void dome(QPainter& p, bool lines = true, bool words = true) const;
    void ringLabels(QPainter& p, const std::vector<RingLabel>& labels) const;
    // With `onlyLit`, draws only the ring the drag snaps to, lit.
    std::vector<RingLabel> ringScan(QPainter* p, bool onlyLit = false) const;
    void litRing(QPainter& p) const;
    void domeWords(QPainter& p, double d) const;
    void measuredRings(QPainter& p) const;
    void stage(QPainter& p, double halfWidth, bool lines = true, bool words = true) const;
    std::vector<Caret> picked(QPainter& p) const;
    void bezel(QPainter& p, const std::vector<Caret>& carets, const std::vector<Item>& items) const;
    void faceMark(QPainter& p) const;
    void threads(QPainter& p, const std::vector<Item>& items) const;
    // How a speaker looks in this frame, and where its pictures go.
    struct SpeakerLook {
        StageRgb hue;
        double glow = 0;             // the halo's strength
        double arcs = 0;             // the opacity of its sound's arcs
        double left = 0, right = 0;  // their sweeps, degrees
        StageGlyph glyph = StageGlyph::speaker;
        bool selected = false;
        bool moving = false;  // somewhere new on every frame: never kept
        QPointF corner;       // of its pictures, on whole points
        QPointF inside;       // its place within them
    };
    std::optional<SpeakerLook> speakerLook(const Item& item) const;
    void halo(QPainter& g, const SpeakerLook& look) const;
    void body(QPainter& g, const SpeakerLook& look) const;
    void speaker(QPainter& p, const Item& item, const MadeSpeakers* made) const;
    void you(QPainter& p) const;
    void testSound(QPainter& p) const;
};

}  // namespace ondrel
