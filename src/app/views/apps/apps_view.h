#pragma once
// The main window's Apps tab: the group bar (all apps, one chip per group, a new group), and
// the desk card holding one strip per app shown beside the master strip; while app volumes
// cannot work, a card in the strip area says why and offers what helps. The selection of a
// group is the view's own; every mixer change goes through the model. A hidden view does no
// work. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/observed.h"
#include "app/views/apps/mixer_parts.h"
#include "app/views/kit/theme.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace ondrel {

class AppModel;
class AppStrip;
class DeskCard;
class DeskMasterStrip;

class AppsView : public QWidget {
  public:
    // Opens the group sheet: none for a new group, else the group's id.
    using OpenGroupSheet = std::function<void(std::optional<std::string> groupID)>;

    AppsView(AppModel& model, const Theme& theme, OpenGroupSheet openGroupSheet = {},
             QWidget* parent = nullptr);
    ~AppsView() override;
    void setTheme(const Theme& theme);

    static std::string symbol(const MixerGroup& group);

    const std::optional<std::string>& selection() const { return selection_; }
    void select(std::optional<std::string> groupID);
    std::optional<MixerBlock> block() const { return block_; }
    bool permissionDeferred() const { return permissionDeferred_; }

    // The parts, for the window and the tests.
    const std::vector<AppStrip*>& strips() const { return strips_; }
    AppStrip* strip(const std::string& id) const;
    QAbstractButton* allChip() const { return allChip_; }
    QAbstractButton* groupChip(const std::string& groupID) const;
    QAbstractButton* newGroupButton() const { return newGroup_; }
    DeskMasterStrip* master() const { return master_; }
    QWidget* notice() const { return notice_; }
    // The notice's buttons by title.
    QAbstractButton* noticeButton(const QString& title) const;
    double stripWidth() const { return stripWidth_; }

  protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void watch();
    void refresh();
    void refreshSoon();
    void refreshBar();
    void refreshStrips();
    void refreshNotice();
    void refreshMaster();
    std::optional<MixerGroup> selectedGroup() const;

    AppModel& model_;
    Theme theme_;
    OpenGroupSheet openGroupSheet_;
    std::optional<std::string> selection_;
    std::vector<std::string> groupIDs_;
    bool permissionDeferred_ = false;
    std::optional<MixerBlock> block_;
    double stripWidth_ = 150;

    QWidget* bar_;
    QHBoxLayout* chips_;
    QAbstractButton* allChip_;
    std::vector<QAbstractButton*> groupChips_;
    QAbstractButton* newGroup_;
    DeskCard* card_;
    QScrollArea* scroll_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    std::vector<AppStrip*> strips_;
    std::vector<std::string> shownIDs_;
    QWidget* notice_ = nullptr;
    DeskMasterStrip* master_;
    QLabel* preset_;
    std::vector<Subscription> subscriptions_;
    bool refreshQueued_ = false;
};

}  // namespace ondrel
