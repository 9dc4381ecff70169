#pragma once
// The drop shadow a floating card casts (the command palette, the settings card): the card's
// rounded shape blurred with σ 28 and cast 18 down, black at 0.8 on the dark palette and
// (42, 32, 30) at 0.28 on paper. The widget keeps `room` around its card for it. Main thread.

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QRectF>
#include <QString>

#include "app/views/kit/theme.h"

class QPainter;

namespace ondrel {

class CardShadow {
  public:
    static constexpr double radius = 28;
    static constexpr double drop = 18;
    // 3σ on every side, and the drop more below.
    static constexpr QMargins room{84, 42, 84, 102};

    static QColor color(const Theme& theme);

    // Draws the shadow of the rounded `card` (painter coordinates), blurred again only when the
    // card's size, corner or the theme's colour changed since the last call.
    void paint(QPainter& painter, const QRectF& card, double corner, const Theme& theme);

  private:
    QImage image_;
    QString key_;
};

}  // namespace ondrel
