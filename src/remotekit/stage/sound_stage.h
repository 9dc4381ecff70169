#pragma once
// The geometry and panning of the room stage: points seen from the listener's seat and
// back, the sound's flight time, the two stage sources standing for the left and right
// channels, distance-based amplitude panning over every speaker's drivers, the stereo
// matrix of each placed speaker, the gains of a test sound at any point, and the short
// words the stage shows for a speaker's place.
//
// Room frame: metres, origin at a floor corner, x across, y from the front wall (0)
// toward the back, z up. Angles in radians unless the name ends in Deg. The floor
// direction of an absolute angle θ is (sin θ, −cos θ), so 0 faces the front wall. A bearing
// is measured from the listener's facing and is positive to the listener's right.
//
// Pure functions without state; any thread.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "remotekit/room/point3.h"
#include "remotekit/room/seat.h"
#include "remotekit/stage/mix2.h"
#include "remotekit/stage/placed.h"

namespace ondrel::SoundStage {

inline constexpr double metersPerMs = 0.343;  // speed of sound
inline constexpr double stageDistance = 2.4;  // from the seat to each stage source, metres
inline constexpr double driverOffset = 0.25;  // from a stereo speaker's centre to a driver

struct Polar {
    double bearing = 0;  // radians in [−π, π], positive to the listener's right
    double flat = 0;     // distance along the floor, metres
    double up = 0;       // height above the ears (negative below), metres
    double dist = 0;     // three-dimensional distance, metres
};

struct StagePoints {
    Point3 l;
    Point3 r;
};

Polar polar(const Point3& p, const Seat& seat);
Point3 fromPolar(double bearing, double flat, double up, const Seat& seat);
double flightMs(const Point3& p, const Seat& seat);
StagePoints stagePoints(const Seat& seat, double widthDeg);

// The panning law's distance exponent: (9·focus + 3) dB of rolloff per doubling of distance.
double exponent(double focus);

// Driver positions, the left one first as heard from the seat looking at the speaker.
std::vector<Point3> drivers(const Placed& speaker, const Seat& seat);

// One list per speaker in input order, one gain per driver; the squares of all gains add
// up to 1. A driver whose distance to the source is not a finite number gets 0.
std::vector<std::vector<double>> driverGains(const std::vector<Placed>& placed, const Seat& seat,
                                             const Point3& source, double focus);

// Each placed speaker's stereo matrix, keyed by id; a later speaker with the same id wins.
std::map<int, Mix2> mixes(const std::vector<Placed>& placed, const Seat& seat, double widthDeg,
                          double focus);

// Each placed speaker's gain for a test sound at `at`, keyed by id.
std::map<int, double> pointGains(const std::vector<Placed>& placed, const Point3& at,
                                 const Seat& seat, double focus);

// The localised words of a speaker's place. A value that is not finite gives the empty text.
std::string whereWord(double bearingDeg);
std::string farWord(double distance);
std::string highWord(double up, double z);

// Looks a user-facing text up under its English text in the current language; the
// application installs its translator at start. Without one the English text is used.
// "%@" in a looked-up text stands for the inserted number.
using WordLookup = std::string (*)(std::string_view english);
void setWordLookup(WordLookup lookup);

}  // namespace ondrel::SoundStage
