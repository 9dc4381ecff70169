#pragma once
// The room window: a top bar, a sidebar of the speakers in this room, in other rooms and the
// listener's seat, the interactive stage in the middle and the side card on the right. It shows
// the model's rows and room; every change goes back through the window's stage actions or the
// room switch. One window, always dark (its frame too, where the desktop allows it); closing or
// hiding it ends a test-sound flight, and so does the room going off, but minimising it does not.
// With the room on and a speaker or the seat selected, the arrow keys move it 10 cm in the
// listener's frame and Alt with up and down raises or lowers it. Main thread.

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/model/model_types.h"
#include "app/model/observed.h"
#include "app/views/room/room_content.h"

class QLabel;

namespace ondrel {

class AppModel;
class MacStageActions;
class RoomBar;
class RoomSidebar;
class StageCard;
class StageModel;
class StageScene;
class StageView;
class RoomSwitch;

class RoomWindow : public QWidget {
  public:
    static constexpr QSize defaultSize{1060, 640};
    static constexpr QSize leastSize{900, 600};
    static constexpr int inspectorWidth = 380;
    // The room round the off card that its shadow (radius 24, 12 points down) takes.
    static constexpr int offCardShadow = 36;

    explicit RoomWindow(AppModel& model, QWidget* parent = nullptr);
    ~RoomWindow() override;

    std::optional<int> selection() const { return selection_; }
    void select(std::optional<int> selection);
    StageModel& stage() const { return *stage_; }
    const std::shared_ptr<MacStageActions>& actions() const { return actions_; }
    const RoomContent& content() const { return content_; }

    // One arrow key (Qt::Key_Up … Key_Right), Alt for height: moves the selection one keyboard
    // step and answers whether the key was used.
    static bool nudge(int key, bool height, const RoomState& room,
                      const std::vector<StageSpeaker>& speakers, std::optional<int> selection,
                      StageActions& actions);
    // The first key-help line that fits `width` points.
    static QString keyHelp(double width);

    RoomBar* bar() const { return bar_; }
    RoomSidebar* sidebar() const { return sidebar_; }
    StageView* stageView() const { return view_; }
    StageScene* scene() const { return scene_; }
    StageCard* card() const { return card_; }
    RoomSwitch* switchCard() const { return switchCard_; }
    QWidget* offCard() const { return offCard_; }
    QLabel* keysLabel() const { return keys_; }
    QWidget* stageArea() const { return stageArea_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void followRows();
    void endFlight();
    void layoutStage();

    AppModel& model_;
    std::shared_ptr<MacStageActions> actions_;
    std::unique_ptr<StageModel> stage_;
    std::optional<int> selection_;
    // The row behind a selected speaker: slots shift when rows are removed or moved.
    std::optional<RowID> selectedRow_;
    RoomContent content_;
    RoomBar* bar_;
    RoomSidebar* sidebar_;
    QWidget* stageArea_;
    StageView* view_;
    StageScene* scene_;  // the view's
    QLabel* keys_;
    QWidget* offCard_;
    QWidget* inspector_;
    StageCard* card_;
    RoomSwitch* switchCard_;
    QImage stageBack_;  // the stage area's background at its current size
    // The area size and direction the key help and the off card were placed for.
    std::optional<std::pair<QSize, bool>> placedFor_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
