#pragma once
// The tray panel's small pieces: the ink of its theme at the paper/dark opacities it uses, a
// plain button that paints its own label over a hover fill, the level readout beside a volume
// track, the breathing sending dot and the two-segment tab switch. Main thread.

#include <QAbstractButton>
#include <QLabel>
#include <QVariantAnimation>
#include <functional>
#include <optional>

#include "app/model/model_types.h"
#include "app/views/kit/motion.h"
#include "app/views/kit/theme.h"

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

// "Muted" or "50%", 34 px wide and trailing-aligned; a decoration for assistive technologies.
class LevelReadout : public QLabel {
  public:
    LevelReadout(const Theme& theme, QWidget* parent = nullptr);
    void showLevel(double level, bool muted);
    void setTheme(const Theme& theme);

  private:
    Theme theme_;
    bool muted_ = false;
};

// The 6 px sending dot: the accent while sending, breathing between full and 0.35 opacity
// (1.4 s each way) unless motion is reduced; ink at 0.35 while idle.
class StatusDot : public QWidget {
  public:
    StatusDot(const Theme& theme, QWidget* parent = nullptr);
    void setRunning(bool running);
    void setTheme(const Theme& theme);
    bool breathing() const { return breath_.state() == QAbstractAnimation::Running; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Theme theme_;
    bool running_ = false;
    QVariantAnimation breath_;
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
    Tween lens_{this, 0.0, 0.2};  // where the capsule stands: 0 under Outputs, 1 under Apps
    bool placed_ = false;         // the first choice once shown stands still; later ones slide
};

}  // namespace ondrel
