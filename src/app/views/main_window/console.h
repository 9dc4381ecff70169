#pragma once
// The console card of the main window: the master strip with the spread of the outputs' delays,
// one output strip per shown row (96 px each) and the add slot, whose menu lists the outputs
// that can still be added. Scrolls sideways, from the reading start. Main thread.

#include <QWidget>
#include <functional>
#include <vector>

#include "app/model/observed.h"
#include "app/views/rows/rename_request.h"

class QHBoxLayout;
class QMenu;
class QScrollArea;

namespace ondrel {

class AppModel;
class DeskAddSlot;
class DeskCard;
class DeskMasterStrip;
class DeskSpread;
class OutputStrip;

class Console : public QWidget {
  public:
    static constexpr int stripWidth = 96;
    Console(AppModel& model, RenameRequest& renaming, QWidget* parent = nullptr);
    ~Console() override;

    // What "Invite guests…" in the add menu does; without it the entry is not offered.
    void setInvite(std::function<void()> invite);
    // The add menu as it would open now (the caller owns it).
    QMenu* makeAddMenu(QWidget* parent);
    // The card's height for a given room (the strips' tallest useful size when there is room).
    void setCardHeight(int height);

    DeskMasterStrip* master() const { return master_; }
    DeskSpread* spread() const { return spread_; }
    DeskAddSlot* addSlot() const { return add_; }
    const std::vector<OutputStrip*>& strips() const { return strips_; }
    QScrollArea* scroller() const { return scroll_; }

  private:
    void follow();
    void rebuildStrips();
    void openAddMenu();

    AppModel& model_;
    RenameRequest& renaming_;
    std::function<void()> invite_;
    DeskCard* card_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    DeskMasterStrip* master_ = nullptr;
    DeskSpread* spread_ = nullptr;
    DeskAddSlot* add_ = nullptr;
    std::vector<OutputStrip*> strips_;
    std::vector<RowID> shownIDs_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
