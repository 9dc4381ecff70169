#pragma once
// Three heavily blurred colour blobs circling the centre of a view, clipped to a rounded
// rectangle. Each blob is blurred once into a cached image and drawn rotated per frame; the
// turning runs on the shared frame clock only while the view is visible. Main thread.

#include <QImage>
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

class AuroraOrbs : public QWidget {
  public:
    static constexpr double blurRadius = 58;

    AuroraOrbs(const Theme& theme, double intensity, double cornerRadius,
               QWidget* parent = nullptr);
    ~AuroraOrbs() override;
    void setTheme(const Theme& theme);

    // Paints the orbs into `rect` at `elapsedSec` of turning.
    void paintOrbs(QPainter& painter, const QRectF& rect, double elapsedSec);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    const QImage& blurredBlob(const AuroraBlob& blob);

    Theme theme_;
    double intensity_;
    double cornerRadius_;
    double shownAt_ = -1;  // frame-clock seconds when first shown; -1 until then
    double now_ = 0;
};

}  // namespace ondrel
