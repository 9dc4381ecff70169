#pragma once
// Three heavily blurred colour blobs circling the centre of a view, clipped to a rounded
// rectangle. The blobs are blurred once per process into small images and composed at a
// quarter of the view's resolution (a blur this wide has no detail to lose), then drawn
// scaled up in one pass: the turning costs one small composition per step. The view turns
// only while visible; it takes no hits. Main thread.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>

#include "app/views/kit/theme.h"

namespace ondrel {

struct AuroraBlob {
    int id;
    RGB color;
    double opacity;
    QSizeF size;       // the ellipse, px
    double radius;     // distance of its centre from the view's centre, px
    double periodSec;  // one full turn
    double phaseDeg;   // starting angle
};

// The blobs in drawing order (the last lies on top), from the theme and the intensity.
std::array<AuroraBlob, 3> auroraBlobs(const Theme& theme, double intensity);

// The angle of a blob `elapsedSec` after the orbs were first shown: clockwise from its phase.
double auroraAngleDeg(const AuroraBlob& blob, double elapsedSec);

// Paints the orbs of `theme` into `rect` at `elapsedSec` of turning.
void paintAuroraOrbs(QPainter& painter, const QRectF& rect, const Theme& theme, double intensity,
                     double cornerRadius, double elapsedSec);

// Turns the orbs of a view while it shows them (never with animations off or reduced motion):
// 10 repaints a second, each at the frame clock's timestamp; elapsed() starts again each time
// they are shown, so they turn from their phases.
class AuroraTurning {
  public:
    explicit AuroraTurning(QWidget* view);
    void start();
    void stop();
    bool running() const { return timer_.isActive(); }
    double elapsed() const { return shownAt_ < 0 ? 0 : now_ - shownAt_; }

  private:
    QWidget* view_;
    QTimer timer_;
    double shownAt_ = -1;
    double now_ = 0;
};

class AuroraOrbs : public QWidget {
  public:
    static constexpr double blurRadius = 58;

    AuroraOrbs(const Theme& theme, double intensity, double cornerRadius,
               QWidget* parent = nullptr);
    void setTheme(const Theme& theme);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    Theme theme_;
    double intensity_;
    double cornerRadius_;
    AuroraTurning turning_{this};
};

}  // namespace ondrel
