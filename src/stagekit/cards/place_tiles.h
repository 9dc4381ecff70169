#pragma once
// Three tiles that place one speaker around the seat: a direction dial, a distance ruler and a
// side view of heights. Each shows a small drawing over its word line, answers drags and the
// accessibility steps, and reports every new point through `move`; the caller rebuilds the
// tiles with the moved point. Always laid out left to right. Main thread.

#include <QWidget>
#include <functional>
#include <optional>

#include "remotekit/stage/sound_stage.h"
#include "stagekit/stage/place_rules.h"
#include "stagekit/stage/stage_style.h"

namespace ondrel {

class PlaceTile;

class PlaceTiles : public QWidget {
  public:
    PlaceTiles(Point3 at, Seat seat, double widthDeg, std::optional<double> measured,
               StageRgb colour, std::function<void(const Point3&)> move, QWidget* parent = nullptr);

    void setAt(const Point3& at);
    const Point3& at() const { return at_; }
    const Seat& seat() const { return seat_; }
    double widthDeg() const { return widthDeg_; }
    bool measured() const { return measured_.has_value(); }
    StageRgb colour() const { return colour_; }
    std::optional<int> hot() const { return hot_; }
    QWidget* tile(int index) const;
    // How far a tile's highlight has come (0 … 1), as drawn now.
    double highlight(int index) const;

    // Called by the tiles.
    void dragged(int index, QPointF fromCentre, QPointF translation);
    void dragEnded();
    void adjust(int index, int step);

  private:
    Point3 at_;
    Seat seat_;
    double widthDeg_;
    std::optional<double> measured_;
    StageRgb colour_;
    std::function<void(const Point3&)> move_;
    std::optional<SoundStage::Polar> start_;
    std::optional<int> hot_;
    PlaceTile* tiles_[3] = {};
};

}  // namespace ondrel
