// The room: where each output row stands, the listener's seat, the stage and the room's size,
// and the flying test sound. Places become one stereo mix and one test gain per engine slot and
// a flight time in the delay plan; every change is persisted and sent to the phones.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/model/app_model.h"
#include "core/engine/multi_output_engine.h"
#include "platform/dispatch/dispatch.h"
#include "platform/text/name_text.h"
#include "remotekit/stage/room_layout.h"

namespace ondrel {

namespace {

constexpr double kMinStageWidthDeg = 15;
constexpr double kMaxStageWidthDeg = 60;
constexpr double kMinRoomSide = 1;
constexpr double kMaxRoomSide = 50;
constexpr double kMinRoomHeight = 1.5;
constexpr double kMaxRoomHeight = 20;
constexpr int kPause = 1;
constexpr int kPlay = 0;

// Raises a value to the lower bound first, then lowers it to the upper one: bounds that cross
// give the upper bound, never undefined behaviour.
double bounded(double value, double lower, double upper) {
    return std::min(std::max(value, lower), upper);
}

bool finite(const Point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A finite but huge point (a phone may send 1e308) would grow the room past what the store
// can encode and put an infinite flight time into the delay plan.
Point3 withinReach(const Point3& p) {
    return {bounded(p.x, -AppModel::roomReachM, AppModel::roomReachM),
            bounded(p.y, -AppModel::roomReachM, AppModel::roomReachM),
            bounded(p.z, RoomLayout::lowest, AppModel::highestM)};
}

// −π…π, so that a seat turned many times over reads as the turn it is.
double wrappedFace(double face) {
    return std::remainder(face, 2 * std::numbers::pi);
}

std::optional<std::string> normalisedZone(const std::optional<std::string>& zone) {
    if (!zone) return std::nullopt;
    const std::string cleaned =
        NameText::trimmed(NameText::cleaned(*zone, NameText::LineBreaks::asSpaces));
    if (cleaned.empty()) return std::nullopt;
    return NameText::prefix(cleaned, AppModel::zoneNameLimit);
}

std::optional<std::string> txtEntry(const AirPlayReceiver& receiver, const std::string& key) {
    const auto found = receiver.txt.find(key);
    if (found == receiver.txt.end()) return std::nullopt;
    return found->second;
}

}  // namespace

RowPlace AppModel::defaultPlace(const RowState& row) const {
    std::optional<std::string> transport;
    if (!row.airplayID && !row.castID && !row.guestID) {
        if (auto found = device(row.deviceUID)) {
            transport = AudioDevices::transportLabel(found->transportType);
        }
    }
    std::optional<std::string> model;
    if (row.airplayID) {
        for (const AirPlayReceiver& receiver : airplayReceivers()) {
            if (receiver.id != *row.airplayID) continue;
            model = txtEntry(receiver, "model");
            if (!model) model = txtEntry(receiver, "am");
            break;
        }
    }
    RowPlace place;
    place.stereo =
        RoomLayout::playsStereo(transport, row.castID.has_value(), row.airplayName, model);
    return place;
}

std::vector<bool> AppModel::roomCounted() const {
    std::vector<bool> counted;
    for (const RowState& row : rows()) counted.push_back(row.isAssigned() && !row.disabled);
    return counted;
}

void AppModel::placeNewRows() {
    const auto standsHere = [](const RowState& row) { return row.isAssigned() && !row.place.zone; };
    const auto unplaced = [&] {
        std::vector<int> slots;
        for (const ShownRow& shown : displayRows()) {
            if (standsHere(shown.row) && !shown.row.place.at) slots.push_back(shown.slot);
        }
        return slots;
    };
    if (unplaced().empty()) return;
    const bool anyPlacedHere = std::any_of(rows().begin(), rows().end(), [](const RowState& row) {
        return row.place.at && !row.place.zone;
    });
    if (!anyPlacedHere) autoPlace();

    std::vector<Point3> taken;
    for (const RowState& row : rows()) {
        if (standsHere(row) && row.place.at) taken.push_back(*row.place.at);
    }
    std::vector<std::pair<int, std::string>> named;
    for (int slot : unplaced()) named.emplace_back(slot, rowName(slot, false));
    const std::map<int, Point3> points = RoomLayout::inFront(named, taken, room().seat);
    if (points.empty()) return;
    for (const auto& [slot, point] : points) {
        updateRow(slot, [&point](RowState& row) { row.place.at = point; });
        persist(slot);
    }
    growRoom();
    pushDelays();
    pushToRemotes();
}

void AppModel::autoPlace() {
    std::vector<int> ids;
    for (const ShownRow& shown : displayRows()) {
        const RowState& row = shown.row;
        if (!row.isAssigned() || row.place.zone || row.place.at) continue;
        if (RoomLayout::otherRoom(rowName(shown.slot, false))) continue;
        ids.push_back(shown.slot);
    }
    if (ids.empty()) return;
    std::optional<int> centre;
    for (int slot : ids) {
        const RowState& row = rows()[slot];
        if (row.airplayID || row.castID || row.guestID) continue;
        const auto found = device(row.deviceUID);
        if (found && AudioDevices::transportLabel(found->transportType) == "Built-in") {
            centre = slot;
            break;
        }
    }
    if (!centre && seams_.remoteReferenceSlot) {
        const std::optional<int> reference = seams_.remoteReferenceSlot();
        if (reference && std::find(ids.begin(), ids.end(), *reference) != ids.end()) {
            centre = reference;
        }
    }
    const std::map<int, Point3> points = RoomLayout::arrange(ids, centre, room().seat);
    for (const auto& [slot, point] : points) {
        updateRow(slot, [&point](RowState& row) { row.place.at = RoomLayout::settled(point); });
        persist(slot);
    }
    growRoom();
    pushDelays();
    pushToRemotes();
}

void AppModel::growRoom() {
    const Seat& seat = room().seat;
    std::vector<Point3> points{{seat.x, seat.y, seat.z}};
    for (const RowState& row : rows()) {
        if (row.place.at && !row.place.zone) points.push_back(*row.place.at);
    }
    const RoomState grown = RoomLayout::grown(room(), points);
    if (grown != room()) setRoom(grown);
}

void AppModel::pushMix() {
    std::vector<RowPlace> places;
    for (const RowState& row : rows()) places.push_back(row.place);
    const std::vector<Mix2> mixes = RoomLayout::mixes(places, roomCounted(), room(), maxRows);
    for (int i = 0; i < static_cast<int>(mixes.size()); ++i) {
        const Mix2& m = mixes[static_cast<size_t>(i)];
        engine_->setMix(i, static_cast<float>(m.ll), static_cast<float>(m.rl),
                        static_cast<float>(m.lr), static_cast<float>(m.rr));
    }
    if (room().flying) pushTestGains();
}

void AppModel::pushTestGains() {
    if (!room().flying) return;
    std::vector<RowPlace> places;
    for (const RowState& row : rows()) places.push_back(row.place);
    const std::vector<double> gains =
        RoomLayout::testGains(places, roomCounted(), room(), *room().flying, maxRows);
    for (int i = 0; i < static_cast<int>(gains.size()); ++i) {
        engine_->setTestGain(i, static_cast<float>(gains[static_cast<size_t>(i)]));
    }
}

// ---- setters --------------------------------------------------------------------------------

void AppModel::setRoomEnabled(bool enabled) {
    if (enabled == room().enabled) return;
    if (!enabled) stopFly();
    RoomState next = room();
    next.enabled = enabled;
    setRoom(next);
    const bool anyPlaced =
        std::any_of(rows().begin(), rows().end(), [](const RowState& row) { return row.place.at; });
    if (enabled && !anyPlaced) autoPlace();
    pushDelays();
    pushToRemotes();
}

void AppModel::setPlace(int slot, std::optional<Point3> at) {
    if (!validSlot(slot) || (at && !finite(*at))) return;
    const std::optional<Point3> stored = at ? std::optional(withinReach(*at)) : std::nullopt;
    updateRow(slot, [&stored](RowState& row) { row.place.at = stored; });
    if (!rows()[slot].place.zone) growRoom();
    pushDelays();
    persist(slot);
    pushToRemotes();
}

void AppModel::setStereo(int slot, bool stereo) {
    if (!validSlot(slot) || rows()[slot].place.stereo == stereo) return;
    updateRow(slot, [stereo](RowState& row) { row.place.stereo = stereo; });
    pushDelays();
    persist(slot);
    pushToRemotes();
}

void AppModel::setZone(int slot, const std::optional<std::string>& zone) {
    if (!validSlot(slot)) return;
    const std::optional<std::string> name = normalisedZone(zone);
    if (name == rows()[slot].place.zone) return;
    updateRow(slot, [&name](RowState& row) {
        row.place.zone = name;
        if (name) row.place.measuredDistance.reset();
    });
    if (!name) growRoom();
    pushDelays();
    persist(slot);
    pushToRemotes();
}

void AppModel::setMeasuredDistance(int slot, std::optional<double> metres) {
    if (!validSlot(slot)) return;
    if (metres && (!std::isfinite(*metres) || *metres <= 0 || *metres > farthestMeasuredM)) {
        return;
    }
    const Seat seat = room().seat;
    updateRow(slot, [&](RowState& row) {
        row.place.measuredDistance = metres;
        if (metres && row.place.at) {
            row.place.at = withinReach(RoomLayout::onRing(*row.place.at, *metres, seat));
        }
    });
    if (!rows()[slot].place.zone) growRoom();
    pushDelays();
    persist(slot);
    pushToRemotes();
}

void AppModel::setSeat(const Seat& seat) {
    if (!std::isfinite(seat.x) || !std::isfinite(seat.y) || !std::isfinite(seat.z) ||
        !std::isfinite(seat.face)) {
        return;
    }
    const Point3 at = withinReach({seat.x, seat.y, seat.z});
    RoomState next = room();
    next.seat = Seat{at.x, at.y, at.z, wrappedFace(seat.face)};
    setRoom(next);
    growRoom();
    pushDelays();
    pushToRemotes();
}

void AppModel::setStage(double widthDeg, double focus) {
    if (!std::isfinite(widthDeg) || !std::isfinite(focus)) return;
    RoomState next = room();
    next.stageWidthDeg = bounded(widthDeg, kMinStageWidthDeg, kMaxStageWidthDeg);
    setRoom(next);
    next.focus = bounded(focus, 0, 1);
    setRoom(next);
    pushMix();
    pushToRemotes();
}

void AppModel::setRoomSize(double width, double depth, double height) {
    if (!std::isfinite(width) || !std::isfinite(depth) || !std::isfinite(height)) return;
    RoomState next = room();
    next.width = bounded(width, kMinRoomSide, kMaxRoomSide);
    setRoom(next);
    next.depth = bounded(depth, kMinRoomSide, kMaxRoomSide);
    setRoom(next);
    next.height = bounded(height, kMinRoomHeight, kMaxRoomHeight);
    setRoom(next);
    growRoom();
    pushToRemotes();
}

// ---- the flight -----------------------------------------------------------------------------

void AppModel::fly(const Point3& at) {
    if (!room().enabled || !finite(at)) return;
    if (!flyStarted_) startFly();
    RoomState next = room();
    next.flying = at;
    setRoom(next);
    pushTestGains();
    armFlySafety();
    pushToRemotes();
}

void AppModel::startFly() {
    if (!room().enabled || flyStarted_) return;
    flyStarted_ = true;
    if (isRunning() && mediaIsPlaying()) {
        if (seams_.sendMediaCommand) seams_.sendMediaCommand(kPause);
        flyPausedMusic_ = true;
    }
    armFlySafety();
}

void AppModel::armFlySafety() {
    const uint64_t generation = ++flyGeneration_;
    mainQueue().asyncAfter(flySafetySec, weakly([generation](AppModel& model) {
                               if (model.flyGeneration_ == generation) model.stopFly();
                           }));
}

void AppModel::stopFly() {
    ++flyGeneration_;
    for (int i = 0; i < maxRows; ++i) engine_->setTestGain(i, 0);
    const bool wasFlying = flyStarted_ || room().flying;
    flyStarted_ = false;
    if (room().flying) {
        RoomState next = room();
        next.flying.reset();
        setRoom(next);
    }
    if (flyPausedMusic_) {
        flyPausedMusic_ = false;
        if (seams_.sendMediaCommand) seams_.sendMediaCommand(kPlay);
    }
    if (wasFlying) pushToRemotes();
}

}  // namespace ondrel
