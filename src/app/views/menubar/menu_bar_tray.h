#pragma once
// The tray icon and its panel: the status glyph inked for the desktop's scheme, the spoken
// status and the status line as its tooltip (each set only when it changes), and the panel
// opened by a click. On X11 the panel pops up under the icon (at the pointer when the tray
// does not say where its icon is), kept on the screen; on Wayland the compositor places it.
// Escape or losing activation closes it. Main thread.

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/model/observed.h"
#include "app/views/kit/status_glyph.h"
#include "app/views/kit/theme.h"
#include "app/views/menubar/menu_bar_panel.h"

class QSystemTrayIcon;

namespace ondrel {

class AppModel;
class Defaults;

namespace TrayPlacement {
// Where a `size` panel goes: under the icon's rectangle (above it when the icon sits low on
// the screen), else at `cursor`; always inside `screen`.
QRect panelRect(QSize size, const QRect& icon, QPoint cursor, const QRect& screen);
}  // namespace TrayPlacement

class MenuBarTray : public QObject {
  public:
    struct Options {
        // The desktop draws its tray on a dark surface: the glyph is inked white.
        std::function<bool()> darkTray;
        std::function<Theme()> theme;
        MenuBarPanel::Actions actions;
    };

    MenuBarTray(AppModel& model, Defaults& defaults, Options options);
    ~MenuBarTray() override;

    QSystemTrayIcon* icon() const { return tray_.get(); }
    // Made on first open; kept for the next.
    MenuBarPanel* panel() const { return panel_.get(); }
    void openPanel();
    void togglePanel();
    void closePanel();
    bool panelOpen() const;
    // What the icon shows now; the number of times each was set (they change only on change).
    StatusGlyph glyph() const { return glyph_; }
    QString toolTip() const { return toolTip_; }
    int iconSets() const { return iconSets_; }
    int toolTipSets() const { return toolTipSets_; }
    void refreshTheme();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();
    QIcon glyphIcon(StatusGlyph glyph, bool dark) const;

    AppModel& model_;
    Defaults& defaults_;
    Options options_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<MenuBarPanel> panel_;
    StatusGlyph glyph_ = StatusGlyph::idle;
    bool inkedDark_ = false;
    bool iconSet_ = false;
    QString toolTip_;
    int iconSets_ = 0;
    int toolTipSets_ = 0;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
