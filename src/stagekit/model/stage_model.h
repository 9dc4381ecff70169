#pragma once
// The stage's own view state: how the stage is viewed (tilt, yaw, zoom), the test sound's puck
// and its trail, the puck's automatic orbit, and the scratch state of gestures in progress. It
// never holds the room: the room, the seat and the stored places reach the stage as inputs.
//
// Each observed field has its own change signal, emitted only when a write changes the value;
// `puck` notifies on every write, and `scratch` and `shelfFrame` never do. Writes of tilt and
// yaw take effect at once; the scene springs what it draws toward them.
//
// The orbit and the growth flash are one-shot items on the main queue, timed by the clock
// layer; they hold the model and the host weakly and end when either is gone. Main thread.

#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "remotekit/room/point3.h"
#include "remotekit/room/seat.h"
#include "stagekit/model/stage_actions.h"
#include "stagekit/stage/stage_geometry.h"

namespace ondrel {

class StageModel : public QObject {
    Q_OBJECT

  public:
    struct Drag {
        enum class Kind { speaker, face, width, tilt, puck };
        Kind kind = Kind::speaker;
        int id = 0;  // the speaker's, for a speaker drag
        bool operator==(const Drag&) const = default;
    };
    struct Snap {
        std::optional<double> tick;  // degrees of the bearing a speaker drag is held to
        std::optional<int> ring;     // whole metres of the ring its distance is held to
        bool operator==(const Snap&) const = default;
    };
    struct SpeakerDrag {
        int id = 0;
        StagePoint offset;
        Point3 back;  // where the drag began
        double bearing = 0;
        double elevation = 0;
        double moved = 0;
        StagePoint last;
        bool started = false;
        bool height = false;
        double z0 = 0;
    };
    struct Scratch {
        enum class Background { puck, face, tilt };
        std::optional<Background> background;
        double moved = 0;
        StagePoint last;
        double angle0 = 0;
        double face0 = 0;
        std::optional<SpeakerDrag> speaker;
        std::optional<double> zoom0;
    };
    struct Puck {
        double bearing = 0;  // radians from the seat's facing
        double flat = 2.0;   // metres on the horizontal
    };
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };

    static constexpr std::size_t trailLength = 18;
    static constexpr double orbitSeconds = 6.4;
    static constexpr double orbitStep = 0.016;
    static constexpr double flashSeconds = 0.9;

    explicit StageModel(QObject* parent = nullptr);
    ~StageModel() override;

    double tilt() const { return tilt_; }
    double yaw() const { return yaw_; }
    double zoom() const { return zoom_; }
    bool exact() const { return exact_; }
    bool flying() const { return flying_; }
    Puck puck() const { return puck_; }
    bool orbiting() const { return orbiting_; }
    std::optional<double> viewFace() const { return viewFace_; }
    std::optional<Drag> drag() const { return drag_; }
    Snap snap() const { return snap_; }
    bool shelfHot() const { return shelfHot_; }
    std::optional<int> fresh() const { return fresh_; }
    bool grew() const { return grew_; }
    bool pinching() const { return pinching_; }
    const std::map<int, Point3>& overrides() const { return overrides_; }
    std::optional<double> faceOverride() const { return faceOverride_; }
    std::optional<double> widthOverride() const { return widthOverride_; }
    std::optional<double> frozenScale() const { return frozenScale_; }
    const std::vector<Point3>& trail() const { return trail_; }
    // Clock seconds of the puck's last move; none for the distant past.
    std::optional<double> lastPuck() const { return lastPuck_; }
    Scratch& scratch() { return scratch_; }
    Rect& shelfFrame() { return shelfFrame_; }

    void setTilt(double v);
    void setYaw(double v);
    void setZoom(double v);
    void setExact(bool v);
    void setFlying(bool v);
    void setPuckValue(Puck v);
    void setViewFace(std::optional<double> v);
    void setDrag(std::optional<Drag> v);
    void setSnap(Snap v);
    void setShelfHot(bool v);
    void setFresh(std::optional<int> v);
    void setGrew(bool v);
    void setPinching(bool v);
    void setOverrides(std::map<int, Point3> v);
    void setFaceOverride(std::optional<double> v);
    void setWidthOverride(std::optional<double> v);
    void setFrozenScale(std::optional<double> v);
    void setTrail(std::vector<Point3> v);

    bool isDome() const { return tilt_ > 0.5; }
    // Plan (0, 0) ⇄ dome (1, −0.3).
    void toggleDome();
    // Moves the test sound and tells the host where; also when no flight runs.
    void setPuck(double bearing, double flat, const Seat& seat, StageActions& actions);
    // A flight with the puck 2 m straight ahead.
    void startFly(const Seat& seat, StageActions& actions);
    // Once around the seat in 6.4 s, easing to 2 m in the first fifth; restarts a running one.
    void circle(const Seat& seat, const std::shared_ptr<StageActions>& actions);
    void stopOrbit();
    // Ends the flight and tells the host; also when none runs.
    void stopFly(StageActions& actions);
    // The trail still shown at clock seconds `now`: whole for 0.09 s after the last move, then
    // one point fewer every 16 ms.
    std::vector<Point3> visibleTrail(double now) const;
    // `grew` for 0.9 s after this call; a second call does not lengthen the first flash.
    void flashGrowth();

  Q_SIGNALS:
    void tiltChanged();
    void yawChanged();
    void zoomChanged();
    void exactChanged();
    void flyingChanged();
    void puckChanged();
    void orbitingChanged();
    void viewFaceChanged();
    void dragChanged();
    void snapChanged();
    void shelfHotChanged();
    void freshChanged();
    void grewChanged();
    void pinchingChanged();
    void overridesChanged();
    void faceOverrideChanged();
    void widthOverrideChanged();
    void frozenScaleChanged();
    void trailChanged();
    void lastPuckChanged();

  private:
    void setOrbiting(bool v);
    void setLastPuck(std::optional<double> v);
    void orbitStepAt(std::uint64_t run, double b0, double f0, double start, Seat seat,
                     std::weak_ptr<StageActions> actions);

    double tilt_ = 0;
    double yaw_ = 0;
    double zoom_ = 1.0;
    bool exact_ = false;
    bool flying_ = false;
    Puck puck_;
    bool orbiting_ = false;
    std::optional<double> viewFace_;
    std::optional<Drag> drag_;
    Snap snap_;
    bool shelfHot_ = false;
    std::optional<int> fresh_;
    bool grew_ = false;
    bool pinching_ = false;
    std::map<int, Point3> overrides_;
    std::optional<double> faceOverride_;
    std::optional<double> widthOverride_;
    std::optional<double> frozenScale_;
    std::vector<Point3> trail_;
    std::optional<double> lastPuck_;
    Scratch scratch_;
    Rect shelfFrame_;
    // The running orbit, by number: stopping moves the number on, so a stale step ends.
    std::uint64_t orbitRun_ = 0;
    bool orbitTask_ = false;
    // Queued items hold this weakly to find out whether the model is still there.
    std::shared_ptr<StageModel*> alive_;
};

}  // namespace ondrel
