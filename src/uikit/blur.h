#pragma once
// The one Gaussian blur of the kit (σ = the radius the drawing gives), used for shadows, glows
// and the blurred orbs; and soft shadows of shapes, blurred once per shape, size and colour and
// then reused; and a widget's own picture, kept while what it shows stays. Main thread for the
// caches; gaussianBlur() is pure.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace ondrel {

// The taps of a Gaussian of standard deviation `sigma` pixels, 3σ each side (at least one),
// summing to 1.
std::vector<float> gaussianKernel(double sigma);

// Blurs a premultiplied ARGB image in place with a separable Gaussian of standard deviation
// `sigma` pixels (3σ taps each side). σ of 0 or less leaves it unchanged.
void gaussianBlur(QImage& image, double sigma);

// Draws the shadow of `shape` (painter coordinates): the shape filled with `color`, blurred
// with σ = radius and moved by `offset`. `key` names the shape for the cache (same key, same
// shape size → the same blurred image).
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                 QPointF offset, const QString& key);

// A layer that never changes for its key (a knob's face, a fader's cap), drawn once into an
// image of `size` logical pixels at the painter's device pixel ratio and then reused: painting
// gradients anew on every frame is what repaints cost most.
void paintCachedLayer(QPainter& painter, const QPointF& topLeft, const QSizeF& size,
                      const QString& key, const std::function<void(QPainter&)>& draw);

// Layers kept apart from the shared ones above, at most `most` of them, the least recently used
// going first: for a view whose layers come and go quickly (a speaker dragged round the stage
// makes one for each place) and would otherwise push everyone else's out.
class LayerCache {
  public:
    explicit LayerCache(int most);
    ~LayerCache();
    LayerCache(const LayerCache&) = delete;
    LayerCache& operator=(const LayerCache&) = delete;
    void paint(QPainter& painter, const QPointF& topLeft, const QSizeF& size, const QString& key,
               const std::function<void(QPainter&)>& draw);

  private:
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

// What a widget shows, drawn once into a picture of the widget's size at the painter's device
// pixel ratio and laid again on every repaint until `key` (what the drawing depends on) or the
// size changes: a console repaints many strips whose parts rarely change between frames.
class CachedPicture {
  public:
    void paint(QPainter& painter, const QSize& size, const QByteArray& key,
               const std::function<void(QPainter&)>& draw);

  private:
    QByteArray key_;
    QImage image_;
};

// The bytes of plain values (numbers, flags, colours), as a key for CachedPicture.
template <typename... T>
QByteArray pictureKey(const T&... values) {
    QByteArray key;
    key.reserve(int((sizeof(T) + ... + 0)));
    (key.append(reinterpret_cast<const char*>(&values), qsizetype(sizeof(T))), ...);
    return key;
}

// Draws what `draw` paints in opaque colours (inside `bounds`) at `opacity`: the raster engine
// draws translucent curved shapes many times slower than opaque ones laid at an opacity.
void paintTranslucent(QPainter& painter, const QRectF& bounds, double opacity,
                      const std::function<void(QPainter&)>& draw);

// A glow: the stroke of `path` with `pen`, blurred with σ = radius, drawn under the stroke.
void paintGlow(QPainter& painter, const QPainterPath& path, const QPen& pen, double radius);

}  // namespace ondrel
