#pragma once
// What joins the stage to the application model: the stage's requests become the model's room
// operations, and the model's rows become the stage's speakers with their kinds and transport
// words. Main thread.

#include <optional>
#include <string>
#include <vector>

#include "stagekit/model/stage_actions.h"
#include "stagekit/stage/stage_speaker.h"

namespace ondrel {

class AppModel;

// The desktop's stage actions. It never owns the model: the window that makes it calls
// `forget()` before the model can go, and every request after that does nothing. This computer
// cannot range or aim speakers (only the phone remote can).
class MacStageActions : public StageActions {
  public:
    explicit MacStageActions(AppModel& model) : model_(&model) {}
    void forget() { model_ = nullptr; }

    void move(int id, const Point3& at) override;
    void setStereo(int id, bool stereo) override;
    void setZone(int id, const std::optional<std::string>& zone) override;
    void setSeat(const Seat& seat) override;
    void setStage(double widthDeg, double focus) override;
    void fly(const std::optional<Point3>& at) override;
    void startRange() override {}
    void aim(int) override {}
    bool canAim() const override { return false; }
    bool canRange() const override { return false; }

  private:
    AppModel* model_;
};

namespace RoomSpeakers {

// The kind word of a local device's transport word ("Built-in" → "builtIn", "HDMI" and
// "DisplayPort" → "hdmi", ... any other → "other").
std::string kind(const std::string& transport);
// One speaker for each shown row that has an output, in the display order; its id is the
// row's slot and its transport word is already localised.
std::vector<StageSpeaker> speakers(const AppModel& model);

}  // namespace RoomSpeakers
}  // namespace ondrel
