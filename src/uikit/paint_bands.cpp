#include "uikit/paint_bands.h"

#include <QPainter>
#include <algorithm>

namespace ondrel {

void paintInBands(QPainter& painter, const QRegion& region, qreal devicePixelRatio,
                  const std::function<void(const QRect& band)>& paint) {
    const int rows = std::max(1, int(64 / std::max(devicePixelRatio, 1.0)));
    for (const QRect& area : region) {
        for (int y = area.top(); y <= area.bottom(); y += rows) {
            const QRect band(area.left(), y, area.width(), std::min(rows, area.bottom() + 1 - y));
            painter.setClipRect(band);
            paint(band);
        }
    }
    painter.setClipping(false);
}

}  // namespace ondrel
