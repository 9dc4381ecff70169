#pragma once
// The shelf in the stage's top right corner: the speakers that stand in another room, each a
// glass button with its glyph and its room's name, and the drop target for moving a speaker out
// of this room. While a dragged speaker is over it the shelf reads "DROP TO MOVE IT OUT",
// glows and swells; a speaker just moved out pops. It tells the model where the tray is, in the
// stage view's coordinates, and passes wheel events on to the stage. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "stagekit/model/stage_model.h"
#include "stagekit/stage/stage_speaker.h"
#include "stagekit/stage/stage_style.h"
#include "uikit/motion.h"

namespace ondrel {

class StageShelf : public QWidget {
    Q_OBJECT

  public:
    explicit StageShelf(QWidget* parent = nullptr);
    ~StageShelf() override;

    // Room around the tray for its glow and its swell, points.
    static constexpr double margin = 24;

    void setSpeakers(std::vector<StageSpeaker> speakers);
    void setSelection(std::optional<int> selection);
    void setSelect(std::function<void(std::optional<int>)> select) { select_ = std::move(select); }
    void setModel(StageModel* model);
    void setStyle(const StageStyle& style);
    // What lies under a rectangle of the shelf (its own points), for the frost of its buttons;
    // none leaves the frost a plain tint.
    using Behind = std::function<QImage(const QRectF&)>;
    void setBehind(Behind behind) { behind_ = std::move(behind); }
    // Places the tray with its top trailing corner at `corner` of the parent.
    void placeAt(QPointF corner);

    const std::vector<StageSpeaker>& speakers() const { return speakers_; }
    // The tray, without its glow and swell, in the parent's coordinates.
    QRectF trayFrame() const;
    // The row of buttons, without its capsule, in the parent's coordinates.
    QRectF rowFrame() const { return row_.translated(trayFrame().topLeft()); }
    // The header's words as shown now.
    QString header() const;
    // A speaker's room as its caption reads, and its place as assistive technologies say it.
    static QString caption(const StageSpeaker& speaker);
    static QString placePhrase(const StageSpeaker& speaker);
    // The tray's swell and a speaker's pop as drawn now (1 at rest).
    double swell() const { return hot_.value(); }
    double pop(int id) const;
    // The button of a speaker, for clicks and accessibility.
    QAbstractButton* button(int id) const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Item {
        QRectF disc;     // the 32-point disc, tray coordinates
        QRectF caption;  // its caption
    };
    void relayout();
    void watchModel();
    void springTo();
    void tick(double now);
    QFont headerFont() const;
    QFont captionFont() const;

    std::vector<StageSpeaker> speakers_;
    std::optional<int> selection_;
    std::function<void(std::optional<int>)> select_;
    Behind behind_;
    StageModel* model_ = nullptr;
    StageStyle style_ = StageStyle::ondrel();
    QList<QMetaObject::Connection> links_;
    std::vector<QAbstractButton*> buttons_;
    // Tray layout, in tray coordinates (top left of the tray at 0, 0).
    QSizeF tray_;
    QRectF headerRect_;
    QRectF row_;
    std::vector<Item> items_;
    QPointF corner_;
    Spring hot_{0.35, 0.6};
    Spring fresh_{0.5, 0.5};
    std::optional<int> freshId_;
    double lastTick_ = -1;
};

}  // namespace ondrel
