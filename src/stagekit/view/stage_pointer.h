#pragma once
// What the pointer does on the stage: moving speakers (in the plan under the finger, in the dome
// over the sphere about the seat, or only their height with Alt or Shift held at the press),
// dropping them on the shelf, turning the seat, widening the stereo stage, dragging the test
// sound, tilting and turning the view, and pinching to zoom. Every step maps through the camera
// as the scene draws it, shows the dragged value at once through the model's overrides and tells
// the host. Main thread.

#include <QPointF>
#include <optional>

#include "stagekit/scene/stage_gestures.h"
#include "stagekit/scene/stage_scene.h"

namespace ondrel {

class StagePointer : public StageGestures {
  public:
    explicit StagePointer(StageScene* scene) : scene_(scene) {}

    void changed(const StageHandle& target, QPointF start, QPointF location) override;
    void ended(const StageHandle& target, QPointF start, QPointF location) override;
    void lost(const StageHandle& target) override;
    void pinched(double scale, bool ended) override;
    void turn(double by) override;

    // The speaker steps, exposed for the stage view and tests.
    void speakerMoved(const StageSpeaker& speaker, const Point3& drawn, QPointF start,
                      QPointF location);
    // `tap` false for a drag that was lost or cut short: it never toggles the selection and
    // never drops a speaker on the shelf.
    void speakerEnded(bool tap);
    // Ends every gesture in progress without a tap (the speaker list shifted under it).
    void endAll();

    // How long the shelf marks a speaker just moved out, in seconds.
    static constexpr double freshSeconds = 1.5;
    // How long the view keeps the seat's old facing while it turns to the new one.
    static constexpr double faceReleaseSeconds = 0.6;

  private:
    void put(int id, Point3 at);
    void select(std::optional<int> id);
    void dragPlan(const StageSpeaker& speaker, const Point3& current, QPointF target);
    void dragDome(const Point3& current, double dx, double dy);

    void faceBegin(QPointF p);
    void faceMove(QPointF p);
    void faceEnd();
    void widthChanged(QPointF location);
    void widthEnded();
    void backgroundBegin(QPointF p);
    void backgroundChanged(QPointF start, QPointF location);
    void backgroundEnded(bool tap);

    StageModel* model() const { return scene_->inputs().model; }
    StageCamera camera() const { return scene_->camera(); }

    StageScene* scene_;
};

}  // namespace ondrel
