#pragma once
// The main window's Apps tab: the group bar (all apps, one chip per group, a new group), and
// the desk card holding one strip per app shown beside the master strip; while app volumes
// cannot work, a card in the strip area says why and offers what helps. A chip's menu and keys
// mute, edit, rename (in place, custom groups only) and remove a group (after a confirmation);
// the add slot at the row's end opens a list of installed apps to add. The selection, an open
// rename or removal and the add list are the view's own; every mixer change goes through the
// model. A hidden view does no work. Main thread.

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/observed.h"
#include "app/views/apps/group_sheet_request.h"
#include "app/views/apps/mixer_parts.h"
#include "app/views/kit/theme.h"
#include "uikit/motion.h"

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
class SurfaceFade;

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
    // The width the strips have now, on its way to stripWidth().
    double shownStripWidth() const { return shownWidth_.value(); }
    // Strips on their way out after their app left the row.
    const std::vector<AppStrip*>& leavingStrips() const { return leaving_; }
    // Whether every strip (and the add slot) fits the row's room: no scrolling, no fade.
    bool rowFits() const { return fits_; }
    QScrollArea* stripScroller() const { return scroll_; }
    // The fade over the row's trailing end while it does not fit.
    SurfaceFade* rowFade() const { return rowFade_; }
    // Right to left: the row is about to be brought to its first strip (the reading start).
    bool readingStartPending() const { return readingStart_.isActive(); }
    // The chips of the group bar scroll sideways when they outgrow it.
    QScrollArea* chipScroller() const { return chipScroll_; }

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
    void placeStrips(const std::vector<std::string>& ids, bool animate);
    void leave(AppStrip* strip, bool animate);
    void animateRow();
    void stepRow(double seconds);
    void finishRow();
    void revealChip(QWidget* chip);
    void placeRowFade();
    void bringRowToReadingStart();
    void refreshChipFade();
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
    QScrollArea* chipScroll_;
    QWidget* chipRow_;
    QHBoxLayout* chips_;
    QAbstractButton* allChip_;
    std::vector<QAbstractButton*> groupChips_;
    QAbstractButton* newGroup_;
    DeskCard* card_;
    QScrollArea* scroll_;
    SurfaceFade* rowFade_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    std::vector<AppStrip*> strips_;
    std::vector<std::string> shownIDs_;
    // Strips that come, go or slide, with where they are on the way (the row's spring).
    struct Move {
        Spring presence{0.42, 0.86};  // 0 gone … 1 in place
        Spring slide{0.42, 0.86};     // px from the strip's place
    };
    std::map<AppStrip*, Move> moving_;
    std::vector<AppStrip*> leaving_;
    Spring shownWidth_{0.42, 0.86};
    bool stripsPlaced_ = false;
    // The first app of the row when it was last brought to its reading start.
    std::optional<std::string> readingFirst_;
    bool readingPlaced_ = false;
    QTimer readingStart_;
    bool fits_ = true;
    double lastFrame_ = 0;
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
