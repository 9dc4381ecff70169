#include "app/views/rows/row_menu.h"

#include <QMenu>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/rows/rename_request.h"
#include "core/system/localized_text.h"

namespace ondrel::RowMenu {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

RowMenuItem entry(const std::string& title, std::function<void(int)> action) {
    RowMenuItem item;
    item.title = q(title);
    item.action = std::move(action);
    return item;
}

// Starts a measurement of the row, ending the one in progress first.
void measure(AppModel& model, int slot) {
    if (auto running = model.calibrator()) running->cancel();
    const auto& make = model.seams().makeCalibration;
    model.setCalibrator(make ? make(model, slot) : nullptr);
}

}  // namespace

std::vector<RowMenuItem> items(AppModel& model, int slot, RenameRequest& renaming) {
    std::vector<RowMenuItem> list;
    if (slot < 0 || slot >= int(model.rows().size())) return list;
    const RowState row = model.rows()[size_t(slot)];
    AppModel* m = &model;
    const RowID id = row.id;
    RenameRequest* rename = &renaming;
    list.push_back(entry(tr("Rename…"), [rename, id](int) { rename->set(id); }));
    if (model.isRenamed(slot)) {
        list.push_back(entry(tr("Reset name"), [m](int s) { m->rename(s, std::nullopt); }));
    }
    list.push_back(
        entry(row.disabled ? tr("Enable") : tr("Disable"), [m](int s) { m->toggleDisabled(s); }));
    if (!row.disabled) {
        list.push_back(
            entry(row.muted ? tr("Unmute") : tr("Mute"), [m](int s) { m->toggleMuted(s); }));
        list.push_back(entry(tr("Equaliser…"), [m](int s) { m->openEQ(EQTarget::row(s)); }));
        if (row.eq.enabled && !row.eq.isFlat()) {
            list.push_back(entry(tr("Turn the equaliser off"), [m](int s) { m->toggleEQ(s); }));
        }
        if (row.delayMs != 0) {
            const double shown = row.streamLatencyMs + row.measuredLatencyMs;
            const long long ms = std::isfinite(shown) ? std::llround(shown) : 0;
            list.push_back(entry(trFormat("Reset delay to %lld ms", {std::to_string(ms)}),
                                 [m](int s) { m->setDelay(s, 0); }));
        }
        if (model.canCalibrate(slot)) {
            list.push_back(entry(tr("Measure how late this is…"), [m](int s) { measure(*m, s); }));
        }
        if (model.hasMeasuredLatency(slot)) {
            list.push_back(
                entry(tr("Forget measured delay"), [m](int s) { m->clearMeasuredLatency(s); }));
        }
        if (row.isCast() && !row.heldAfterRestart && model.canReconnect(slot)) {
            list.push_back(entry(tr("Reconnect"), [m](int s) { m->reconnect(s); }));
        }
        if (row.heldAfterRestart) {
            list.push_back(entry(tr("Reconnect"), [m](int s) { m->reconnectHeld(s); }));
        }
        if (row.isAirPlay() && !row.heldAfterRestart) {
            if (model.canPair(slot)) {
                list.push_back(entry(tr("Pair…"), [m](int s) { m->beginPairing(s); }));
            }
            if (model.canEnterPassword(slot)) {
                list.push_back(entry(tr("Enter password…"), [m](int s) { m->beginPassword(s); }));
            }
            if (model.canReconnect(slot)) {
                list.push_back(entry(tr("Reconnect"), [m](int s) { m->reconnect(s); }));
            }
        }
    }
    RowMenuItem separator;
    separator.isSeparator = true;
    list.push_back(separator);
    RowMenuItem remove = entry(tr("Remove output"), [m](int s) { m->removeOutput(s); });
    remove.destructive = true;
    remove.enabled = model.canRemove(slot);
    list.push_back(remove);
    return list;
}

std::optional<int> slotOf(const AppModel& model, RowID id) {
    const auto& rows = model.rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == id) return int(i);
    }
    return std::nullopt;
}

QMenu* make(AppModel& model, RowID id, const std::vector<RowMenuItem>& items, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const RowMenuItem& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        // Titles hold no outside names, but "&" would still mark a shortcut.
        QAction* action = menu->addAction(QString(item.title).replace('&', QStringLiteral("&&")));
        action->setEnabled(item.enabled);
        if (!item.enabled) continue;
        AppModel* m = &model;
        auto run = item.action;
        QObject::connect(action, &QAction::triggered, menu, [m, id, run] {
            if (const std::optional<int> slot = slotOf(*m, id)) run(*slot);
        });
    }
    return menu;
}

QMenu* make(AppModel& model, int slot, RenameRequest& renaming, QWidget* parent) {
    if (slot < 0 || slot >= int(model.rows().size())) return nullptr;
    return make(model, model.rows()[size_t(slot)].id, items(model, slot, renaming), parent);
}

}  // namespace ondrel::RowMenu
