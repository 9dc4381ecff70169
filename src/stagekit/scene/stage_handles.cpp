#include "stagekit/scene/stage_handles.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "remotekit/stage/sound_stage.h"

namespace ondrel::StageHandles {

std::vector<StageHandle> all(const StageInputs& inputs, const StageCamera& camera) {
    std::vector<StageHandle> out;
    const auto level = [&](double bearing, double flat) {
        const StageProjection pr =
            StageGeometry::projectBearing(bearing, flat, 0, inputs.seat, camera);
        return QPointF(pr.at.x, pr.at.y);
    };
    const double w = inputs.widthDeg * M_PI / 180;
    out.push_back({StageHandle::Kind::leftEdge, 0, level(-w, 2.4)});
    out.push_back({StageHandle::Kind::rightEdge, 0, level(w, 2.4)});
    if (camera.tilt < 0.35 && std::isfinite(camera.scale) && camera.scale > 0)
        out.push_back(
            {StageHandle::Kind::face, 0, level(0, (inputs.layout.radius() + 7) / camera.scale)});
    for (const StagePainter::Placed& placed : inputs.placed) {
        const StageProjection pr = StageGeometry::project(placed.at, inputs.seat, camera);
        out.push_back({StageHandle::Kind::speaker, placed.speaker.id, QPointF(pr.at.x, pr.at.y)});
    }
    out.push_back({StageHandle::Kind::seat, 0, QPointF(camera.centre.x, camera.centre.y)});
    return out;
}

StageHandle hitTest(const std::vector<StageHandle>& handles, QPointF point) {
    for (auto it = handles.rbegin(); it != handles.rend(); ++it)
        if (std::hypot(point.x() - it->at.x(), point.y() - it->at.y()) <= radius) return *it;
    return {StageHandle::Kind::canvas, 0, point};
}

double widthStep(double widthDeg, int direction) {
    // At least, then at most.
    return std::min(std::max(widthDeg + 5.0 * direction, 15.0), 60.0);
}

Point3 speakerStep(const Point3& at, const Seat& seat, int direction) {
    const SoundStage::Polar polar = SoundStage::polar(at, seat);
    const double k = std::round(polar.bearing * 180 / M_PI / 15) + direction;
    return StageGeometry::fromBearing(k * 15 * M_PI / 180, polar.flat, polar.up, seat);
}

QString spoken(const StageSpeaker& speaker, const Point3& at, const Seat& seat) {
    const SoundStage::Polar polar = SoundStage::polar(at, seat);
    const auto lower = [](const std::string& word) {
        return QString::fromStdString(word).toLower();
    };
    return QStringList{QString::fromStdString(speaker.name),
                       lower(SoundStage::whereWord(polar.bearing * 180 / M_PI)),
                       lower(SoundStage::farWord(polar.dist)),
                       lower(SoundStage::highWord(polar.up, at.z))}
        .join(QStringLiteral(", "));
}

}  // namespace ondrel::StageHandles
