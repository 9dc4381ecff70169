#include "stagekit/view/stage_view.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "remotekit/stage/room_layout.h"
#include "stagekit/view/scroll_zoom.h"

namespace ondrel {
namespace {

// Which row a speaker stands for: the host's key when it keeps one, else what the row shows.
std::string rowOf(const StageSpeaker& s) {
    if (!s.key.empty()) return "k:" + s.key;
    return "s:" + s.name + '\x1f' + s.kind + '\x1f' + s.transport + '\x1f' + std::to_string(s.hue);
}

}  // namespace

StageView::StageView(std::shared_ptr<StageActions> actions, StageModel* model, QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      external_(model),
      scene_(new StageScene(this)),
      shelf_(new StageShelf(this)),
      pointer_(scene_),
      wheel_(new ScrollZoom::Watch(
          this, [](QWidget* view) { return &static_cast<StageView*>(view)->model(); })) {
    // The stage is a picture of the room: left stays left in every language.
    setLayoutDirection(Qt::LeftToRight);
    scene_->setGestures(&pointer_);
    shelf_->setSelect([this](std::optional<int> id) { choose(id); });
    // The shelf's buttons frost the floor that lies under them.
    shelf_->setBehind([this](const QRectF& inShelf) {
        const QImage& floor = scene_->floorPicture();
        if (floor.isNull()) return QImage();
        // Both lie in the view: the shelf's points less the scene's corner are the scene's.
        const QRectF at = inShelf.translated(shelf_->pos() - scene_->pos());
        const qreal dpr = floor.devicePixelRatio();
        return floor.copy(QRectF(at.topLeft() * dpr, at.size() * dpr).toAlignedRect());
    });
    shelf_->raise();
    watchModel();
    refresh();
}

StageView::~StageView() {
    scene_->setGestures(nullptr);
    // The own model goes first, while this view and its watches are whole.
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    watched_ = nullptr;
    shelf_->setModel(nullptr);
    own_.reset();
}

StageModel& StageView::model() {
    if (external_) return *external_;
    if (!own_) own_ = std::make_unique<StageModel>();
    return *own_;
}

void StageView::watchModel() {
    StageModel* m = &model();
    if (m == watched_) return;
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    watched_ = m;
    const auto again = [this] { refresh(); };
    for (auto signal :
         {&StageModel::overridesChanged, &StageModel::faceOverrideChanged,
          &StageModel::widthOverrideChanged, &StageModel::frozenScaleChanged,
          &StageModel::zoomChanged, &StageModel::viewFaceChanged, &StageModel::dragChanged,
          &StageModel::pinchingChanged, &StageModel::tiltChanged, &StageModel::yawChanged})
        links_ << connect(m, signal, this, again);
    // A host's model that goes away leaves the view its own.
    links_ << connect(m, &QObject::destroyed, this, [this] {
        watched_ = nullptr;
        links_.clear();
        QMetaObject::invokeMethod(
            this,
            [this] {
                watchModel();
                refresh();
            },
            Qt::QueuedConnection);
    });
    shelf_->setModel(m);
}

void StageView::setRoom(const RoomState& room) {
    // The room grew: flash its walls (never on the first room, never when it shrinks).
    const double size = room.width + room.depth + room.height;
    const bool grew = lastSize_ && size > *lastSize_ + 0.01;
    lastSize_ = size;
    if (room != room_) {
        room_ = room;
        refresh();
    }
    if (grew) model().flashGrowth();
}

void StageView::setSpeakers(std::vector<StageSpeaker> speakers) {
    if (speakers == speakers_) {
        hostSelected_ = false;
        return;
    }
    followShiftedSlots(speakers);
    speakers_ = std::move(speakers);
    hostSelected_ = false;
    refresh();
}

void StageView::followShiftedSlots(const std::vector<StageSpeaker>& next) {
    std::map<int, std::string> before, after;
    for (const StageSpeaker& s : speakers_) before.emplace(s.id, rowOf(s));
    for (const StageSpeaker& s : next) after.emplace(s.id, rowOf(s));
    bool shifted = false;
    for (const auto& [id, row] : before) {
        const auto found = after.find(id);
        if (found == after.end() || found->second != row) shifted = true;
    }
    if (!shifted) return;
    // A slot now names another row: nothing begun on the old row may land on the new one.
    StageModel& m = model();
    pointer_.endAll();
    m.setOverrides({});
    m.setFresh(std::nullopt);
    if (hostSelected_ || !selection_ || *selection_ < 0) return;
    const auto row = before.find(*selection_);
    std::optional<int> follows;
    if (row != before.end()) {
        const auto same = after.find(*selection_);
        if (same != after.end() && same->second == row->second) {
            follows = *selection_;
        } else {
            for (const auto& [id, r] : after)
                if (r == row->second) {
                    follows = id;
                    break;
                }
        }
    }
    if (follows != selection_) {
        selection_ = follows;
        Q_EMIT selectionChanged(follows);
    }
}

void StageView::setSelection(std::optional<int> selection) {
    hostSelected_ = true;
    if (selection == selection_) return;
    selection_ = selection;
    refresh();
}

void StageView::setStyle(const StageStyle& style) {
    if (style == style_) return;
    style_ = style;
    shelf_->setStyle(style);
    refresh();
}

void StageView::setRoomName(const QString& name) {
    if (name == roomName_) return;
    roomName_ = name;
    refresh();
}

void StageView::setClear(double top, double bottom) {
    if (top == clearTop_ && bottom == clearBottom_) return;
    clearTop_ = top;
    clearBottom_ = bottom;
    refresh();
}

void StageView::choose(std::optional<int> selection) {
    if (selection == selection_) return;
    selection_ = selection;
    refresh();
    Q_EMIT selectionChanged(selection);
}

void StageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scene_->setGeometry(rect());
    refresh();
}

void StageView::refresh() {
    watchModel();
    StageModel& m = model();

    StageInputs in;
    in.room = room_;
    in.seat = room_.seat;
    if (m.faceOverride()) in.seat.face = *m.faceOverride();
    in.widthDeg = m.widthOverride().value_or(room_.stageWidthDeg);
    in.speakers = speakers_;
    std::vector<StageSpeaker> shelved;
    double reach = 0;
    std::vector<Point3> points{{in.seat.x, in.seat.y, in.seat.z}};
    for (const StageSpeaker& s : speakers_) {
        if (s.place.zone) {
            shelved.push_back(s);
            continue;
        }
        const auto over = m.overrides().find(s.id);
        const std::optional<Point3> at =
            over != m.overrides().end() ? std::optional(over->second) : s.place.at;
        if (!at) continue;
        in.placed.push_back({s, *at});
        points.push_back(*at);
        reach = std::max(reach, std::hypot(at->x - in.seat.x, at->y - in.seat.y));
    }
    in.selection = selection_;
    in.select = [this](std::optional<int> id) { choose(id); };
    in.model = &m;
    in.actions = actions_;
    in.style = style_;
    in.layout = {static_cast<double>(width()), static_cast<double>(height()), clearTop_,
                 clearBottom_};
    in.roomName = roomName_;
    const RoomState grown = RoomLayout::grown(room_, points);
    const RoomLayout::Corner corner = RoomLayout::box(grown, points);
    in.box = {corner.x0, corner.x0 + grown.width, corner.y0, corner.y0 + grown.depth, grown.height};

    scale_ = m.frozenScale().value_or(StageGeometry::fittedScale(in.layout, reach, m.zoom()));
    // The face the camera turns to, taken the short way from where it is heading now.
    double face = m.viewFace().value_or(in.seat.face);
    const double heading = scene_->faceTarget();
    if (std::isfinite(face) && std::isfinite(heading))
        face = heading + StageGeometry::wrapped(face - heading);
    const bool still = !m.drag() && !m.pinching();

    scene_->setInputs(std::move(in));
    scene_->setCameraTargets(m.tilt(), m.yaw(), face, scale_, still);

    shelf_->setSpeakers(std::move(shelved));
    shelf_->setSelection(selection_);
    shelf_->placeAt(QPointF(width() - 16, std::max(clearTop_ - 22, 12.0)));
}

}  // namespace ondrel
