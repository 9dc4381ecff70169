#pragma once
// How one palette row and one section heading are drawn: the icon, the parent and title, the
// subtitle, and the trailing marks (check mark, kind word, shortcut chip, chevron), mirrored
// for right-to-left text. Pure painting from its arguments; main thread (fonts).

#include <QRectF>
#include <QString>

#include "app/palette/palette_item.h"
#include "app/views/kit/theme.h"

class QPainter;

namespace ondrel::PaletteRowPainter {

inline constexpr double rowHeight = 36;
inline constexpr double rowGap = 2;
inline constexpr double rowRadius = 10;
inline constexpr double sidePadding = 12;
inline constexpr double iconFrame = 20;
inline constexpr double headingTextHeight = 14;

// A colour of the theme's ink: `paper` on the light palette, `dark` on the dark one.
QColor ink(const Theme& theme, double paper, double dark);

// The heading's height: 4 above for the first row's heading, 12 for the others, 4 below.
double headingHeight(bool first);

void paintRow(QPainter& painter, const QRectF& rect, const PaletteItem& item, bool selected,
              bool ranked, const Theme& theme, bool rightToLeft);
void paintHeading(QPainter& painter, const QRectF& rect, const QString& title, bool first,
                  const Theme& theme, bool rightToLeft);
// What the row is read as: parent, title and subtitle, joined with ", ".
QString accessibleText(const PaletteItem& item);

}  // namespace ondrel::PaletteRowPainter
