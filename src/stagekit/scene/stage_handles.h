#pragma once
// The stage's invisible targets, 44 points round, centred on their canvas points: the seat,
// every placed speaker, the face handle (only while the tilt is below 0.35) and the two edges
// of the stereo stage; everything else is the canvas. Where targets overlap the later-drawn
// wins. Also the steps the accessibility actions take. Main thread.

#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

#include "stagekit/scene/stage_inputs.h"

namespace ondrel {

struct StageHandle {
    enum class Kind { canvas, leftEdge, rightEdge, face, speaker, seat };
    Kind kind = Kind::canvas;
    int id = 0;  // the speaker's, for a speaker
    QPointF at;
    bool operator==(const StageHandle&) const = default;
};

namespace StageHandles {

inline constexpr double radius = 22;  // half of the 44-point target
// How far a press may wander, in points along its path, and still be a tap.
inline constexpr double tapSlop = 4;

// In drawing order, back to front (the canvas not among them).
std::vector<StageHandle> all(const StageInputs& inputs, const StageCamera& camera);
// The front-most target under a canvas point; the canvas when none.
StageHandle hitTest(const std::vector<StageHandle>& handles, QPointF point);

// The stage width after one accessibility step of 5°, held within 15…60.
double widthStep(double widthDeg, int direction);
// A speaker's point turned one 15° step about the seat from the nearest multiple of 15°,
// keeping its flat distance and height.
Point3 speakerStep(const Point3& at, const Seat& seat, int direction);

// A speaker's place in words, its accessibility label: its name, then where it stands from the
// seat, how far (in three dimensions) and how high, the place words in lower case:
// "Den, straight ahead, 2.5 m away, at ear height".
QString spoken(const StageSpeaker& speaker, const Point3& at, const Seat& seat);

}  // namespace StageHandles
}  // namespace ondrel
