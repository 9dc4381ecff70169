#include "remotekit/remote/qr_code.h"

#include <cmath>

namespace ondrel {

std::optional<GrayImage> QRCode::cgImage(std::string_view text, double scale) {
    if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
    const auto matrix = encodeQR({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                                 QRErrorCorrection::medium);
    if (!matrix) return std::nullopt;
    constexpr int quiet = 4;
    const int modules = matrix->size + 2 * quiet;
    const double side = std::ceil(modules * scale);
    if (side > maxSidePixels) return std::nullopt;
    GrayImage image;
    image.width = image.height = static_cast<int>(side);
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 255);
    for (int y = 0; y < image.height; ++y) {
        const int my = static_cast<int>(std::floor((y + 0.5) / scale)) - quiet;
        if (my < 0 || my >= matrix->size) continue;
        for (int x = 0; x < image.width; ++x) {
            const int mx = static_cast<int>(std::floor((x + 0.5) / scale)) - quiet;
            if (mx < 0 || mx >= matrix->size) continue;
            if (matrix->isDark(mx, my)) image.pixels[static_cast<size_t>(y) * image.width + x] = 0;
        }
    }
    return image;
}

}  // namespace ondrel
