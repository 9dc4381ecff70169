#pragma once
// What the scene hands on of the pointer: drags on each target and on the canvas, pinches and
// the face's turn. The stage view's gestures implement it; the scene keeps the double click's
// zoom reset and the seat's tap for itself. The press is a drag's first change; a drag whose
// pointer is taken away (a lost grab, focus, activation or visibility) is `lost`, never
// `ended`. Main thread.

#include <QPointF>

#include "stagekit/scene/stage_handles.h"

namespace ondrel {

class StageGestures {
  public:
    virtual ~StageGestures() = default;
    // A drag on `target`, from its press to its release, in canvas points.
    virtual void changed(const StageHandle& target, QPointF start, QPointF location) = 0;
    virtual void ended(const StageHandle& target, QPointF start, QPointF location) = 0;
    // The drag ended without a release of its own: it ends as a release that is never a tap.
    virtual void lost(const StageHandle& /*target*/) {}
    // A pinch's scale since it began; `ended` once it is over.
    virtual void pinched(double /*scale*/, bool /*ended*/) {}
    // Turns the seat by radians (positive to the right).
    virtual void turn(double by) = 0;
};

}  // namespace ondrel
