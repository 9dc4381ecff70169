#pragma once
// The command palette and the settings card on the main window: the window's search request
// (Ctrl+K, the menu's "Search…") opens the palette and closes it again; its Settings button
// opens the card on General; the palette's routes open the card on a chosen tab, the invite
// sheet, the room window and an inline rename. The open palette lists again whenever the model
// changes, keeping its selection.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "app/model/observed.h"
#include "app/palette/palette_routes.h"
#include "app/views/palette/command_palette_sheet.h"
#include "app/views/settings/settings_sheet.h"

namespace ondrel {

class AppModel;
class MainWindow;

class WindowCards : public QObject {
  public:
    struct Services {
        SettingsSheet::Environment settings;
        std::function<void()> openRoom;  // none: the palette's Room command does nothing
        // The Apps tab's group sheet; none: "New group…" and "Edit members…" only switch tabs.
        std::function<void(const GroupSheetRequest&)> openGroupSheet;
    };

    // Hooks itself into `window` (and lives as long as it).
    WindowCards(MainWindow& window, AppModel& model, Services services);
    ~WindowCards() override;

    // Opens the palette, or closes it when it is open.
    void togglePalette();
    void openSettings(SettingsTab tab);
    CommandPaletteSheet* palette() const { return palette_; }
    SettingsSheet* settings() const { return settings_; }
    PaletteRoutes routes();
    // The height the palette may take in this window: its height less 56 and 32, at least 200.
    double paletteRoom() const;

  protected:
    // The window's height decides the palette's room.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // After the window took its new theme: the palette repaints in it and the card is made
    // again on the same tab.
    void followTheme();

    MainWindow& window_;
    AppModel& model_;
    Services services_;
    QPointer<CommandPaletteSheet> palette_;
    QPointer<SettingsSheet> settings_;
    std::vector<Subscription> watching_;
    bool refreshQueued_ = false;
};

}  // namespace ondrel
