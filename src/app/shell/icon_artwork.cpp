#include "app/shell/icon_artwork.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "app/model/app_model.h"

namespace ondrel {

std::optional<std::vector<uint8_t>> iconArtworkPNG(const QIcon& icon, int side) {
    if (icon.isNull() || side <= 0) return std::nullopt;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // paint() scales the largest picture the icon has up or down to the square.
        icon.paint(&painter, image.rect());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void installIconArtwork() {
    AppModel::setIconRenderer([] { return iconArtworkPNG(QApplication::windowIcon()); });
}

}  // namespace ondrel
