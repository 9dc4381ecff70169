#pragma once
// The console card of the main window: the master strip with the spread of the outputs' delays,
// one output strip per shown row (96 px each), up to three suggestions of nearby outputs and the
// add slot, whose menu lists the outputs that can still be added. Scrolls sideways, from the
// reading start. A strip carried over another takes its place (the model's order changes as
// it goes); let go over the well (the window says where that is) the output is removed.
// Main thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/observed.h"
#include "app/views/rows/rename_request.h"
#include "app/views/rows/suggestion_strip.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;

namespace ondrel {

class AppModel;
class DeskAddSlot;
class DeskCard;
class DeskMasterStrip;
class DeskSpread;
class OutputStrip;
class SuggestionStrip;

class Console : public QWidget {
  public:
    static constexpr int stripWidth = 96;
    static constexpr int maxSuggestions = 3;
    // The card's room for its shadow, and the strips' least and tallest useful heights.
    static constexpr int cardChrome = 2 * 20 + 14;
    static constexpr int leastCard = 300;
    static constexpr int tallestCard = 460;
    Console(AppModel& model, RenameRequest& renaming, QWidget* parent = nullptr);
    ~Console() override;

    // What "Invite guests…" in the add menu does; without it the entry is not offered.
    void setInvite(std::function<void()> invite);
    // Whether a strip let go at a global position lands on the well, and what to show while
    // one is carried over it.
    void setWellTest(std::function<bool(QPoint)> overWell);
    void setOnWellHover(std::function<void(bool)> onWellHover);
    // The add menu as it would open now (the caller owns it).
    QMenu* makeAddMenu(QWidget* parent);
    // The card's height (between leastCardHeight() and tallestCard), without its chrome.
    void setCardHeight(int height);
    int cardHeight() const;
    // The least height that holds every strip whole (with the scroll bar under them when it
    // shows), at least leastCard.
    int leastCardHeight() const;

    DeskMasterStrip* master() const { return master_; }
    DeskSpread* spread() const { return spread_; }
    DeskAddSlot* addSlot() const { return add_; }
    const std::vector<OutputStrip*>& strips() const { return strips_; }
    const std::vector<SuggestionStrip*>& suggestions() const { return suggestions_; }
    // The strip of the row being carried, while one is.
    OutputStrip* carried() const;
    QScrollArea* scroller() const { return scroll_; }

  private:
    void follow();
    void rebuildStrips();
    void rebuildSuggestions();
    std::vector<std::pair<SuggestionStrip::Suggestion, std::string>> candidates();
    void openAddMenu();
    OutputStrip* stripFor(RowID id) const;
    void carry(RowID id, QPoint globalPos);
    void drop(RowID id, QPoint globalPos);
    void endCarry();

    AppModel& model_;
    RenameRequest& renaming_;
    std::function<void()> invite_;
    std::function<bool(QPoint)> overWell_;
    std::function<void(bool)> onWellHover_;
    std::optional<RowID> carried_;
    QPoint grabOffset_;
    QPointer<QLabel> ghost_;
    DeskCard* card_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    DeskMasterStrip* master_ = nullptr;
    DeskSpread* spread_ = nullptr;
    DeskAddSlot* add_ = nullptr;
    std::vector<OutputStrip*> strips_;
    std::vector<RowID> shownIDs_;
    std::vector<SuggestionStrip*> suggestions_;
    std::vector<std::string> suggestionKeys_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
