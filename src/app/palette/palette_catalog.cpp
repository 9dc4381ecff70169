#include "app/palette/palette_catalog.h"

#include "app/model/app_model.h"

namespace ondrel {

PaletteCatalog::PaletteCatalog(AppModel& model, PaletteRoutes routes)
    : model_(model), routes_(std::move(routes)) {}

std::vector<PaletteItem> PaletteCatalog::items() const {
    std::vector<PaletteItem> all;
    for (auto part : {notices(), connect(), outputs(), apps(), groups(), commands(), settings()})
        for (PaletteItem& item : part) all.push_back(std::move(item));
    return all;
}

std::vector<Subscription> PaletteCatalog::observe(const AppModel& m,
                                                  std::function<void()> changed) {
    std::vector<Subscription> all;
    auto add = [&](const auto& property) { all.push_back(property.observe(changed)); };
    add(m.rows);
    add(m.outputDevices);
    add(m.airplayReceivers);
    add(m.castDevices);
    add(m.airplayAvailable);
    add(m.isRunning);
    add(m.blackHoleInstalled);
    add(m.canInstallDriver);
    add(m.startError);
    add(m.restoredOutput);
    add(m.dismissedNotices);
    add(m.preSolo);
    add(m.calibrator);
    add(m.appearance);
    add(m.showInMenuBar);
    add(m.openAtLogin);
    add(m.playbackMode);
    add(m.syncSlowSpeakers);
    add(m.visualiserHidden);
    add(m.visualiserStyle);
    add(m.mixer);
    add(m.mainTab);
    add(m.appSources);
    add(m.mixerPermission);
    add(m.soloedApp);
    return all;
}

QString PaletteCatalog::rowIDText(RowID id) {
    return QStringLiteral("%1").arg(id.value, 16, 16, QLatin1Char('0')).toUpper();
}

std::optional<int> PaletteCatalog::slotOf(const AppModel& model, RowID id) {
    const std::vector<RowState>& rows = model.rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return static_cast<int>(i);
    return std::nullopt;
}

}  // namespace ondrel
