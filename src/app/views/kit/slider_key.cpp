#include "app/views/kit/slider_key.h"

#include <Qt>
#include <algorithm>
#include <cmath>

namespace ondrel::SliderKeys {

std::optional<SliderKey> fromKey(int qtKey, bool rightToLeft) {
    switch (qtKey) {
        case Qt::Key_Up:
            return SliderKey::up;
        case Qt::Key_Down:
            return SliderKey::down;
        case Qt::Key_Right:
            return rightToLeft ? SliderKey::down : SliderKey::up;
        case Qt::Key_Left:
            return rightToLeft ? SliderKey::up : SliderKey::down;
        case Qt::Key_PageUp:
            return SliderKey::pageUp;
        case Qt::Key_PageDown:
            return SliderKey::pageDown;
        case Qt::Key_Home:
            return SliderKey::home;
        case Qt::Key_End:
            return SliderKey::end;
        default:
            return std::nullopt;
    }
}

double step(SliderKey key, double value, bool large) {
    const double c = std::isfinite(value) ? std::round(std::clamp(value, 0.0, 1.0) * 100.0) : 0.0;
    double next = c;
    switch (key) {
        case SliderKey::up:
            next = c + (large ? 10 : 1);
            break;
        case SliderKey::down:
            next = c - (large ? 10 : 1);
            break;
        case SliderKey::pageUp:
            next = c + 10;
            break;
        case SliderKey::pageDown:
            next = c - 10;
            break;
        case SliderKey::home:
            next = 0;
            break;
        case SliderKey::end:
            next = 100;
            break;
    }
    return std::clamp(next, 0.0, 100.0) / 100.0;
}

}  // namespace ondrel::SliderKeys
