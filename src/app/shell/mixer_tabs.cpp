#include "app/shell/mixer_tabs.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "app/model/app_model.h"
#include "app/views/apps/apps_view.h"
#include "app/views/apps/group_sheet.h"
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
        : QObject(&window), model_(model), window_(window), theme_(std::move(theme)) {
        setObjectName(QStringLiteral("mixerTabs"));
    }
    void attach(MixerTabSwitch* tabs, AppsView* apps) {
        tabs_ = tabs;
        apps_ = apps;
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
    void open(const GroupSheetRequest& request) {
        model_.showTab(MixerTab::apps);
        if (sheet_ && request_ == request) return;
        if (sheet_) window_.sheets()->dismiss(sheet_);
        request_ = request;
        // The sheet closes itself through its slot, so a later sheet is never the one closed.
        auto slot = std::make_shared<QPointer<QWidget>>();
        auto* sheet = new GroupSheet(
            model_, theme_(), request,
            [this, slot] {
                if (*slot) window_.sheets()->dismiss(*slot);
            },
            window_.sheets()->room());
        *slot = sheet;
        sheet_ = sheet;
        window_.sheets()->present(sheet, false, [this, slot] {
            if (sheet_ == *slot) {
                sheet_ = nullptr;
                request_.reset();
            }
        });
    }

  private:
    AppModel& model_;
    MainWindow& window_;
    std::function<Theme()> theme_;
    MixerTabSwitch* tabs_ = nullptr;
    AppsView* apps_ = nullptr;
    std::vector<Subscription> subscriptions_;
    QPointer<QWidget> sheet_;
    std::optional<GroupSheetRequest> request_;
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
