#pragma once
// The interactive stage: a fresh painter draws every frame over the floor it keeps as a
// picture while nothing under the speakers changes; invisible 44-point targets lie over the
// seat, the speakers, the face and the stage's edges, and every target is an accessibility
// element with its label, value, hint and actions.
//
// The model holds the camera's targets at once; the scene springs the drawn tilt, yaw, face and
// scale toward them on the frame clock (they jump with animations off or motion reduced), and
// hit tests use the camera as drawn. The scene repaints when its inputs or the model change,
// and on every frame only while a test sound flies or the camera moves. Main thread.

#include <QWidget>
#include <memory>
#include <optional>

#include "stagekit/paint/stage_floor.h"
#include "stagekit/scene/stage_gestures.h"
#include "stagekit/scene/stage_handles.h"
#include "stagekit/scene/stage_inputs.h"
#include "uikit/motion.h"

namespace ondrel {

class StageScene : public QWidget {
    Q_OBJECT

  public:
    explicit StageScene(QWidget* parent = nullptr);
    ~StageScene() override;

    void setInputs(StageInputs inputs);
    const StageInputs& inputs() const { return inputs_; }
    // The camera's targets; the drawn camera springs toward them (the scale jumps unless
    // `springScale`).
    void setCameraTargets(double tilt, double yaw, double face, double scale,
                          bool springScale = true);
    // The camera's targets as last set.
    double faceTarget() const { return face_.target(); }
    void setGestures(StageGestures* gestures) { gestures_ = gestures; }
    StageGestures* gestures() const { return gestures_; }

    StageCamera camera() const;
    std::vector<StageHandle> handles() const;
    StageHandle hitTest(QPointF point) const;
    // The keyboard modifiers held at the press of the drag in progress.
    Qt::KeyboardModifiers pressModifiers() const { return pressModifiers_; }
    // Whether a drag is in progress, and on what.
    std::optional<StageHandle> pressed() const { return pressed_; }
    // Ends the drag in progress (if any) as lost: later moves and its release do nothing.
    void cancelDrag();
    StagePainter painter() const;
    // Frames painted so far (for tests of when the scene repaints).
    int framesPainted() const { return frames_; }
    // Times the floor under the speakers was painted anew rather than laid again.
    int floorsPainted() const { return floor_.painted(); }
    // The floor as last laid, for glass over the stage to frost.
    const QImage& floorPicture() const { return floor_.picture(); }

    // What the accessibility elements say and do.
    QString stageValue() const;
    QString widthValue() const;
    QString faceValue() const;
    void stepWidth(int direction);
    void stepSpeaker(int id, int direction);
    void toggleSelection(std::optional<int> id);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void watchModel();
    void tickCamera(double now);
    void updateFrameClock();

    StageInputs inputs_;
    StageGestures* gestures_ = nullptr;
    Spring tilt_{0.55, 0.82};
    Spring yaw_{0.55, 0.82};
    Spring face_{0.5, 0.86};
    Spring scale_{0.5, 0.86};
    double lastTick_ = -1;
    std::optional<StageHandle> pressed_;
    QPointF pressAt_;
    Qt::KeyboardModifiers pressModifiers_;
    // How far the pointer has travelled since the press, along its path.
    double travelled_ = 0;
    QPointF lastAt_;
    // The running product of a pinch's steps; none between pinches.
    std::optional<double> pinchScale_;
    int frames_ = 0;
    StageFloor floor_;
    QList<QMetaObject::Connection> modelLinks_;
};

}  // namespace ondrel
