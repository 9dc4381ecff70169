#include "platform/qr/qr_encoder.h"

#include <qrencode.h>

#include <memory>

namespace ondrel {

std::optional<QRMatrix> encodeQR(std::span<const uint8_t> data, QRErrorCorrection level) {
    if (data.empty()) return std::nullopt;  // the encoder refuses empty data
    static constexpr QRecLevel kLevels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()), data.data(), 0,
                          kLevels[static_cast<int>(level)]),
        &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    QRMatrix matrix;
    matrix.size = code->width;
    matrix.dark.resize(static_cast<size_t>(code->width) * code->width);
    for (size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = code->data[i] & 1;
    return matrix;
}

std::string GrayImage::pgm() const {
    std::string out = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    out.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    return out;
}

}  // namespace ondrel
