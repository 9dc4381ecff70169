#pragma once
// The stage's one geometry: the stage area and its radius, the camera, and the mapping between
// room points and canvas points both ways. The painter, the scene and the gestures all map
// through these routines so that what is drawn at a place is hit and dragged at that place.
// Also the spoken readouts of a facing and of a point's place. Pure; any thread.
//
// Canvas coordinates are points with y growing downward. Room coordinates are metres (x across,
// y from the front wall toward the back, z up); facings and bearings are radians, 0 toward the
// front wall, positive toward the listener's right.

#include <string>

#include "remotekit/room/point3.h"
#include "remotekit/room/seat.h"

namespace ondrel {

struct StagePoint {
    double x = 0;
    double y = 0;
    bool operator==(const StagePoint&) const = default;
};

struct StageLayout {
    double width = 0;   // of the stage area, points
    double height = 0;  // of the stage area, points
    double top = 0;     // kept clear at the top
    double bottom = 0;  // kept clear at the bottom

    bool operator==(const StageLayout&) const = default;

    // The available height: never below 0.
    double available() const;
    // The stage radius R, never below 60 points.
    double radius() const;
    // One stage unit, R/164 points.
    double unit() const;
    // Radius of the dial's degree labels: R + 13 stage units.
    double labels() const;
};

struct StageCamera {
    StagePoint centre;  // where the seat is drawn
    double scale = 1;   // points per metre
    double tilt = 0;    // 0 the plan, 1 the dome
    double yaw = 0;     // radians about the seat's vertical
    double face = 0;    // the room facing drawn straight up

    bool operator==(const StageCamera&) const = default;

    // The camera for a layout and the four drawn values; in the dome the seat sinks by up to
    // 40 stage units.
    static StageCamera make(const StageLayout& layout, double scale, double tilt, double yaw,
                            double face);
};

struct StageProjection {
    StagePoint at;
    double depth = 0;  // larger is farther from the viewer
};

struct StageInverse {
    Point3 point;  // on the plane `up` above the seat
    double bearing = 0;
    double flat = 0;
    double distance = 0;
};

namespace StageGeometry {

// The fitted scale: the farthest speaker (and at least 2.4 m) inside R − 30 points, never more
// than 46 stage units per metre, times the user's zoom.
double fittedScale(const StageLayout& layout, double maxFlat, double zoom);

// A room point on the canvas.
StageProjection project(const Point3& p, const Seat& seat, const StageCamera& camera);
// A point given by its bearing from the seat's facing, flat distance and height above the seat.
StageProjection projectBearing(double bearing, double flat, double up, const Seat& seat,
                               const StageCamera& camera);
// A canvas point back into the room on the plane `up` metres above the seat.
StageInverse unproject(StagePoint p, double up, const Seat& seat, const StageCamera& camera);
// The room point at a bearing, flat distance and height from the seat.
Point3 fromBearing(double bearing, double flat, double up, const Seat& seat);
// The canvas angle of a point about the seat's point: 0 straight up, growing clockwise.
double canvasAngle(StagePoint p, const StageCamera& camera);
// An angle brought into −π...π.
double wrapped(double radians);

// The localised words for a seat's facing.
std::string facing(const Seat& seat);
// The localised words for whole degrees to one side (negative = left).
std::string degreesAside(long long degrees);
// The localised one-line description of where a point lies from the seat.
std::string readout(const Point3& p, const Seat& seat);

}  // namespace StageGeometry
}  // namespace ondrel
