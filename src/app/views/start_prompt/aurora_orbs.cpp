#include "app/views/start_prompt/aurora_orbs.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <map>
#include <tuple>

#include "app/views/kit/blur.h"
#include "app/views/kit/motion.h"

namespace ondrel {

std::array<AuroraBlob, 3> auroraBlobs(const Theme& theme, double intensity) {
    const Palette& p = theme.palette;
    const double base = (p.isPaper ? 0.34 : 0.3) * intensity;
    return {{
        {0, theme.accent(), base, QSizeF(300, 190), 128, 19, 0},
        {1, p.ramp[2], base * 0.9, QSizeF(260, 165), 178, 27, 140},
        {2, p.ramp[0], base * 0.85, QSizeF(340, 205), 222, 35, 255},
    }};
}

double auroraAngleDeg(const AuroraBlob& blob, double elapsedSec) {
    const double turns = elapsedSec / blob.periodSec;
    return blob.phaseDeg + 360.0 * (turns - std::floor(turns));
}

AuroraOrbs::AuroraOrbs(const Theme& theme, double intensity, double cornerRadius, QWidget* parent)
    : QWidget(parent), theme_(theme), intensity_(intensity), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // takes no hits
}

AuroraOrbs::~AuroraOrbs() {
    FrameClock::shared().unsubscribe(this);
}

void AuroraOrbs::setTheme(const Theme& theme) {
    if (theme.palette == theme_.palette) return;
    theme_ = theme;
    update();
}

const QImage& AuroraOrbs::blurredBlob(const AuroraBlob& blob) {
    // Blurred once per colour and size for the whole process: a prompt shown again, or a
    // second one, reuses them.
    static std::map<std::tuple<double, double, double, double, double>, QImage> cache;
    QImage& image =
        cache[{blob.color.r, blob.color.g, blob.color.b, blob.size.width(), blob.size.height()}];
    if (!image.isNull()) return image;
    // Room for the blur's tails (3σ) on every side.
    const double margin = 3 * blurRadius;
    const QSize size(int(std::ceil(blob.size.width() + 2 * margin)),
                     int(std::ceil(blob.size.height() + 2 * margin)));
    image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(blob.color.color(1.0));
        p.drawEllipse(QRectF(QPointF(margin, margin), blob.size));
    }
    gaussianBlur(image, blurRadius);
    return image;
}

void AuroraOrbs::paintOrbs(QPainter& painter, const QRectF& rect, double elapsedSec) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, cornerRadius_, cornerRadius_);
    painter.setClipPath(clip, Qt::IntersectClip);
    for (const AuroraBlob& blob : auroraBlobs(theme_, intensity_)) {
        if (blob.opacity <= 0) continue;
        const QImage& image = blurredBlob(blob);
        painter.save();
        painter.translate(rect.center());
        painter.rotate(auroraAngleDeg(blob, elapsedSec));  // clockwise on screen
        painter.translate(blob.radius, 0);
        painter.setOpacity(blob.opacity);
        painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
        painter.restore();
    }
    painter.restore();
}

void AuroraOrbs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double elapsed = shownAt_ < 0 ? 0 : now_ - shownAt_;
    paintOrbs(painter, QRectF(rect()), elapsed);
}

void AuroraOrbs::showEvent(QShowEvent*) {
    // With animations off the blobs stay at their phases.
    if (!Motion::animationsOn() || kitValues().reduceMotion) return;
    FrameClock& clock = FrameClock::shared();
    if (shownAt_ < 0) shownAt_ = clock.now();
    now_ = clock.now();
    clock.subscribe(this, [this](double now) {
        now_ = now;
        update();
    });
}

void AuroraOrbs::hideEvent(QHideEvent*) {
    FrameClock::shared().unsubscribe(this);
}

}  // namespace ondrel
