#include "app/views/room/mac_stage_actions.h"

#include "app/model/app_model.h"
#include "core/engine/audio_devices.h"

namespace ondrel {

void MacStageActions::move(int id, const Point3& at) {
    if (model_) model_->setPlace(id, at);
}

void MacStageActions::setStereo(int id, bool stereo) {
    if (model_) model_->setStereo(id, stereo);
}

void MacStageActions::setZone(int id, const std::optional<std::string>& zone) {
    if (model_) model_->setZone(id, zone);
}

void MacStageActions::setSeat(const Seat& seat) {
    if (model_) model_->setSeat(seat);
}

void MacStageActions::setStage(double widthDeg, double focus) {
    if (model_) model_->setStage(widthDeg, focus);
}

void MacStageActions::fly(const std::optional<Point3>& at) {
    if (!model_) return;
    if (at)
        model_->fly(*at);
    else
        model_->stopFly();
}

namespace RoomSpeakers {

std::string kind(const std::string& t) {
    if (t == "Built-in") return "builtIn";
    if (t == "Bluetooth") return "bluetooth";
    if (t == "USB") return "usb";
    if (t == "HDMI" || t == "DisplayPort") return "hdmi";
    if (t == "AirPlay") return "airplay";
    return "other";
}

std::vector<StageSpeaker> speakers(const AppModel& model) {
    std::vector<StageSpeaker> list;
    for (const ShownRow& shown : model.displayRows()) {
        const RowState& row = shown.row;
        if (!row.deviceUID && !row.airplayID && !row.castID && !row.guestID) continue;
        std::string word, kindWord;
        if (row.airplayID) {
            word = "AirPlay";
            kindWord = "airplay";
        } else if (row.castID) {
            word = "Cast";
            kindWord = "cast";
        } else {
            const std::optional<AudioDevice> device = model.device(row.deviceUID);
            word = device ? AudioDevices::transportLabel(device->transportType) : "Audio";
            kindWord = kind(word);
        }
        StageSpeaker s;
        s.id = shown.slot;
        s.key = std::to_string(row.id.value);  // the row, wherever its slot moves
        s.name = model.rowName(shown.slot, false);
        s.shortName = s.name;
        s.kind = kindWord;
        s.hue = row.hue;
        // Localised here, once: the cards show it as given.
        s.transport = AudioDevices::shownTransport(word);
        s.place = row.place;
        s.muted = row.muted || row.disabled;
        list.push_back(std::move(s));
    }
    return list;
}

}  // namespace RoomSpeakers
}  // namespace ondrel
