#pragma once
// Zooming the stage with the wheel or a two-finger scroll: a precise scroll's pixels, or ten
// points for each line of a wheel's notches, as the desktop delivers them (its scroll direction
// kept). Positive zooms in. While the stage is on screen a watch over the application's events
// takes every wheel event aimed at the stage or anything on it (the shelf included), so none
// reaches another view, also when the zoom stays at a limit. Main thread.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QWheelEvent;

namespace ondrel {

class StageModel;

namespace ScrollZoom {

inline constexpr double least = 0.3;
inline constexpr double most = 2.6;

// The scroll of one event, in points.
double delta(const QWheelEvent& event);
// The zoom after a scroll of `dy` points: exp(dy × 0.0015) times the zoom, held within
// 0.3…2.6.
double zoomed(double zoom, double dy);

// The watch: installed while `stage` is shown, removed when it is hidden or goes.
class Watch : public QObject {
  public:
    Watch(QWidget* stage, StageModel* (*model)(QWidget*));
    ~Watch() override;
    bool installed() const { return installed_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void install(bool on);

    QPointer<QWidget> stage_;
    StageModel* (*model_)(QWidget*);
    bool installed_ = false;
};

}  // namespace ScrollZoom
}  // namespace ondrel
