#pragma once
// The cards' building blocks, each a widget that paints itself from its inputs and a style:
// the share bar, the step cell, the close button, the pill, the big button and the exact
// toggle. Texts arrive localised; callbacks run on the main thread once per activation. Each
// block carries an object name for tests and assistive technologies. Main thread.

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "stagekit/stage/place_rules.h"
#include "stagekit/stage/stage_glyph.h"
#include "stagekit/stage/stage_style.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

namespace ondrel {

// How much of the music's left and right a speaker plays: "L 13", a two-colour bar, "87 R".
// Always left to right.
class ShareBar : public QWidget, public ShownValue {
  public:
    explicit ShareBar(Share share, QWidget* parent = nullptr);
    // Read as the left share in percent, with the words for both sides.
    QString spokenValue() const override;
    double shownValue() const override { return split_.left; }
    double shownMinimum() const override { return 0; }
    double shownMaximum() const override { return 100; }
    ShareSplit split() const { return split_; }
    void setShare(Share share);
    // The bar's two capsules (left, right) in widget coordinates.
    std::pair<QRectF, QRectF> capsules() const;
    QSize sizeHint() const override { return {220, 18}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QRectF barRect() const;
    ShareSplit split_;
};

// A value with its unit and label between a less and a more stepper (44-point zones at the
// cell's ends); adjustable through accessibility.
class StepCell : public QWidget, public Adjustable {
  public:
    StepCell(QString value, QString unit, QString label, std::function<void()> down,
             std::function<void()> up, QWidget* parent = nullptr);
    QString spokenValue() const override { return value_ + " " + unit_; }
    // A new value shown in place (the seat stepped): the cell and its steppers stay.
    void setValue(QString value);
    const QString& value() const { return value_; }
    void increment() override { up_(); }
    void decrement() override { down_(); }
    QSize sizeHint() const override { return {150, 58}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString value_, unit_, label_;
    std::function<void()> down_, up_;
};

// The capsule and round buttons share one painted button.
class CardButton : public QAbstractButton {
  public:
    enum class Look { close, pill, big, exact };
    CardButton(Look look, QString title, QWidget* parent = nullptr);
    // The glyph before the title, and the one after it (a pill's chevron that points onward).
    void setGlyph(std::optional<StageGlyph> glyph) { glyph_ = glyph, updateGeometry(), update(); }
    void setTrailingGlyph(std::optional<StageGlyph> glyph) {
        trailing_ = glyph, updateGeometry(), update();
    }
    std::optional<StageGlyph> glyph() const { return glyph_; }
    std::optional<StageGlyph> trailingGlyph() const { return trailing_; }
    // On eases in and out over 0.25 s (the pill's and the toggle's highlight), at once while
    // the button is not shown yet.
    void setOn(bool on);
    bool on() const { return on_; }
    // How far the highlight has come (0 off … 1 on) and the press's scale, as drawn now: a
    // press springs in and a release springs back.
    double onAmount() const { return onAmount_.value(); }
    double pressScale() const { return press_.value(); }
    ~CardButton() override;
    void setAccent(bool accent) { accent_ = accent, update(); }
    void setFit(bool fit) { fit_ = fit, updateGeometry(); }
    QSize sizeHint() const override;
    // A big button's title may take more lines with larger type: it grows to hold them.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    // The exact toggle reads as checked while on; a click asks its card, which sets `on`.
    void nextCheckState() override {}

  private:
    void springTo(bool down);
    Look look_;
    Tween onAmount_{this, 0, 0.25};
    Spring press_{0.3, 0.6};
    double lastTick_ = -1;
    std::optional<StageGlyph> glyph_;
    std::optional<StageGlyph> trailing_;
    bool on_ = false;
    bool accent_ = false;
    bool fit_ = false;  // left open: a big button fills the width unless told to hug
};

// A card's header row: a 34-point badge (the glyph on a filled circle), the title over a second
// line, and the trailing controls. Left open: glyph size 16, weight 1.7, no trailing control.
class CardHead : public QWidget {
  public:
    CardHead(QColor chip, StageGlyph glyph, QColor ink, QString title, QString meta,
             QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setGlyphSize(double size, double weight) {
        glyphSize_ = size, glyphWeight_ = weight, update();
    }
    QSize sizeHint() const override { return {260, 40}; }
    // The line under the title, for a card that follows a moving value without being rebuilt.
    void setMeta(QString meta) {
        if (meta == meta_) return;
        meta_ = std::move(meta), update();
    }
    const QString& meta() const { return meta_; }
    const QString& title() const { return title_; }
    // The title's lines at this width (up to three with larger type), and the height that
    // holds them over the meta line.
    QStringList titleLines(double width) const;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor chip_;
    StageGlyph glyph_;
    QColor ink_;
    QString title_, meta_;
    QWidget* trailing_;
    double glyphSize_ = 16;
    double glyphWeight_ = 1.7;
};

// The lines `text` takes in `font` within `width`: one, cut at its end when too long; with
// larger type up to `most`, broken between words, the last one cut at its end.
QStringList laidLines(const QString& text, const QFont& font, double width, int most = 3);

// How a big button's title fits its width: shrunk down to 0.85 of its size while that is
// enough, then (with larger type) on up to three lines at that size, else cut at its end.
struct BigTitle {
    double scale = 1;
    QStringList lines;
};
BigTitle fitBigTitle(const QString& title, double width);

CardButton* makeCloseButton(std::function<void()> action, QWidget* parent = nullptr);
CardButton* makePill(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
CardButton* makeBigButton(const QString& title, std::function<void()> action,
                          QWidget* parent = nullptr);
// Flips `on` and reports the new value.
CardButton* makeExactToggle(bool on, std::function<void(bool)> changed, QWidget* parent = nullptr);

}  // namespace ondrel
