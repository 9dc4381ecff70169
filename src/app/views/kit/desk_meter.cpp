#include "app/views/kit/desk_meter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace ondrel::DeskMeter {

double advance(PeakHold& hold, double level, double now) {
    const double l = std::isnan(level) ? 0 : std::clamp(level, 0.0, 1.0);
    double dt = now - hold.at;
    if (std::isnan(dt) || dt < 0) dt = 0;
    hold.at = now;
    hold.value = std::max(hold.value - std::min(dt, longestFall) * fallPerSecond, l);
    return l;
}

std::vector<MeterSegment> segments(double height, double columnWidth, double level, double peak,
                                   RGB color) {
    const int n = std::max(8, int((height + gap) / pitch));
    const double h = (height - gap * (n - 1)) / n;
    std::vector<MeterSegment> out;
    if (h <= 0) return out;  // a meter under 14 px has no room for its blocks: nothing shows
    const int p = std::min(int(peak * n), n - 1);
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double f = (i + 0.5) / n;
        const RGB tone = f > 0.9375 ? RGB{255, 105, 97} : f > 0.75 ? RGB{235, 180, 80} : color;
        const double opacity = f < level ? 1.0 : (i == p && peak > 0.02) ? 0.85 : 0.12;
        out.push_back({tone, opacity, QRectF(0, height - h * (i + 1) - gap * i, columnWidth, h)});
    }
    return out;
}

Shown shown(double height, double level, double peak) {
    Shown out;
    const auto all = segments(height, 1, level, peak, {});
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].opacity == 1.0)
            ++out.lit;
        else if (all[i].opacity == 0.85)
            out.peak = int(i);
    }
    return out;
}

namespace {

// One block of one colour and opacity, drawn once and then copied: a meter repaints up to 60
// times a second, and copying small images is what the raster engine does fastest.
const QImage& block(RGB color, double opacity, QSizeF size, qreal dpr) {
    using Key = std::tuple<double, double, double, double, double, double, qreal>;
    static std::map<Key, QImage> blocks;
    const Key key{color.r, color.g, color.b, opacity, size.width(), size.height(), dpr};
    auto found = blocks.find(key);
    if (found != blocks.end()) return found->second;
    if (blocks.size() > 512) blocks.clear();  // meters of many sizes: start over
    QImage image((size * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color.color(1.0));
    p.setOpacity(opacity);
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), cornerRadius, cornerRadius);
    p.end();
    return blocks.emplace(key, std::move(image)).first->second;
}

}  // namespace

void paintLevels(QPainter& painter, const QRectF& rect, double level, double peak, RGB color,
                 double columnWidth) {
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    for (const MeterSegment& s : segments(rect.height(), columnWidth, level, peak, color))
        painter.drawImage(s.rect.translated(rect.topLeft()).topLeft(),
                          block(s.color, s.opacity, s.rect.size(), dpr));
}

void paint(QPainter& painter, const QRectF& rect, const std::function<double(double)>& level,
           PeakHold& hold, std::optional<double> now, RGB color, double columnWidth) {
    double l = 0;
    if (now) {
        l = advance(hold, level ? level(*now) : 0, *now);
    } else {
        hold = PeakHold{};
    }
    paintLevels(painter, rect, l, hold.value, color, columnWidth);
}

}  // namespace ondrel::DeskMeter
