#pragma once
// How the stage asks its host to change the room. The stage never writes the room itself: it
// calls these on the main thread, expects nothing back, and redraws from the host's next
// inputs.

#include <optional>
#include <string>

#include "remotekit/room/point3.h"
#include "remotekit/room/seat.h"

namespace ondrel {

class StageActions {
  public:
    virtual ~StageActions() = default;
    // z is already at least 0.05 m. Sent on every step of a drag and from the cards.
    virtual void move(int id, const Point3& at) = 0;
    virtual void setStereo(int id, bool stereo) = 0;
    // Another room by name; none puts the speaker back into this room.
    virtual void setZone(int id, const std::optional<std::string>& zone) = 0;
    virtual void setSeat(const Seat& seat) = 0;
    virtual void setStage(double widthDeg, double focus) = 0;
    // Where the test sound is; none stops it.
    virtual void fly(const std::optional<Point3>& at) = 0;
    virtual void startRange() {}
    virtual void aim(int /*id*/) {}
    virtual bool canAim() const;
    virtual bool canRange() const;
};

}  // namespace ondrel
