#pragma once
// A text drawn as a QR code image: error correction level M, a white quiet zone of four
// modules on every side, each module `scale` pixels wide, dark modules black on white.
// Builds its own bitmap on every call, any thread.

#include <optional>
#include <string_view>

#include "platform/qr/qr_encoder.h"

namespace ondrel {

struct QRCode {
    // The largest image side drawn, in pixels; a larger request draws nothing.
    static constexpr int maxSidePixels = 16384;

    // The image of the text's UTF-8 bytes, or nothing when the text cannot be encoded (too
    // long, empty) or the image cannot be drawn (a scale that is not a positive finite
    // number, or a side above maxSidePixels). The side is (modules + 8) × scale rounded up;
    // a fractional scale is applied unchanged, each pixel taking the module under its centre.
    static std::optional<GrayImage> cgImage(std::string_view text, double scale);
};

}  // namespace ondrel
