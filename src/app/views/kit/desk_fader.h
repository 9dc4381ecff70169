#pragma once
// The desk's vertical fader: a 0–10 scale on the left, a groove with a grippable cap, and level
// meters to the right. Dragging the cap keeps its offset from the pointer; a press more than
// 12 px from the cap jumps it there. Slider keys, the wheel (0.02 a step), accessibility (±0.05)
// and M (when muting is offered) work too. Always laid out left to right. Main thread.

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/views/kit/desk_meter.h"
#include "app/views/kit/theme.h"
#include "uikit/blur.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

namespace ondrel {

class WheelCatcher;

namespace FaderGeometry {
constexpr double pad = 12;
constexpr double scaleWidth = 24;
constexpr double grooveX = 33;
constexpr double grooveWidth = 4;
constexpr double meterX = 57;  // centre of the first meter
constexpr double meterPitch = 9;
constexpr double meterWidth = 6;
constexpr double capWidth = 36;
constexpr double capHeight = 22;
constexpr double grabReach = 12;
// H = h − 24, at least 1.
double travel(double height);
// The cap centre for a value, down from the top.
double capY(double value, double height);
}  // namespace FaderGeometry

// The 21 ticks and the labels 0…10 of a scale `rect.height()` tall, `pad` from each end.
void paintDeskScale(QPainter& painter, const QRectF& rect, double pad);
// The cap centred in `rect` (36 × 22): lit line in `color` when lit; larger when held.
void paintDeskCap(QPainter& painter, QPointF centre, RGB color, bool lit, double scale);

class DeskFader : public QWidget, public Adjustable {
  public:
    struct Options {
        RGB color{120, 204, 180};
        double width = 80;
        std::vector<std::function<double(double)>> meters;
        QString label;
        std::function<void(double)> change;
        std::function<void()> onMute;  // empty: M is not a fader key
    };
    explicit DeskFader(Options options, QWidget* parent = nullptr);
    ~DeskFader() override;

    double value() const { return value_; }
    void setValue(double value);
    void setLit(bool lit);
    // The colour of the cap's lit line.
    void setColor(RGB color);
    // While running, the meters read their levels at 60 Hz on the frame clock.
    void setRunning(bool running);
    bool running() const { return running_; }

    QString spokenValue() const override;
    void increment() override;
    void decrement() override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void syncWheel();
    void syncClock();
    void tick(double now);
    void drag(QPointF at, bool moved);
    QRect meterRect(size_t index) const;
    QRect changedBlocks(size_t index, DeskMeter::Shown before, DeskMeter::Shown after) const;
    const QPixmap& staticLayers();

    Options options_;
    double value_ = 0;
    bool lit_ = false;
    bool running_ = false;
    std::optional<double> grab_;
    std::optional<QPointF> pressAt_;
    std::vector<PeakHold> holds_;
    std::vector<double> levels_;
    std::vector<DeskMeter::Shown> shown_;
    QPixmap static_;  // the scale and the groove, drawn again only when they change
    QSize staticFor_;
    bool staticFocused_ = false;
    Fade capMove_;
    Spring held_{0.25, 0.6};
    WheelCatcher* wheel_;
    CachedPicture picture_;  // the whole fader, while it has no meters
};

}  // namespace ondrel
