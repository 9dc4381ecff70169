#include "app/views/kit/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ondrel {

const Palette& Palette::onyx() {
    static const Palette palette{
        {11, 11, 13},
        {0, 0, 0},
        1.0,
        {23, 23, 27},
        {0, 0, 0},
        {246, 246, 248},
        false,
        {{{232, 132, 96}, {230, 176, 96}, {172, 198, 124}, {120, 204, 180}, {136, 168, 228}}},
        3,
        {142, 216, 194},
        {235, 180, 80},
        {255, 112, 98}};
    return palette;
}

const Palette& Palette::bone() {
    static const Palette palette{
        {251, 247, 240},
        {42, 32, 30},
        0.05,
        {255, 253, 248},
        {251, 247, 240},
        {42, 32, 30},
        true,
        {{{156, 74, 52}, {158, 112, 58}, {104, 124, 74}, {58, 120, 106}, {62, 90, 132}}},
        3,
        {30, 74, 68},
        {128, 86, 28},
        {166, 50, 38}};
    return palette;
}

Theme Theme::forAppearance(Appearance appearance, bool systemDark) {
    switch (appearance) {
        case Appearance::dark:
            return Theme{Palette::onyx()};
        case Appearance::light:
            return Theme{Palette::bone()};
        case Appearance::autoMode:
            return Theme{systemDark ? Palette::onyx() : Palette::bone()};
    }
    return Theme{};
}

RGB Theme::hue(int index) const {
    const int n = int(palette.ramp.size());
    return palette.ramp[size_t(((index % n) + n) % n)];
}

const Theme& Desk::theme() {
    static const Theme desk{Palette::onyx()};
    return desk;
}

void paintTopHighlight(QPainter& painter, const QRectF& rect, double radius, const Theme& theme) {
    const QColor c =
        theme.palette.isPaper ? QColor::fromRgbF(1, 1, 1, 0.7f) : theme.palette.ink.color(0.07);
    QColor clear = c;
    clear.setAlphaF(0);
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, c);
    gradient.setColorAt(0.12, clear);
    gradient.setColorAt(1, clear);
    const QRectF inset = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = std::max(0.0, radius - 0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(gradient), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawRoundedRect(inset, r, r);
    painter.restore();
}

}  // namespace ondrel
