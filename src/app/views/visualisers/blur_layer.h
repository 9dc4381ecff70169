#pragma once
// A blurred layer drawn every frame: what `draw` paints is rendered at half resolution, blurred
// with the kit's Gaussian and scaled back smoothly. The image is kept between frames.

#include <QImage>
#include <QSizeF>
#include <functional>

class QPainter;

namespace ondrel {

class BlurLayer {
  public:
    // `radius`: the blur in points; `draw` paints in the widget's coordinates.
    void paint(QPainter& painter, QSizeF size, double radius,
               const std::function<void(QPainter&)>& draw);

  private:
    QImage image_;
};

}  // namespace ondrel
