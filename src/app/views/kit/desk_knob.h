#pragma once
// The desk's rotary knob: a dark lit knob with a 270° arc, turned by dragging up and down (one
// unit a pixel, ten with Shift), the arrow keys, the scroll wheel and accessibility (±5), reset
// by a double click. It shows `value` and reports wanted values through `change`; the caller
// stores them. Always clockwise for larger values, also right to left. Main thread.

#include <QWidget>
#include <functional>
#include <optional>

#include "app/views/kit/theme.h"
#include "uikit/blur.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

namespace ondrel {

class WheelCatcher;

struct KnobLook {
    double value = 0;
    double span = 1;
    RGB color{120, 204, 180};
    bool dim = false;
    bool focused = false;
    double scale = 1;  // 1.08 while dragged
};

namespace KnobGeometry {
constexpr double trackWidth = 2.4;
constexpr double trackInset = 1.5;
constexpr double sweepDegrees = 270;
constexpr double faceInset = 6;  // R = size / 2 − 6
constexpr double focusOutset = 3;
constexpr double dragScale = 1.08;
// 0 when span ≤ 0, else value / span within 0…1.
double fraction(double value, double span);
// Degrees clockwise from straight up: −135 (empty) to +135 (full).
double pointerAngle(double fraction);
}  // namespace KnobGeometry

// Paints the knob in the square `square` (the focus ring reaches 3 px beyond it).
void paintDeskKnob(QPainter& painter, const QRectF& square, const KnobLook& look);

class DeskKnob : public QWidget, public Adjustable {
  public:
    struct Options {
        double span = 500;
        double lower = 0, upper = 500;
        RGB color{120, 204, 180};
        double size = 52;
        QString label;
        std::function<QString(double)> spokenValue;
        std::function<void(double)> change;
        std::function<void()> end;
        std::function<void()> reset;
    };
    explicit DeskKnob(Options options, QWidget* parent = nullptr);
    ~DeskKnob() override;

    double value() const { return value_; }
    void setValue(double value);
    void setDim(bool dim);
    // A new span and new limits (a row's latencies changed).
    void setRange(double span, double lower, double upper);
    // The square the knob is drawn in, inside the widget's margin for the focus ring.
    QRectF square() const;

    QString spokenValue() const override;
    void increment() override { adjust(5); }
    void decrement() override { adjust(-5); }
    QStringList namedActions() const override;
    void runNamedAction(const QString& name) override;
    bool rotary() const override { return true; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool hitButton(QPoint point) const;

  private:
    void adjust(double delta);
    void report(double wanted);
    void syncWheel();
    void animate();

    Options options_;
    double value_ = 0;
    bool dim_ = false;
    std::optional<double> start_;  // the value when the current drag began
    double turned_ = 0;
    double lastTravel_ = 0;
    std::optional<QPointF> pressAt_;
    Spring shown_{0.25, 0.85};
    Spring scale_{0.25, 0.6};
    WheelCatcher* wheel_;
    CachedPicture picture_;
};

}  // namespace ondrel
