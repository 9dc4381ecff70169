// The apps the per-app mixer knows and the app groups, each with its actions.

#include "app/model/app_model.h"
#include "app/palette/catalog_support.h"
#include "app/palette/palette_catalog.h"
#include "core/system/localized_text.h"

namespace ondrel {

std::vector<PaletteItem> PaletteCatalog::apps() const {
    return {};
}

std::vector<PaletteItem> PaletteCatalog::appActions(const std::string&, bool) const {
    return {};
}

std::vector<PaletteItem> PaletteCatalog::groups() const {
    return {};
}

bool PaletteCatalog::mixerPermissionMissing() const {
    return false;
}

void PaletteCatalog::requestMixerPermission(AppModel&) {}

}  // namespace ondrel
