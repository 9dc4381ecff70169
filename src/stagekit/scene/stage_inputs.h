#pragma once
// What the stage view hands its scene: the room and the seat as shown (a face or width being
// dragged included), the speakers and where each is drawn, the selection, the model, the host,
// the style, the stage area and the room's name and floor box. Main thread.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "remotekit/room/room_state.h"
#include "stagekit/model/stage_actions.h"
#include "stagekit/model/stage_model.h"
#include "stagekit/paint/stage_painter.h"

namespace ondrel {

struct StageInputs {
    RoomState room;
    Seat seat;
    double widthDeg = 30;
    std::vector<StageSpeaker> speakers;
    std::vector<StagePainter::Placed> placed;
    std::optional<int> selection;
    // Writes the selection back to its owner; the scene never keeps it.
    std::function<void(std::optional<int>)> select;
    StageModel* model = nullptr;
    std::shared_ptr<StageActions> actions;
    StageStyle style = StageStyle::ondrel();
    StageLayout layout;
    QString roomName;
    StageBox box;
};

// The selection value that stands for the listener's seat.
inline constexpr int seatSelection = -1;

}  // namespace ondrel
