#pragma once
// The one Gaussian blur of the kit (σ = the radius the drawing gives), used for shadows, glows
// and the blurred orbs; and soft shadows of shapes, blurred once per shape, size and colour and
// then reused. Main thread for the cache; gaussianBlur() is pure.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>

class QPainter;

namespace ondrel {

// Blurs a premultiplied ARGB image in place with a separable Gaussian of standard deviation
// `sigma` pixels (3σ taps each side). σ of 0 or less leaves it unchanged.
void gaussianBlur(QImage& image, double sigma);

// Draws the shadow of `shape` (painter coordinates): the shape filled with `color`, blurred
// with σ = radius and moved by `offset`. `key` names the shape for the cache (same key, same
// shape size → the same blurred image).
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                 QPointF offset, const QString& key);

// A glow: the stroke of `path` with `pen`, blurred with σ = radius, drawn under the stroke.
void paintGlow(QPainter& painter, const QPainterPath& path, const QPen& pen, double radius);

}  // namespace ondrel
