#pragma once
// The few drawing moves the stage painter repeats: stage colours with an opacity, pens that are
// never zero wide, dashes given in points, and texts drawn at an anchor and raised by 0.34 of
// their size. Main thread.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <vector>

#include "stagekit/face.h"
#include "stagekit/stage/stage_style.h"
#include "stagekit/stage/svg_path.h"

namespace ondrel::StageCanvas {

QColor colour(StageRgb rgb, double opacity = 1);
QColor fixed(int r, int g, int b, double opacity = 1);
// A pen of `width` points (a hair's width at least), butt caps and miter joins unless given.
QPen pen(const QColor& colour, double width, Qt::PenCapStyle cap = Qt::FlatCap,
         Qt::PenJoinStyle join = Qt::MiterJoin);
// Dashes in points, turned into the pen's width units.
void dash(QPen& pen, double on, double off);
// Draws `text` with the unit point (ax, ay) of its bounds at `at`, raised 0.34 × the size.
void text(QPainter& p, const QString& text, QPointF at, double ax, double ay, double size,
          const QFont& font, const QColor& colour);
// The advance and the height (ascent and descent) of `text` in `font`, kept with its layout.
QSizeF textSize(const QString& text, const QFont& font);
QPainterPath path(const std::vector<SvgPathElement>& elements);
// The style's fonts: its text face, and the face of its captions and readouts.
QFont textFont(const StageStyle& style, double size, Face::Weight weight = Face::Weight::regular);
QFont monoFont(const StageStyle& style, double size, Face::Weight weight = Face::Weight::regular);
// "%.1f"-free whole numbers for the painter's plain labels.
QString whole(long long n);

}  // namespace ondrel::StageCanvas
