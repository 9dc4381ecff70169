#include "stagekit/scene/stage_scene.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <cmath>

#include "platform/clock/clock.h"
#include "stagekit/paint/stage_frame.h"
#include "stagekit/scene/stage_accessible.h"
#include "stagekit/stage_words.h"

namespace ondrel {

StageScene::StageScene(QWidget* parent) : QWidget(parent) {
    // The floor covers the whole scene: nothing under it is drawn again when it repaints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    scale_.reset(1);
    installStageAccessibility();
}

StageScene::~StageScene() {
    FrameClock::shared().unsubscribe(this);
}

void StageScene::setInputs(StageInputs inputs) {
    const bool newModel = inputs.model != inputs_.model;
    inputs_ = std::move(inputs);
    if (newModel) watchModel();
    updateFrameClock();
    update();
}

void StageScene::watchModel() {
    for (const auto& link : modelLinks_) disconnect(link);
    modelLinks_.clear();
    StageModel* model = inputs_.model;
    if (!model) return;
    const auto repaint = [this] { update(); };
    for (auto signal :
         {&StageModel::tiltChanged, &StageModel::yawChanged, &StageModel::zoomChanged,
          &StageModel::puckChanged, &StageModel::viewFaceChanged, &StageModel::dragChanged,
          &StageModel::snapChanged, &StageModel::grewChanged, &StageModel::overridesChanged,
          &StageModel::faceOverrideChanged, &StageModel::widthOverrideChanged,
          &StageModel::frozenScaleChanged, &StageModel::trailChanged})
        modelLinks_ << connect(model, signal, this, repaint);
    modelLinks_ << connect(model, &StageModel::flyingChanged, this, [this] {
        updateFrameClock();
        update();
    });
}

void StageScene::setCameraTargets(double tilt, double yaw, double face, double scale,
                                  bool springScale) {
    // With reduced motion the camera goes straight to where it is asked.
    const bool jump = !Motion::animationsOn() || kitValues().reduceMotion || frames_ == 0;
    // While the view is tilted by hand, the drawn tilt and turn follow the pointer.
    const auto drag = inputs_.model ? inputs_.model->drag() : std::nullopt;
    const bool byHand = drag && drag->kind == StageModel::Drag::Kind::tilt;
    Spring* springs[] = {&tilt_, &yaw_, &face_, &scale_};
    const double targets[] = {tilt, yaw, face, scale};
    for (int i = 0; i < 4; ++i) {
        if (jump || !std::isfinite(springs[i]->value()) || (i == 3 && !springScale) ||
            (byHand && i < 2))
            springs[i]->reset(targets[i]);
        else
            springs[i]->setTarget(targets[i]);
    }
    updateFrameClock();
    update();
}

StageCamera StageScene::camera() const {
    return StageCamera::make(inputs_.layout, scale_.value(), tilt_.value(), yaw_.value(),
                             face_.value());
}

std::vector<StageHandle> StageScene::handles() const {
    return StageHandles::all(inputs_, camera());
}

StageHandle StageScene::hitTest(QPointF point) const {
    return StageHandles::hitTest(handles(), point);
}

StagePainter StageScene::painter() const {
    StagePainter p;
    p.camera = camera();
    p.layout = inputs_.layout;
    p.room = inputs_.room;
    p.seat = inputs_.seat;
    p.widthDeg = inputs_.widthDeg;
    p.speakers = inputs_.placed;
    p.selection = inputs_.selection;
    p.roomName = inputs_.roomName;
    p.style = inputs_.style;
    p.box = inputs_.box;
    p.cameraMoving = !tilt_.settled() || !yaw_.settled() || !face_.settled() || !scale_.settled();
    // The mix follows a face or a width being dragged, and speakers where a drag shows them.
    RoomState mixing = inputs_.room;
    mixing.seat = inputs_.seat;
    mixing.stageWidthDeg = inputs_.widthDeg;
    const StageModel* model = inputs_.model;
    const StageMix::PositionRule at = [model](const StageSpeaker& s) -> std::optional<Point3> {
        if (model) {
            const auto found = model->overrides().find(s.id);
            if (found != model->overrides().end()) return found->second;
        }
        return s.place.at;
    };
    p.shares = StageMix::shares(inputs_.speakers, mixing, at);
    if (model) {
        p.flying = model->flying();
        p.puck = model->puck();
        p.trail = model->visibleTrail(monotonicNow());
        p.snap = model->snap();
        p.drag = model->drag();
        p.grew = model->grew();
        if (p.drag && p.drag->kind == StageModel::Drag::Kind::tilt) p.cameraMoving = true;
        if (p.flying)
            p.flyGains =
                StageMix::flyGains(inputs_.speakers, mixing, p.puck.bearing, p.puck.flat, at);
    }
    return p;
}

void StageScene::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const StagePainter frame = painter();
    const QSizeF size(width(), height());
    // The floor stays while a speaker is dragged or a test sound flies: laid as one picture,
    // made again only when something it shows changed.
    paintStageFrame(p, floor_, frame, size, devicePixelRatioF());
    ++frames_;
}

void StageScene::updateFrameClock() {
    const bool flying = inputs_.model && inputs_.model->flying();
    const bool moving =
        !tilt_.settled() || !yaw_.settled() || !face_.settled() || !scale_.settled();
    FrameClock& clock = FrameClock::shared();
    if (flying || moving) {
        if (!clock.subscribed(this)) {
            lastTick_ = -1;
            clock.subscribe(this, [this](double now) { tickCamera(now); });
        }
    } else {
        clock.unsubscribe(this);
    }
}

void StageScene::tickCamera(double now) {
    const double step = lastTick_ < 0 ? 1.0 / 60 : std::min(now - lastTick_, 0.1);
    lastTick_ = now;
    // A spring at rest lands exactly on its target: the camera comes to the fitted view, not a
    // thousandth short of it.
    for (Spring* s : {&tilt_, &yaw_, &face_, &scale_}) {
        s->step(step);
        if (s->settled()) s->reset(s->target());
    }
    update();
    updateFrameClock();
}

void StageScene::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    cancelDrag();
    pressed_ = hitTest(event->position());
    pressAt_ = event->position();
    pressModifiers_ = event->modifiers();
    travelled_ = 0;
    lastAt_ = pressAt_;
    // The press is the drag's first change: a click still places what it clicks.
    if (pressed_->kind != StageHandle::Kind::seat && gestures_)
        gestures_->changed(*pressed_, pressAt_, pressAt_);
}

void StageScene::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const QPointF step = event->position() - lastAt_;
    travelled_ += std::fabs(step.x()) + std::fabs(step.y());
    lastAt_ = event->position();
    if (pressed_->kind != StageHandle::Kind::seat && gestures_)
        gestures_->changed(*pressed_, pressAt_, event->position());
}

void StageScene::cancelDrag() {
    if (!pressed_) return;
    const StageHandle target = *pressed_;
    pressed_.reset();
    if (target.kind != StageHandle::Kind::seat && gestures_) gestures_->lost(target);
}

void StageScene::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    const StageHandle target = *pressed_;
    pressed_.reset();
    if (target.kind == StageHandle::Kind::seat) {
        // A tap may wander a little, as one on a speaker may.
        if (travelled_ < StageHandles::tapSlop) toggleSelection(seatSelection);
        return;
    }
    if (gestures_) gestures_->ended(target, pressAt_, event->position());
}

void StageScene::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the zoom goes back: the press and release before it already did what a click does,
    // and taking this as another press would undo it (a speaker selected, then let go).
    if (event->button() != Qt::LeftButton) return;
    if (inputs_.model) inputs_.model->setZoom(1.0);
}

bool StageScene::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::NativeGesture: {
            if (!gestures_) break;
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::BeginNativeGesture) {
                pinchScale_ = 1.0;
            } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                // Each step is relative to the last: the magnification is their product.
                const double step = 1 + gesture->value();
                if (std::isfinite(step) && step > 0) {
                    pinchScale_ = pinchScale_.value_or(1.0) * step;
                    gestures_->pinched(*pinchScale_, false);
                }
            } else if (gesture->gestureType() == Qt::EndNativeGesture && pinchScale_) {
                gestures_->pinched(*pinchScale_, true);
                pinchScale_.reset();
            }
            return true;
        }
        // The pointer was taken away: whatever ran ends without a release of its own.
        case QEvent::UngrabMouse:
        case QEvent::FocusOut:
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            cancelDrag();
            if (pinchScale_ && gestures_) {
                pinchScale_.reset();
                gestures_->pinched(1, true);
            }
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

QString StageScene::stageValue() const {
    const QString speakers =
        StageWords::speakersAround(static_cast<long long>(inputs_.placed.size()));
    const QString wide = tr("the stage %1 degrees wide")
                             .arg(static_cast<long long>(std::trunc(2 * inputs_.widthDeg)));
    return speakers + ", " + wide;
}

QString StageScene::widthValue() const {
    return tr("%1 degrees from ahead").arg(static_cast<long long>(std::trunc(inputs_.widthDeg)));
}

QString StageScene::faceValue() const {
    return QString::fromStdString(StageGeometry::facing(inputs_.seat));
}

void StageScene::stepWidth(int direction) {
    if (inputs_.actions)
        inputs_.actions->setStage(StageHandles::widthStep(inputs_.widthDeg, direction),
                                  inputs_.room.focus);
}

void StageScene::stepSpeaker(int id, int direction) {
    if (!inputs_.actions) return;
    for (const StagePainter::Placed& placed : inputs_.placed)
        if (placed.speaker.id == id) {
            inputs_.actions->move(id,
                                  StageHandles::speakerStep(placed.at, inputs_.seat, direction));
            return;
        }
}

void StageScene::toggleSelection(std::optional<int> id) {
    const std::optional<int> next = inputs_.selection == id ? std::nullopt : id;
    inputs_.selection = next;
    if (inputs_.select) inputs_.select(next);
    update();
}

}  // namespace ondrel
