// The notices, the outputs that can still be connected, and the outputs in the mix with their
// actions.

#include <cmath>

#include "app/model/app_model.h"
#include "app/palette/catalog_support.h"
#include "app/palette/palette_catalog.h"
#include "core/system/localized_text.h"

namespace ondrel {

using catalog::entry;
using catalog::q;
using Section = PaletteItem::Section;

std::vector<PaletteItem> PaletteCatalog::notices() const {
    std::vector<PaletteItem> items;
    AppModel* model = &model_;
    for (const Notice& notice : model_.notices()) {
        PaletteItem item = entry(
            q("notice:" + notice.id), q(notice.title), Section::notices,
            notice.tone == Notice::Tone::good ? "checkmark.circle" : "exclamationmark.triangle", {},
            [model, notice] { model->act(notice, NoticeButton::primary); });
        item.subtitle = q(trFormat("%@ · %@", {notice.primary, notice.line}));
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<PaletteItem> PaletteCatalog::connect() const {
    std::vector<PaletteItem> items;
    if (model_.regularRowCount() > AppModel::maxRegularRows - 1) return items;  // the mix is full
    AppModel* model = &model_;
    for (const AudioDevice& device : model_.availableDevices()) {
        PaletteItem item = entry(q("device:" + device.uid), q(device.name), Section::connect, "",
                                 {"connect", "add", "output", "speaker"},
                                 [model, uid = device.uid] { model->addOutput(uid); });
        item.subtitle = q(trFormat("Add output · %@", {device.shownTransport()}));
        item.icon = PaletteItem::Device{device.kind()};
        items.push_back(std::move(item));
    }
    if (model_.airplayAvailable()) {
        for (const AirPlayReceiver& receiver : model_.availableAirPlayReceivers()) {
            PaletteItem item =
                entry(q("airplay:" + receiver.id), q(receiver.name), Section::connect,
                      "airplayaudio", {"connect", "add", "output", "speaker", "airplay", "homepod"},
                      [model, receiver] { model->addAirPlayOutput(receiver); });
            item.subtitle = receiver.host ? q(tr("Add output · AirPlay"))
                                          : q(tr("Add output · AirPlay · resolving…"));
            items.push_back(std::move(item));
        }
    }
    for (const CastDevice& device : model_.availableCastDevices()) {
        PaletteItem item = entry(q("cast:" + device.id), q(device.name), Section::connect, "tv",
                                 {"connect", "add", "output", "tv", "cast", "chromecast"},
                                 [model, device] { model->addCastOutput(device); });
        if (!device.host)
            item.subtitle = q(tr("Add output · Google Cast · resolving…"));
        else if (device.busyWith)
            item.subtitle = q(trFormat("Add output · Google Cast · in use, playing %@",
                                       {isolated(*device.busyWith)}));
        else
            item.subtitle = q(tr("Add output · Google Cast"));
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<PaletteItem> PaletteCatalog::outputs() const {
    std::vector<PaletteItem> items;
    for (const ShownRow& shown : model_.displayRows()) {
        const RowState& row = shown.row;
        PaletteItem item =
            entry(q("output:") + rowIDText(row.id), q(model_.rowName(shown.slot, false)),
                  Section::outputs, "hifispeaker", {"output"});
        item.subtitle = q(model_.meta(shown.slot));
        if (row.isAirPlay())
            item.icon = PaletteItem::Symbol{"airplayaudio"};
        else if (row.isCast())
            item.icon = PaletteItem::Symbol{"tv"};
        else if (row.isGuest())
            item.icon = PaletteItem::Symbol{"person.wave.2"};
        else if (std::optional<AudioDevice> device = model_.device(row.deviceUID))
            item.icon = PaletteItem::Device{device->kind()};
        item.children = outputActions(shown.slot, row);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<PaletteItem> PaletteCatalog::outputActions(int slot, const RowState& row) const {
    AppModel* model = &model_;
    const RowID id = row.id;
    // Runs `body` with the row's slot at the moment the action runs; nothing once it is gone.
    auto onRow = [model, id](std::function<void(AppModel&, int)> body) {
        return [model, id, body = std::move(body)] {
            if (std::optional<int> now = slotOf(*model, id)) body(*model, *now);
        };
    };
    std::vector<PaletteItem> actions;
    auto add = [&](const char* key, QString title, const char* icon, QStringList keywords,
                   std::function<void()> run) {
        actions.push_back(entry(QString::fromLatin1(key), std::move(title), Section::outputs, icon,
                                std::move(keywords), std::move(run)));
    };

    if (!row.disabled) {
        add("mute", row.muted ? q(tr("Unmute")) : q(tr("Mute")),
            row.muted ? "speaker.wave.2" : "speaker.slash", {"silence"},
            onRow([](AppModel& m, int s) { m.toggleMuted(s); }));
        if (model_.rows().size() >= 2)
            add("solo",
                model_.isSoloed(slot) ? q(tr("Unmute the others")) : q(tr("Hear only this")),
                "headphones", {"solo"}, onRow([](AppModel& m, int s) { m.toggleSolo(s); }));
        add("eq", q(tr("Equaliser…")), "slider.vertical.3", {"eq", "tone", "bass", "treble"},
            onRow([](AppModel& m, int s) { m.openEQ(EQTarget::row(s)); }));
        if (row.eq.enabled && !row.eq.isFlat())
            add("eq-off", q(tr("Turn the equaliser off")), "slider.vertical.3", {"eq"},
                onRow([](AppModel& m, int s) { m.toggleEQ(s); }));
        if (row.delayMs != 0) {
            const auto ms =
                static_cast<long long>(std::round(row.streamLatencyMs + row.measuredLatencyMs));
            add("reset-delay", q(trFormat("Reset delay to %lld ms", {std::to_string(ms)})),
                "arrow.counterclockwise", {"delay", "latency", "timing"},
                onRow([](AppModel& m, int s) { m.setDelay(s, 0); }));
        }
        if (model_.canCalibrate(slot))
            add("measure", q(tr("Measure how late this is…")), "waveform.badge.mic",
                {"calibrate", "delay", "latency", "sync", "microphone"},
                onRow([](AppModel& m, int s) {
                    if (std::shared_ptr<Calibration> running = m.calibrator()) running->cancel();
                    m.setCalibrator(m.seams().makeCalibration ? m.seams().makeCalibration(m, s)
                                                              : nullptr);
                }));
        if (model_.hasMeasuredLatency(slot))
            add("forget-measured", q(tr("Forget measured delay")), "xmark.circle",
                {"latency", "calibration"},
                onRow([](AppModel& m, int s) { m.clearMeasuredLatency(s); }));
        if (row.isAirPlay() && model_.canPair(slot))
            add("pair", q(tr("Pair…")), "link", {"code", "pin"},
                onRow([](AppModel& m, int s) { m.beginPairing(s); }));
        if (row.isAirPlay() && model_.canEnterPassword(slot))
            add("password", q(tr("Enter password…")), "key", {},
                onRow([](AppModel& m, int s) { m.beginPassword(s); }));
        if ((row.isAirPlay() || row.isCast()) && model_.canReconnect(slot))
            add("reconnect", q(tr("Reconnect")), "arrow.clockwise", {"retry", "connect"},
                onRow([](AppModel& m, int s) { m.reconnect(s); }));
    }
    add("rename", q(tr("Rename…")), "pencil", {"name"}, [rename = routes_.rename, id] {
        if (rename) rename(id);
    });
    if (model_.isRenamed(slot))
        add("reset-name", q(tr("Reset name")), "arrow.uturn.backward", {"rename"},
            onRow([](AppModel& m, int s) { m.rename(s, std::nullopt); }));
    add("disable", row.disabled ? q(tr("Enable")) : q(tr("Disable")),
        row.disabled ? "power" : "poweroff", {"turn on", "turn off"},
        onRow([](AppModel& m, int s) { m.toggleDisabled(s); }));
    if (model_.canRemove(slot)) {
        add("remove", q(tr("Remove output")), "trash", {"delete", "disconnect"},
            onRow([](AppModel& m, int s) { m.removeOutput(s); }));
        actions.back().destructive = true;
    }
    return actions;
}

}  // namespace ondrel
