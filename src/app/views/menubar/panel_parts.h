#pragma once
// The tray panel's small pieces: the ink of its theme at the paper/dark opacities it uses, a
// plain button that paints its own label over a hover fill, the level readout beside a volume
// track, the breathing sending dot and the two-segment tab switch. Main thread.

#include <QAbstractButton>
#include <QLabel>
#include <functional>
#include <optional>

#include "app/model/model_types.h"
#include "app/views/kit/theme.h"
#include "uikit/motion.h"

namespace ondrel {

class HoverFill;

namespace PanelInk {
// `ink` at `paper` on the light palette, `dark` on the dark one.
inline QColor ink(const Theme& theme, double paper, double dark) {
    return theme.palette.ink.color(theme.palette.isPaper ? paper : dark);
}
inline QColor strong(const Theme& t) {
    return ink(t, 0.86, 0.74);
}
inline QColor medium(const Theme& t) {
    return ink(t, 0.76, 0.64);
}
inline QColor faint(const Theme& t) {
    return ink(t, 0.66, 0.56);
}
inline QColor hairline(const Theme& t) {
    return ink(t, 0.075, 0.09);
}
inline QColor rowHover(const Theme& t) {
    return ink(t, 0.035, 0.038);
}
inline QColor well(const Theme& t) {
    return ink(t, 0.045, 0.05);
}
}  // namespace PanelInk

namespace PanelMotion {
// Fades last `seconds`; moves (turning, growing) too, unless motion is reduced: then they jump.
inline constexpr double fadeSeconds = 0.18;
inline constexpr double dimSeconds = 0.2;
double moveSeconds(double seconds);
// Straight-line mix of two colours with their opacities, `t` from 0 (`from`) to 1 (`to`).
QColor mix(const QColor& from, const QColor& to, double t);
}  // namespace PanelMotion

// A value that eases to each new target over a duration (ease-out) and repaints its widget on
// the frame clock while it moves; with animations off it jumps. finish() puts it at its target
// and stops its frames: what a view does when it is hidden. Main thread.
class PanelTween {
  public:
    PanelTween(QWidget* widget, double value, double duration);
    ~PanelTween();
    PanelTween(const PanelTween&) = delete;
    PanelTween& operator=(const PanelTween&) = delete;
    void setTarget(double target) { setTarget(target, duration_); }
    void setTarget(double target, double duration);
    double value() const;
    double target() const { return fade_.to; }
    void finish();
    bool moving() const;
    // Also called on every frame of a move (after the widget's repaint is asked for).
    void setOnFrame(std::function<void()> onFrame) { onFrame_ = std::move(onFrame); }

  private:
    void frame();
    QWidget* widget_;
    std::function<void()> onFrame_;
    double duration_;
    Fade fade_;
};

// A flat button whose label `paint` draws over a rounded hover fill of `radius`; the whole
// rectangle answers clicks, and the pointing hand shows while it is enabled.
class PanelButton : public QAbstractButton {
  public:
    using Paint = std::function<void(QPainter&, const QRectF&, const PanelButton&)>;
    PanelButton(double radius, QColor hover, Paint paint, QWidget* parent = nullptr);
    void setHoverColor(QColor hover);
    bool hovering() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

  private:
    double radius_;
    Paint paint_;
    HoverFill* fill_;
};

// The pressed-scale style: while `button` is held down its label shrinks to `scale` about its
// centre, and springs back when let go (response 0.22 s, damping 0.6). Where motion is reduced
// it jumps. It takes frames only while it moves and the button is shown.
class PressScale : public QObject {
  public:
    PressScale(QAbstractButton* button, double scale);
    ~PressScale() override;
    // The factor to draw the label at now.
    double value() const { return spring_.value(); }
    // Scales `painter` about the centre of `area` by value().
    void apply(QPainter& painter, const QRectF& area) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void press(bool down);
    QAbstractButton* button_;
    double scale_;
    Spring spring_{0.22, 0.6};
    double last_ = -1;  // frame-clock seconds of the last step
};

// One line of text that ends in "…" (or shortens in the middle) where it does not fit, and may
// be laid out narrower than its text; its text stays whole for assistive technologies.
class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text as drawn at the label's width.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Qt::TextElideMode mode_;
};

// "Muted" or "50%", 34 px wide and trailing-aligned; a decoration for assistive technologies.
// A text wider than that (a longer word in another language) shrinks down to 0.8 of the font's
// size to fit, and is cut with "…" only beyond that.
class LevelReadout : public QLabel {
  public:
    LevelReadout(const Theme& theme, QWidget* parent = nullptr);
    void showLevel(double level, bool muted);
    void setTheme(const Theme& theme);
    static constexpr double smallestScale = 0.8;
    // The text as drawn and its size against the font's, 0.8 … 1.
    QString shownText() const { return fitted().text; }
    double shownScale() const { return fitted().scale; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    struct Fit {
        QFont font;
        QString text;
        double scale = 1;
    };
    Fit fitted() const;

    Theme theme_;
    bool muted_ = false;
};

// The 6 px sending dot: the accent while sending, breathing between full and 0.35 opacity
// (1.4 s each way, eased in and out) unless motion is reduced; ink at 0.35 while idle. When the
// breathing stops the dot eases back to full in a fifth of a second. It takes frames of the
// frame clock only while shown.
class StatusDot : public QWidget {
  public:
    StatusDot(const Theme& theme, QWidget* parent = nullptr);
    ~StatusDot() override;
    void setRunning(bool running);
    void setTheme(const Theme& theme);
    bool breathing() const { return breathing_; }
    // The dot's opacity now.
    double shownOpacity() const;
    // The breath's opacity `seconds` after it began: 1 → 0.35 → 1 every 2.8 s.
    static double breath(double seconds);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void follow();
    Theme theme_;
    bool running_ = false;
    bool breathing_ = false;
    double breathStart_ = 0;  // frame-clock seconds
    Fade settle_{1, 1, 0, 0, 0, false};
};

// The Outputs/Apps switch of the panel: two equal segments with their counts; the chosen one
// sits on a raised capsule, which slides to a newly chosen tab. `choose` is called with the
// clicked tab.
class PanelTabs : public QWidget {
  public:
    PanelTabs(const Theme& theme, std::function<void(MixerTab)> choose, QWidget* parent = nullptr);
    void showTabs(MixerTab selection, int outputs, int apps);
    void setTheme(const Theme& theme);
    QAbstractButton* segment(MixerTab tab) const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    Theme theme_;
    MixerTab selection_ = MixerTab::outputs;
    int counts_[2] = {0, 0};
    PanelButton* segments_[2];
    PanelTween lens_{this, 0.0, 0.2};  // where the capsule stands: 0 under Outputs, 1 under Apps
    bool placed_ = false;              // the first choice once shown stands still; later ones slide
};

}  // namespace ondrel
