#pragma once
// The room stage as a host embeds it: from the host's room, speakers and selection it works out
// which speakers stand on the stage and where (a speaker being dragged where the drag shows it),
// which stand on the shelf in other rooms, and the stage's scale; it stacks the interactive
// scene under the shelf and zooms with the wheel over the whole. Everything the user changes
// reaches the host through its actions; the selection comes back through `selectionChanged`.
//
// The view uses the host's stage model when given one (the host's own controls may drive it),
// else exactly one of its own. It is always laid out left to right. Main thread.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "stagekit/model/stage_actions.h"
#include "stagekit/model/stage_model.h"
#include "stagekit/scene/stage_scene.h"
#include "stagekit/view/scroll_zoom.h"
#include "stagekit/view/stage_pointer.h"
#include "stagekit/view/stage_shelf.h"

namespace ondrel {

class StageView : public QWidget {
    Q_OBJECT

  public:
    // The selection value for the listener's seat.
    static constexpr int seatID = seatSelection;

    explicit StageView(std::shared_ptr<StageActions> actions, StageModel* model = nullptr,
                       QWidget* parent = nullptr);
    ~StageView() override;

    void setRoom(const RoomState& room);
    // Every speaker the host shows, placed or not, in the host's order. When the speakers'
    // ids shift (a row before them went or moved), a gesture in progress ends, the dragged
    // points and the shelf's fresh mark clear, and the selection follows its row.
    void setSpeakers(std::vector<StageSpeaker> speakers);
    void setSelection(std::optional<int> selection);
    void setStyle(const StageStyle& style);
    void setRoomName(const QString& name);
    // The heights at the top and the bottom that the host's own controls cover.
    void setClear(double top, double bottom);

    const RoomState& room() const { return room_; }
    const std::vector<StageSpeaker>& speakers() const { return speakers_; }
    std::optional<int> selection() const { return selection_; }
    StageModel& model();
    StageScene* scene() const { return scene_; }
    StageShelf* shelf() const { return shelf_; }
    StagePointer& pointer() { return pointer_; }
    // The scale the stage is drawn at (its target while it springs), points per metre.
    double scale() const { return scale_; }
    // The scene's inputs as last built.
    const StageInputs& inputs() const { return scene_->inputs(); }

  Q_SIGNALS:
    // The user chose a speaker, the seat or nothing.
    void selectionChanged(std::optional<int> selection);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void watchModel();
    void refresh();
    void choose(std::optional<int> selection);
    void followShiftedSlots(const std::vector<StageSpeaker>& next);

    std::shared_ptr<StageActions> actions_;
    QPointer<StageModel> external_;
    std::unique_ptr<StageModel> own_;
    StageModel* watched_ = nullptr;
    QList<QMetaObject::Connection> links_;
    RoomState room_;
    std::vector<StageSpeaker> speakers_;
    std::optional<int> selection_;
    // The host set the selection since it last gave the speakers.
    bool hostSelected_ = false;
    StageStyle style_ = StageStyle::ondrel();
    QString roomName_;
    double clearTop_ = 0;
    double clearBottom_ = 0;
    std::optional<double> lastSize_;
    double scale_ = 0;
    StageScene* scene_;
    StageShelf* shelf_;
    StagePointer pointer_;
    ScrollZoom::Watch* wheel_;
};

}  // namespace ondrel
