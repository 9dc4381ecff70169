#include "app/views/start_prompt/aurora_orbs.h"

#include <QPainter>
#include <cmath>
#include <map>
#include <tuple>

#include "uikit/blur.h"
#include "uikit/motion.h"

namespace ondrel {

namespace {

// The composition's scale: the blur's σ of 58 px leaves nothing finer than a few pixels.
constexpr double kScale = 0.25;
// The blobs travel about 42 px a second, so under 5 px a step at 10 steps a second: against a
// blur of σ 58 px the steps cannot be seen, and the idle window stays under 5 % of a core
// (each step scales the whole well's picture up).
constexpr int kStepMs = 1000 / 10;
// Rows composed or scaled up in one go (see paintAuroraOrbs).
constexpr int kBandRows = 48;

// One blob, blurred at the composition's scale, cached for the process by colour and size.
const QImage& blurredBlob(const AuroraBlob& blob) {
    static std::map<std::tuple<double, double, double, double, double>, QImage> cache;
    QImage& image =
        cache[{blob.color.r, blob.color.g, blob.color.b, blob.size.width(), blob.size.height()}];
    if (!image.isNull()) return image;
    const double sigma = AuroraOrbs::blurRadius * kScale;
    const double margin = 3 * sigma;  // room for the blur's tails
    const QSizeF ellipse = blob.size * kScale;
    image = QImage(QSize(int(std::ceil(ellipse.width() + 2 * margin)),
                         int(std::ceil(ellipse.height() + 2 * margin))),
                   QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(blob.color.color(1.0));
        p.drawEllipse(QRectF(QPointF(margin, margin), ellipse));
    }
    gaussianBlur(image, sigma);
    return image;
}

}  // namespace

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

void paintAuroraOrbs(QPainter& painter, const QRectF& rect, const Theme& theme, double intensity,
                     double cornerRadius, double elapsedSec) {
    if (rect.isEmpty()) return;
    QImage small(QSize(int(std::ceil(rect.width() * kScale)) + 1,
                       int(std::ceil(rect.height() * kScale)) + 1),
                 QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    // Composed in bands of rows too (see below), and each blob turned without smoothing: at a
    // blur of σ 14 px at this scale a half-pixel step cannot be seen, and smoothing a turned
    // picture costs several times more per pixel.
    const std::array<AuroraBlob, 3> blobs = auroraBlobs(theme, intensity);
    const QPointF centre(rect.width() * kScale / 2, rect.height() * kScale / 2);
    for (int top = 0; top < small.height(); top += kBandRows) {
        QPainter p(&small);
        p.setClipRect(QRect(0, top, small.width(), kBandRows));
        for (const AuroraBlob& blob : blobs) {
            if (blob.opacity <= 0) continue;
            const QImage& image = blurredBlob(blob);
            p.save();
            p.translate(centre);
            p.rotate(auroraAngleDeg(blob, elapsedSec));  // clockwise on screen
            p.translate(blob.radius * kScale, 0);
            p.setOpacity(blob.opacity);
            p.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
            p.restore();
        }
        // The rounded rectangle cuts the orbs at the composition's scale: clipping the
        // scaled-up picture to a curved path costs more than the whole composition.
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(0, 0, rect.width() * kScale, rect.height() * kScale),
                          cornerRadius * kScale, cornerRadius * kScale);
    }
    // Scaled up in bands of rows: a band this short is drawn on this thread, where the whole
    // picture in one go is split over the painter's thread pool, whose waking and waiting
    // costs more than the drawing on a picture that changes ten times a second.
    const QRectF whole(rect.topLeft(), QSizeF(small.size()) / kScale);
    for (double top = rect.top(); top < rect.bottom(); top += kBandRows) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(rect, Qt::IntersectClip);
        painter.setClipRect(QRectF(rect.left(), top, rect.width(),
                                   std::min(double(kBandRows), rect.bottom() - top)),
                            Qt::IntersectClip);
        painter.drawImage(whole, small);
        painter.restore();
    }
}

AuroraTurning::AuroraTurning(QWidget* view) : view_(view) {
    timer_.setInterval(kStepMs);
    QObject::connect(&timer_, &QTimer::timeout, view_, [this] {
        now_ = FrameClock::shared().now();  // the one monotonic timestamp every view reads
        view_->update();
    });
}

void AuroraTurning::start() {
    if (!Motion::animationsOn() || kitValues().reduceMotion) return;
    // Shown again, the orbs start again from their phases.
    now_ = FrameClock::shared().now();
    shownAt_ = now_;
    timer_.start();
}

void AuroraTurning::stop() {
    timer_.stop();
}

AuroraOrbs::AuroraOrbs(const Theme& theme, double intensity, double cornerRadius, QWidget* parent)
    : QWidget(parent), theme_(theme), intensity_(intensity), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // takes no hits
}

void AuroraOrbs::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
}

void AuroraOrbs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintAuroraOrbs(painter, QRectF(rect()), theme_, intensity_, cornerRadius_, turning_.elapsed());
}

void AuroraOrbs::showEvent(QShowEvent*) {
    turning_.start();
}

void AuroraOrbs::hideEvent(QHideEvent*) {
    turning_.stop();
}

}  // namespace ondrel
