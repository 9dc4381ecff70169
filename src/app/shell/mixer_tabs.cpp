#include "app/shell/mixer_tabs.h"

#include <QObject>
#include <vector>

#include "app/model/app_model.h"
#include "app/views/apps/apps_view.h"
#include "app/views/apps/group_sheet_presenter.h"
#include "app/views/apps/mixer_tab_switch.h"
#include "app/views/main_window/main_window.h"
#include "app/views/main_window/sheet_host.h"

namespace ondrel {

namespace {

// Keeps the switch on the model's tab and both views on the window's theme, and holds the
// window's group-sheet request: the sheet is shown while it is set; lives with the window.
class MixerTabsFollower : public QObject {
  public:
    MixerTabsFollower(AppModel& model, MainWindow& window, std::function<Theme()> theme)
        : QObject(&window), model_(model), theme_(std::move(theme)) {
        setObjectName(QStringLiteral("mixerTabs"));
        GroupSheetPresenter::Host host;
        host.present = [&window](QWidget* sheet, std::function<void()> dismissed) {
            window.sheets()->present(sheet, false, std::move(dismissed));
        };
        host.dismiss = [&window](QWidget* sheet) { window.sheets()->dismiss(sheet); };
        host.theme = theme_;
        host.room = [&window] { return double(window.sheets()->room()); };
        sheets_ = new GroupSheetPresenter(model, std::move(host), this);
        window.onThemeChange(this, [this] {
            if (tabs_) followTheme();
        });
    }
    void attach(MixerTabSwitch* tabs, AppsView* apps) {
        tabs_ = tabs;
        apps_ = apps;
        subscriptions_.push_back(
            model_.mainTab.observe([this] { tabs_->setSelection(model_.mainTab()); }));
        tabs_->setSelection(model_.mainTab());
    }
    void followTheme() {
        const Theme theme = theme_();
        tabs_->setTheme(theme);
        apps_->setTheme(theme);
    }
    void open(const GroupSheetRequest& request) { sheets_->open(request); }

  private:
    AppModel& model_;
    std::function<Theme()> theme_;
    MixerTabSwitch* tabs_ = nullptr;
    AppsView* apps_ = nullptr;
    std::vector<Subscription> subscriptions_;
    GroupSheetPresenter* sheets_;
};

}  // namespace

void installMixerTabs(AppModel& model, MainWindow& window, std::function<Theme()> theme) {
    const Theme now = theme();
    auto* tabs = new MixerTabSwitch(now, MixerTabSwitch::Placement::window,
                                    [&model](MixerTab tab) { model.showTab(tab); });
    auto* follower = new MixerTabsFollower(model, window, std::move(theme));
    auto* apps = new AppsView(
        model, now, [follower](const GroupSheetRequest& request) { follower->open(request); });
    window.setTabSwitch(tabs);
    window.setAppsView(apps);
    follower->attach(tabs, apps);
}

void openGroupSheet(MainWindow& window, const GroupSheetRequest& request) {
    auto* follower =
        dynamic_cast<MixerTabsFollower*>(window.findChild<QObject*>(QStringLiteral("mixerTabs")));
    if (follower) follower->open(request);
}

}  // namespace ondrel
