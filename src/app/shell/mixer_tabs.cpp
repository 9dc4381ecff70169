#include "app/shell/mixer_tabs.h"

#include <QObject>
#include <vector>

#include "app/model/app_model.h"
#include "app/views/apps/apps_view.h"
#include "app/views/apps/mixer_tab_switch.h"
#include "app/views/main_window/main_window.h"

namespace ondrel {

namespace {

// Keeps the switch on the model's tab and both views on the window's theme; lives with the
// window.
class MixerTabsFollower : public QObject {
  public:
    MixerTabsFollower(AppModel& model, MixerTabSwitch* tabs, AppsView* apps,
                      std::function<Theme()> theme, QObject* parent)
        : QObject(parent), model_(model), tabs_(tabs), apps_(apps), theme_(std::move(theme)) {
        subscriptions_.push_back(
            model_.mainTab.observe([this] { tabs_->setSelection(model_.mainTab()); }));
        subscriptions_.push_back(model_.appearance.observe([this] { followTheme(); }));
        tabs_->setSelection(model_.mainTab());
    }
    void followTheme() {
        const Theme theme = theme_();
        tabs_->setTheme(theme);
        apps_->setTheme(theme);
    }

  private:
    AppModel& model_;
    MixerTabSwitch* tabs_;
    AppsView* apps_;
    std::function<Theme()> theme_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace

void installMixerTabs(AppModel& model, MainWindow& window, std::function<Theme()> theme) {
    const Theme now = theme();
    auto* tabs = new MixerTabSwitch(now, MixerTabSwitch::Placement::window,
                                    [&model](MixerTab tab) { model.showTab(tab); });
    auto* apps = new AppsView(model, now);
    window.setTabSwitch(tabs);
    window.setAppsView(apps);
    new MixerTabsFollower(model, tabs, apps, std::move(theme), &window);
}

}  // namespace ondrel
