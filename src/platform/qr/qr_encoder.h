#pragma once
// QR code symbols (ISO/IEC 18004) from libqrencode, and the plain grey bitmap that QR images
// are drawn into. Free of shared state, any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ondrel {

// One symbol: size × size modules, row 0 at the top.
struct QRMatrix {
    int size = 0;
    std::vector<uint8_t> dark;  // 1 for a dark module, row-major

    bool isDark(int x, int y) const { return dark[static_cast<size_t>(y) * size + x] != 0; }
};

enum class QRErrorCorrection { low, medium, quartile, high };

// Encodes the bytes in 8-bit mode; the encoder picks the smallest symbol. Nullopt when no
// symbol can hold them (too long) or the encoder fails.
std::optional<QRMatrix> encodeQR(std::span<const uint8_t> data, QRErrorCorrection level);

// An 8-bit grey bitmap, row 0 at the top; 0 is black, 255 white.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // row-major, width × height

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The image as a binary PGM file (P5), for tools and people to look at.
    std::string pgm() const;
};

}  // namespace ondrel
