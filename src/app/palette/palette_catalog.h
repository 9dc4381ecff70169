#pragma once
// The command palette's whole item list, built from the live model each time it is read:
// notices, outputs to connect, outputs in the mix with their actions, apps, groups, commands
// and settings, in that order. The builders only read; the items' actions call the model or
// one of the main window's routes when they run, looking rows up again by identity so that an
// action chosen after the rows moved acts on the same output, and one whose row is gone does
// nothing.
//
// Main thread only, like the model.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/model_types.h"
#include "app/model/observed.h"
#include "app/palette/palette_item.h"
#include "app/palette/palette_routes.h"

namespace ondrel {

class AppModel;
struct RowState;

class PaletteCatalog {
  public:
    PaletteCatalog(AppModel& model, PaletteRoutes routes);

    std::vector<PaletteItem> items() const;

    // Calls `changed` after any change of what the items are built from, so that an open
    // palette can list again.
    static std::vector<Subscription> observe(const AppModel& model, std::function<void()> changed);

    // A row identity as the output items' ids carry it: sixteen upper-case hex digits.
    static QString rowIDText(RowID id);
    // The slot of the row with that identity now, none once it is gone.
    static std::optional<int> slotOf(const AppModel& model, RowID id);

  private:
    std::vector<PaletteItem> notices() const;
    std::vector<PaletteItem> connect() const;
    std::vector<PaletteItem> outputs() const;
    std::vector<PaletteItem> outputActions(int slot, const RowState& row) const;
    std::vector<PaletteItem> apps() const;
    std::vector<PaletteItem> appActions(const std::string& app, bool playing) const;
    std::vector<PaletteItem> groups() const;
    // The computer's audio-capture permission is not granted (only the simulated backend can
    // say so on Linux), and the request for it.
    bool mixerPermissionMissing() const;
    static void requestMixerPermission(AppModel& model);
    std::vector<PaletteItem> commands() const;
    std::vector<PaletteItem> settings() const;

    AppModel& model_;
    PaletteRoutes routes_;
};

}  // namespace ondrel
