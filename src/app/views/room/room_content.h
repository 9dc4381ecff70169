#pragma once
// What every part of the room window reads: the model's room and the speakers made from its
// rows, the selection and how to change it, the window's stage model and actions, and the room
// switch. Main thread.

#include <functional>

#include "stagekit/cards/stage_card.h"

namespace ondrel {

struct RoomContent {
    StageCardInputs stage;  // room, speakers, selection, select, model, style, actions
    std::function<void(bool)> setEnabled;
};

}  // namespace ondrel
