#pragma once
// The card of the selected speaker, in one of three forms chosen from its place: placed (the
// placing tiles or three exact coordinate cells, its share of the music, stereo or mono, aim,
// another room), away (it stands in another room and can be brought back) or unplaced (it can
// be put in front of the listener). The card changes nothing itself: every control calls the
// host's actions with the speaker's id, and the host's next speaker and room rebuild the card.
// Main thread.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "remotekit/room/room_state.h"
#include "remotekit/stage/mix2.h"
#include "stagekit/model/stage_actions.h"
#include "stagekit/stage/stage_mix.h"
#include "stagekit/stage/stage_speaker.h"
#include "stagekit/stage/stage_style.h"

namespace ondrel {

class CardButton;
class CardHead;
class PlaceTiles;
class ShareBar;

class SpeakerCardContent : public QWidget {
  public:
    enum class Form { placed, away, unplaced };

    struct Inputs {
        StageSpeaker speaker;
        RoomState room;
        std::optional<Mix2> mix;
        double flightMs = 0;
        bool exact = false;
        // Writes the exact flag back to its owner; the card keeps no state.
        std::function<void(bool)> setExact;
        StageStyle style = StageStyle::ondrel();
        StageActions* actions = nullptr;
        // When given, the head shows a close button that calls it.
        std::function<void()> close;
    };

    explicit SpeakerCardContent(Inputs inputs, QWidget* parent = nullptr);

    Form form() const { return form_; }
    const Inputs& inputs() const { return inputs_; }

    // A zone set wins over a point; no point is the unplaced form.
    static Form formOf(const RowPlace& place);
    // The placed form's summary line.
    static QString meta(const Share& share, bool exact, double flightMs, const QString& transport);
    // "In another room", or "In the “…”" with the zone's own name.
    static QString inZone(const std::string& zone);
    // A coordinate to a tenth, halves away from zero, as "%.1f".
    static QString tenth(double metres);
    // The point after one step of a cell on `axis` (0 x, 1 y, 2 z): the stepped coordinate
    // rounded to a tenth, and z never below 0.05 m.
    static Point3 nudged(Point3 at, int axis, double step);
    // The point 3 m on the listener's right, just below the ears, where a far speaker comes back.
    static Point3 comeBackPoint(const Seat& seat);
    // The point 2.4 m straight ahead of the seat at ear height.
    static Point3 inFrontPoint(const Seat& seat);
    // Brings the speaker back from its other room; moves it first when it is far or has no
    // point, so that its far point never counts on the stage.
    void bringBack();
    // Takes the speaker's next inputs in the card as it stands while it is the same speaker on
    // the stage: the tiles follow a point being dragged, and a new mode, stereo flag or seat
    // makes the body under the head anew (the head and its EXACT toggle stay). Answers whether
    // it could; else the card must be made again.
    bool follow(const Inputs& next);
    // Whether the card shows exactly what `next` would (nothing it draws or does differs).
    bool shows(const Inputs& next) const;

  private:
    void buildPlaced(const Point3& at);
    // Under the head: the tiles or the exact cells, the share bar and the pills.
    QWidget* buildPlacedBody(const Point3& at);
    void buildAway(const std::string& zone);
    void buildUnplaced();

    Inputs inputs_;
    Form form_;
    // The placed form's parts that follow the point (none in the other forms).
    CardHead* head_ = nullptr;
    CardButton* exact_ = nullptr;
    QWidget* body_ = nullptr;
    PlaceTiles* tiles_ = nullptr;
    ShareBar* share_ = nullptr;
};

// The speaker card in a card frame of its own, for a host that shows it by itself.
class SpeakerCard : public QWidget {
  public:
    explicit SpeakerCard(SpeakerCardContent::Inputs inputs, QWidget* parent = nullptr);
    SpeakerCardContent* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    SpeakerCardContent* content_;
};

}  // namespace ondrel
