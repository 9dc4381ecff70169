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
