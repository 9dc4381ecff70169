#pragma once
// Texts a control paints itself, one line each.
//
// Fitting: a word longer than its room (most often a translation) first shrinks, down to
// `smallestScale` of its font's size, and is cut with "…" only past that.
//
// Reading direction, one rule for every painted text: rectangles are worked out in reading
// order, as if the text ran left to right, and turned once by `readingRect`; the alignment is
// given as leading or trailing and `readingAlignment` makes it absolute once. A hand-mirrored
// alignment without Qt::AlignAbsolute would be mirrored a second time by the painter. Main thread.

#include <QFont>
#include <QRectF>
#include <QString>

class QWidget;

namespace ondrel {

struct FittedText {
    QFont font;
    QString text;
    double scale = 1;  // the font's size against the one asked for, smallestScale … 1
};

FittedText fitText(const QFont& font, const QString& text, double room, double smallestScale = 0.8);

// `logical` (laid out left to right inside `bounds`) where it stands for `direction`.
QRectF readingRect(Qt::LayoutDirection direction, const QRectF& bounds, const QRectF& logical);
QRectF readingRect(const QWidget& widget, const QRectF& logical);

// Leading and trailing (or left and right meant in reading order) made absolute for
// `direction`, with the vertical part kept.
int readingAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment);
int readingAlignment(const QWidget& widget, Qt::Alignment alignment);

}  // namespace ondrel
