#pragma once
// The spectrogram's history scaled up smoothly over its inset: each device pixel the inset
// touches mixes the four history pixels around its centre, weighted by distance (the history's
// edge pixels reach out to the inset's edge), and keeps the part of it the inset covers. Laid by
// hand as premultiplied ARGB, which costs a fraction of a smooth scaled draw; the inset's rounded
// clip is the painter's. The layout is worked out once a size. Main thread.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <vector>

namespace ondrel {

class SpectrogramPicture {
  public:
    // Lays `history` (RGBX, spectrogramHeight lines of spectrogramStride bytes) into `rect`
    // (points) on a device of `scale` pixels a point. False when nothing lies there.
    bool lay(const std::uint8_t* history, QRectF rect, double scale);

    // The picture, and where its top left corner lies in points (on a whole device pixel).
    const QImage& image() const { return image_; }
    QPointF origin() const { return origin_; }

  private:
    void layOut(QRectF rect, double scale);
    void widen(int slot, const std::uint8_t* history, int line);

    QImage image_;
    QRectF rect_;
    double scale_ = 0;
    QPointF origin_;
    // Each picture column mixes history columns i and i + 1 with the second's weight; each
    // picture line, history lines j and j + 1 with the second's weight in 15 bits.
    std::vector<int> columns_, lines_, lineWeights_;
    std::vector<float> columnWeights_;
    // How much of the edge pixels the inset covers: the first and last columns, and each line.
    double firstColumnCover_ = 1, lastColumnCover_ = 1;
    std::vector<double> lineCovers_;
    // Two history lines widened to the picture's columns: b, g, r, a of each in 64ths of a step.
    std::vector<std::int16_t> wide_[2];
    int wideLine_[2] = {-1, -1};
};

}  // namespace ondrel
