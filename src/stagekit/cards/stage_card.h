#pragma once
// The side card beside the stage and the stage's one-line status. The card shows exactly one of
// four cards, chosen on every change: the selected speaker's card, the seat's card, the flying
// test sound's card, or the stage settings (stage width and facing, spread to focus, the fly and
// measure buttons). Every card changes nothing itself: it calls the host's actions or the shared
// stage model. Main thread.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "remotekit/room/room_state.h"
#include "stagekit/model/stage_actions.h"
#include "stagekit/model/stage_model.h"
#include "stagekit/stage/stage_speaker.h"
#include "stagekit/stage/stage_style.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

class QBoxLayout;
class QLabel;
class QPainterPath;

namespace ondrel {

class CardChrome;
class CardHead;
class CardButton;
class StepCell;

// What the cards and the status line are given by their host.
struct StageCardInputs {
    RoomState room;
    std::vector<StageSpeaker> speakers;
    std::optional<int> selection;
    // Writes the selection back to its owner.
    std::function<void(std::optional<int>)> select;
    StageModel* model = nullptr;
    StageStyle style = StageStyle::ondrel();
    std::shared_ptr<StageActions> actions;
};

// The slanted bar of the focus slider: full height at the left, 1 − 2·lean of it at the right.
QPainterPath taperPath(const QRectF& rect, double lean);

// Spread (0) to focus (1), dragged from anywhere on it; left to right in every language.
class FocusSlider : public QWidget, public Adjustable {
  public:
    FocusSlider(double value, StageStyle style, std::function<void(double)> change,
                std::function<void()> end, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    // The value a press or drag at `x` points gives: x ÷ width (÷ 1 when 1 point wide or less).
    double valueAt(double x) const;

    QString spokenValue() const override;
    void increment() override { step(0.1); }
    void decrement() override { step(-0.1); }
    QSize sizeHint() const override { return {180, 30}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void step(double by);
    double value_;
    StageStyle style_;
    std::function<void(double)> change_;
    std::function<void()> end_;
};

class StageSettingsCard : public QWidget {
  public:
    explicit StageSettingsCard(const StageCardInputs& inputs, QWidget* parent = nullptr);
    // The room changed: the head, the knob (unless dragged) and the fly button follow.
    void setRoom(const RoomState& room);
    // The focus shown: the dragged value while a drag runs, else the room's.
    double shownFocus() const { return dragged_.value_or(room_.focus); }
    bool buttonsStacked() const { return stacked_; }
    static QString headMeta(const RoomState& room);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void placeButtons();
    RoomState room_;
    StageModel* model_;
    std::shared_ptr<StageActions> actions_;
    std::optional<double> dragged_;
    CardHead* head_;
    FocusSlider* slider_;
    QWidget* buttons_;
    QBoxLayout* buttonRow_;
    CardButton* fly_;
    CardButton* measure_;
    bool stacked_ = false;
};

class FlyCard : public QWidget {
  public:
    explicit FlyCard(const StageCardInputs& inputs, QWidget* parent = nullptr);
    // The puck or the orbit moved: the head and the levels follow.
    void refresh(const StageCardInputs& inputs);
    // The ids given a tile, in the speakers' order.
    std::vector<int> tileIds() const;
    // How a tile of `width` points lays out its reading: its side margins, the reading's scale
    // (1 down to 0.7 when short of room) and whether it goes under the glyph rather than beside
    // it (only when even at 0.7 the longest reading would not fit there).
    struct TileFit {
        double margin = 9;
        double scale = 1;
        bool stacked = false;
    };
    static TileFit fitTile(double width, const StageStyle& style);
    static QString widestReading();
    std::vector<TileFit> tileFits() const;

  private:
    CardHead* head_;
    CardButton* orbit_;
    QWidget* tiles_;
};

class SeatCard : public QWidget {
  public:
    SeatCard(const RoomState& room, StageStyle style, std::shared_ptr<StageActions> actions,
             std::function<void()> close, QWidget* parent = nullptr);
    // The seat after a step of `by` metres on `axis` (0 x, 1 y, 2 z): all three rounded to a
    // tenth, the ears kept within 0.3 … 2.2 m, the facing unchanged.
    static Seat stepped(const Seat& seat, int axis, double by);
    // The seat turned by whole degrees from its facing rounded to a degree; 180 stays 180.
    static Seat turned(const Seat& seat, double degrees);
    // The room's next seat shown in place: the cells and the facing follow, and the next step
    // or turn starts from it.
    void follow(const RoomState& room);
    const Seat& seat() const { return seat_; }

  private:
    Seat seat_;
    std::weak_ptr<StageActions> actions_;
    StepCell* cells_[3] = {};
    QLabel* facing_ = nullptr;
};

class StageCard : public QWidget {
  public:
    enum class Kind { speaker, seat, fly, stage };

    explicit StageCard(QWidget* parent = nullptr);
    void setInputs(StageCardInputs inputs);
    const StageCardInputs& inputs() const { return inputs_; }

    // A selected speaker wins over the seat, the seat over a flying sound; an id no speaker has
    // falls through.
    static Kind choose(const std::vector<StageSpeaker>& speakers, std::optional<int> selection,
                       bool flying);
    // "s" and the speaker's id, "seat", "fly" or "stage": a new identity builds a new card.
    QString identity() const { return identity_; }
    Kind kind() const { return kind_; }
    QWidget* card() const;
    CardChrome* chrome() const { return chrome_; }

    // Where the flying sound is: "Ahead, 2.0 m", "30° right, 1.5 m", "180° behind, 2.0 m".
    static QString whereSound(const StageModel::Puck& puck, bool capital);

  private:
    void rebuild();
    void watchModel();
    StageCardInputs inputs_;
    CardChrome* chrome_;
    QString identity_;
    Kind kind_ = Kind::stage;
    StageModel* watched_ = nullptr;
    QList<QMetaObject::Connection> links_;
};

// The stage's status line: the room's summary, the selected speaker's place, the seat's ears
// and facing, or where the test sound is.
class StageSubtitle : public QWidget {
  public:
    struct Line {
        QString text;
        std::optional<QColor> colour;
        bool operator==(const Line&) const = default;
    };

    explicit StageSubtitle(QWidget* parent = nullptr);
    void setInputs(const StageCardInputs& inputs, QString roomName);
    const Line& line() const { return line_; }
    static Line lineFor(const StageCardInputs& inputs, const QString& roomName);
    QSize sizeHint() const override { return {240, 20}; }
    QSize minimumSizeHint() const override { return {0, 20}; }
    // The texts drawn now with their opacity: the old line while it fades out under the new one
    // (the line speaks of something else: another colour, or a colour where there was none),
    // then the new line alone.
    std::vector<std::pair<QString, double>> shownTexts() const;
    // The lines the line takes at the present width (up to three with larger type).
    int linesShown() const;

    static constexpr double fadeSeconds = 0.3;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void follow();
    void fitHeight();
    void paintLine(QPainter& p, const Line& line, double textX, double opacity) const;
    StageCardInputs inputs_;
    QString roomName_;
    Line line_;
    Line old_;
    // 0 shows the old line, 1 the new one.
    Tween fade_{this, 1, fadeSeconds};
    StageModel* watched_ = nullptr;
    QList<QMetaObject::Connection> links_;
};

}  // namespace ondrel
