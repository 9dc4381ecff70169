#include "stagekit/model/stage_actions.h"

namespace ondrel {

bool StageActions::canAim() const {
    return false;
}
bool StageActions::canRange() const {
    return true;
}

}  // namespace ondrel
