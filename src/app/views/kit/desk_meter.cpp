#include "app/views/kit/desk_meter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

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

void paint(QPainter& painter, const QRectF& rect, const std::function<double(double)>& level,
           PeakHold& hold, std::optional<double> now, RGB color, double columnWidth) {
    double l = 0;
    if (now) {
        l = advance(hold, level ? level(*now) : 0, *now);
    } else {
        hold = PeakHold{};
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const MeterSegment& s : segments(rect.height(), columnWidth, l, hold.value, color)) {
        painter.setBrush(s.color.color(s.opacity));
        painter.drawRoundedRect(s.rect.translated(rect.topLeft()), cornerRadius, cornerRadius);
    }
    painter.restore();
}

}  // namespace ondrel::DeskMeter
