#include "stagekit/cards/stage_glass.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>

#include "stagekit/paint/stage_canvas.h"
#include "stagekit/stage/stage_style.h"
#include "uikit/blur.h"
#include "uikit/motion.h"

namespace ondrel {

using namespace StageCanvas;

namespace {
// How soft the frost makes what lies behind, in points.
constexpr double frostSigma = 6;
}  // namespace

void paintStageGlass(QPainter& p, const QPainterPath& shape, bool dark, const QImage& behind) {
    const KitValues& kit = kitValues();
    const StageGlassLook look = StageGlassLook::of(dark, kit.increasedContrast);
    const QRectF r = shape.boundingRect();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintShadow(p, shape, QColor::fromRgbF(0, 0, 0, 0.35f), 15, QPointF(0, 10),
                QStringLiteral("stage-glass-%1x%2").arg(r.width()).arg(r.height()));
    if (kit.reduceTransparency) {
        p.fillPath(shape, colour(look.solidFill));
    } else {
        // The material: a translucent frost at the stated opacity, what lies behind blurred
        // through it.
        if (!behind.isNull() && r.width() > 0 && r.height() > 0) {
            QImage frost = behind.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            gaussianBlur(frost, frostSigma * frost.width() / r.width());
            p.save();
            p.setClipPath(shape, Qt::IntersectClip);
            p.setOpacity(p.opacity() * look.materialOpacity);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(r, frost);
            p.restore();
            p.fillPath(shape, fixed(30, 31, 36, 0.5 * look.materialOpacity));
        } else {
            p.fillPath(shape, fixed(30, 31, 36, look.materialOpacity));
        }
        QLinearGradient wash(r.topLeft(), r.bottomLeft());
        wash.setColorAt(0, colour(look.gradientTop, look.gradientTopOpacity));
        wash.setColorAt(1, colour(look.gradientBottom, look.gradientBottomOpacity));
        p.fillPath(shape, wash);
        p.save();
        p.setClipPath(shape);
        const double w = r.width(), h = r.height();
        QRadialGradient first(r.left() + 0.18 * w, r.top(), 0.42 * std::max(1.2 * w, 0.9 * h));
        first.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.2f));
        first.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        p.fillRect(r, first);
        QRadialGradient second(r.left() + 0.9 * w, r.top() + 1.1 * h,
                               0.5 * std::max(0.9 * w, 0.7 * h));
        second.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.08f));
        second.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        p.fillRect(r, second);
        p.restore();
    }
    // Rim and sheen inside the edge: stroked twice as wide, clipped to the shape.
    p.save();
    p.setClipPath(shape);
    p.strokePath(shape, pen(QColor::fromRgbF(1, 1, 1, static_cast<float>(look.rimOpacity)),
                            2 * look.rimWidth));
    QLinearGradient sheen(r.topLeft(), r.bottomLeft());
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.3f));
    sheen.setColorAt(0.12, QColor::fromRgbF(1, 1, 1, 0));
    sheen.setColorAt(0.88, QColor::fromRgbF(0, 0, 0, 0));
    sheen.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.3f));
    p.strokePath(shape, QPen(QBrush(sheen), 2));
    p.restore();
    p.restore();
}

}  // namespace ondrel
