#include "app/views/apps/app_icon_view.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <map>
#include <tuple>

#include "app/model/app_model.h"
#include "app/views/kit/symbol_paths.h"
#include "core/mixer/mixer_settings.h"
#include "uikit/blur.h"

namespace ondrel::AppIcons {

namespace {

// Found icons, by id, size, scale and look; a miss is not kept (the app may be installed later).
std::map<std::tuple<std::string, int, int, bool>, QPixmap>& cache() {
    static std::map<std::tuple<std::string, int, int, bool>, QPixmap> found;
    return found;
}

QPixmap desaturate(const QPixmap& source, double saturation) {
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int grey = qGray(p);
            auto mix = [&](int c) { return int(grey + (c - grey) * saturation); };
            line[x] = qRgba(mix(qRed(p)), mix(qGreen(p)), mix(qBlue(p)), qAlpha(p));
        }
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

}  // namespace

std::optional<QPixmap> load(const std::optional<std::string>& iconValue, const std::string& id,
                            int size, bool desaturated, double devicePixelRatio) {
    if (!iconValue || iconValue->empty()) return std::nullopt;
    const int scale = int(devicePixelRatio * 100);
    const auto key = std::make_tuple(id, size, scale, desaturated);
    auto& found = cache();
    if (auto it = found.find(key); it != found.end()) return it->second;
    if (desaturated) {
        std::optional<QPixmap> plain = load(iconValue, id, size, false, devicePixelRatio);
        if (!plain) return std::nullopt;
        return found[key] = desaturate(*plain, 0.35);
    }
    const QString value = QString::fromStdString(*iconValue);
    const QIcon icon = value.startsWith('/') ? QIcon(value) : QIcon::fromTheme(value);
    if (icon.isNull()) return std::nullopt;
    QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (pixmap.isNull()) return std::nullopt;
    return found[key] = pixmap;
}

const char* tileSymbol(const std::string& id) {
    if (id == MixerSource::alerts) return "bell";
    if (id == MixerSource::airplay) return "airplayaudio";
    return "app.dashed";
}

void paint(QPainter& painter, const QRectF& rect, const AppModel& model, const std::string& id,
           const Theme& theme, bool desaturated) {
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (std::optional<QPixmap> icon =
            load(model.appIcon(id), id, int(std::lround(rect.width())), desaturated, dpr)) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect, *icon, QRectF(QPointF(0, 0), icon->size()));
        painter.restore();
        return;
    }
    // The stand-in tile is the same for every app of its kind: drawn once, then reused.
    const double size = rect.width();
    const bool paper = theme.palette.isPaper;
    const char* symbol = tileSymbol(id);
    const QColor back = theme.palette.ink.color(paper ? 0.075 : 0.09);
    const QColor ink = theme.palette.ink.color(paper ? 0.86 : 0.74);
    paintCachedLayer(
        painter, rect.topLeft(), rect.size(),
        QStringLiteral("apptile|%1|%2|%3").arg(symbol).arg(back.rgba()).arg(ink.rgba()),
        [&](QPainter& p) {
            const QRectF tile(size * 0.08, size * 0.08, size * 0.84, size * 0.84);
            p.setPen(Qt::NoPen);
            p.setBrush(back);
            p.drawRoundedRect(tile, size * 0.22, size * 0.22);
            const double glyph = size * 0.45;
            paintSymbol(p, symbol, QRectF((size - glyph) / 2, (size - glyph) / 2, glyph, glyph),
                        ink);
        });
}

}  // namespace ondrel::AppIcons
