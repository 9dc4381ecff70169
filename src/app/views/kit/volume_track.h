#pragma once
// The horizontal volume slider: 0…1 over `width` px of travel (the thumb's centre 8 px in from
// each end), a percentage bubble over the thumb while the value changes (hidden 0.5 s after the
// last change), an optional "played" level drawn as a full-colour line that stops 10 px before
// the thumb, the wheel (0.02 a step) and, when the caller offers muting, its own keys: slider
// keys in whole percent and M. The bubble floats over the window, 22 px above the track, so
// that it and its shadow are never clipped by the track's neighbours. Main thread.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/views/kit/theme.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

namespace ondrel {

class WheelCatcher;

struct VolumeTrackLook {
    double value = 0;
    std::optional<double> played;
    QColor fill;
    double bubble = 0;  // 0 hidden … 1 shown: its opacity; its scale runs from 0.9 to 1
    bool rightToLeft = false;
};

namespace VolumeTrackGeometry {
constexpr double bubbleRise = 22;  // the bubble's top above the track's top
constexpr double height = 20;
constexpr double endInset = 8;
constexpr double bubbleWidth = 46;
// Length of the played line: min(w × p, w × v − 10) + 8, never below 0; visible above 8.
double playedLength(double width, double value, double played);
// "50%": 100 at 1 or more, else the value (0 when negative) in whole percent.
QString bubbleText(double value);
}  // namespace VolumeTrackGeometry

// Paints the track in `rect` (width + 16 by 20), and its bubble when `look.bubble` is above 0.
void paintVolumeTrack(QPainter& painter, const QRectF& rect, double width,
                      const VolumeTrackLook& look, const Theme& theme);
// The bubble alone, its bottom centre at `bottomCentre`, at `shown` (0…1) opacity and scale.
void paintVolumeBubble(QPainter& painter, QPointF bottomCentre, double value, double shown,
                       const Theme& theme);

class VolumeTrack : public QWidget, public Adjustable {
  public:
    VolumeTrack(QColor fill, const Theme& theme, double width, QWidget* parent = nullptr);
    ~VolumeTrack() override;

    double value() const { return value_; }
    void setValue(double value);
    void setPlayed(std::optional<double> played);
    void setFill(QColor fill);
    // With an action the track takes keys itself: slider keys and M.
    void setOnMute(std::function<void()> onMute);
    // Called with every value the user asks for; the caller stores it and sets it back.
    void setOnChange(std::function<void(double)> change) { change_ = std::move(change); }
    bool bubbleShown() const { return dragging_; }
    double bubbleOpacity() const { return bubble_.value(); }
    // Where the bubble's bottom centre stands, in the track's coordinates.
    QPointF bubbleAnchor() const;

    QString spokenValue() const override { return VolumeTrackGeometry::bubbleText(value_); }
    void increment() override;
    void decrement() override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    void ask(double value);
    void showBubble();
    void releaseBubble();
    void syncOverlay();
    double valueAt(double x) const;

    QColor fill_;
    Theme theme_;
    double width_;
    double value_ = 0;
    std::optional<double> played_;
    std::function<void()> onMute_;
    std::function<void(double)> change_;
    bool dragging_ = false;
    bool pressed_ = false;
    Tween bubble_{this, 0.0, 0.12};
    Tween playedShown_{this, 0.0, 0.12};  // the played line follows its level in 0.12 s
    QPointer<QWidget> overlay_;           // the floating bubble, a child of the track's window
    QTimer hideBubble_;
    WheelCatcher* wheel_;
};

}  // namespace ondrel
