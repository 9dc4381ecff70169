#pragma once
// The main window's Apps tab: the group bar (all apps, one chip per group, a new group), and
// the desk card holding one strip per app shown beside the master strip; while app volumes
// cannot work, a card in the strip area says why and offers what helps. A chip's menu and keys
// mute, edit, rename (in place, custom groups only) and remove a group (after a confirmation);
// the add slot at the row's end opens a list of installed apps to add. The selection, an open
// rename or removal and the add list are the view's own; every mixer change goes through the
// model. A hidden view does no work. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/observed.h"
#include "app/views/apps/group_sheet_request.h"
#include "app/views/apps/mixer_parts.h"
#include "app/views/kit/theme.h"

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QScrollArea;

namespace ondrel {

class AppModel;
class AppStrip;
class DeskCard;
class DeskMasterStrip;
class DeskAddSlot;
class AddAppLayer;

class AppsView : public QWidget {
  public:
    // Asks the window to show the group sheet.
    using OpenGroupSheet = std::function<void(const GroupSheetRequest&)>;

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

    // A group chip's menu as it reads now (the caller owns it).
    QMenu* groupMenu(const std::string& groupID, QWidget* parent);
    // A key on a group's chip: true when it was taken.
    bool chipKey(const QKeyEvent& key, const std::string& groupID);
    void startRename(const std::string& groupID);
    void commitRename(const std::string& groupID);
    const std::optional<std::string>& renaming() const { return renaming_; }
    QLineEdit* renameField() const { return renameField_; }
    // The removal confirmation while one is shown.
    const std::optional<std::string>& removing() const { return removing_; }
    QMessageBox* removalAlert() const { return removalAlert_; }
    void askToRemove(const std::string& groupID);

    // The add slot and the list of installed apps it opens.
    DeskAddSlot* addSlot() const { return addSlot_; }
    bool addingApp() const { return addingApp_; }
    void setAddingApp(bool adding);
    AddAppLayer* addLayer() const { return addLayer_; }
    const std::optional<std::vector<std::string>>& installedApps() const { return installed_; }
    // Installed apps not listed yet, by name.
    std::vector<std::string> appPool() const;
    // The note of a selected group with nothing to show, with its "Edit members".
    QWidget* emptyGroupNote() const { return emptyNote_; }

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
    void refreshRename();
    void refreshRemoval();
    void closeRename();
    void scanInstalled();
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    QWidget* emptyNote_ = nullptr;
    DeskAddSlot* addSlot_;
    AddAppLayer* addLayer_;
    bool addingApp_ = false;
    std::optional<std::vector<std::string>> installed_;
    std::optional<std::string> renaming_;
    QLineEdit* renameField_ = nullptr;
    std::optional<std::string> removing_;
    QMessageBox* removalAlert_ = nullptr;
    DeskMasterStrip* master_;
    QLabel* preset_;
    std::vector<Subscription> subscriptions_;
    bool refreshQueued_ = false;
};

}  // namespace ondrel
