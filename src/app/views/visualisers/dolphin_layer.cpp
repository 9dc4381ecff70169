#include "app/views/visualisers/dolphin_layer.h"

#include <QPaintEngine>
#include <QPainter>
#include <QSaveFile>
#include <cmath>
#include <cstdlib>

namespace ondrel {

namespace {

constexpr double dumpEverySec = 1.5;

QColor qColor(DolphinColour c) {
    return QColor(c.r, c.g, c.b);
}

}  // namespace

DolphinLayer::DolphinLayer(DolphinState& state, DolphinState::Samples samples, QWidget* parent)
    : VisualiserView(false, parent), state_(state), samples_(std::move(samples)) {}

void DolphinLayer::paintEvent(QPaintEvent*) {
    const auto pitch = state_.frame(layers(), running(), samples_, width(), height(), frameTime());
    if (!pitch) return;
    QPainter p(this);
    // The device actually painted: a window's backing store, or an image a caller renders
    // the widget into at its own scale.
    const QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    paintMatrix(p, width(), height(), *pitch,
                device ? device->devicePixelRatioF() : devicePixelRatioF());
}

void DolphinLayer::writeDumpIfDue() {
    const char* path = std::getenv("ONDREL_MATRIX_DUMP");
    if (path == nullptr || *path == '\0') return;
    if (!(state_.lastFrame - state_.lastDump > dumpEverySec)) return;
    state_.lastDump = state_.lastFrame;
    // Written beside the target and renamed over it, so a reader never sees half a matrix. A
    // failure is left for the next turn, 1.5 s later.
    QSaveFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly)) return;
    const std::string& text = state_.matrixText();
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void DolphinLayer::paintMatrix(QPainter& p, double w, double h, double pitch, double scale) {
    writeDumpIfDue();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(0, 0, w, h), qColor(DolphinState::background));
    const int cols = state_.cols, rows = state_.rows;
    const QRectF matrix(0, (h - pitch * rows) / 2, w, pitch * rows);
    if (cols > 0 && rows > 0 && state_.pixels.size() >= size_t(cols) * size_t(rows) * 4) {
        const QImage dots(state_.pixels.data(), cols, rows, cols * 4,
                          QImage::Format_RGBA8888_Premultiplied);
        if (!dots.isNull()) p.drawImage(matrix, dots);
    }
    if (mask_.isNull() || maskScale_ != scale || maskPitch_ != pitch ||
        maskGeneration_ != state_.sizeGeneration) {
        mask_ = makeMask(scale, pitch, cols, rows);
        maskScale_ = scale;
        maskPitch_ = pitch;
        maskGeneration_ = state_.sizeGeneration;
    }
    if (!mask_.isNull()) p.drawImage(matrix, mask_);
    p.restore();
}

QImage DolphinLayer::makeMask(double scale, double pitch, int cols, int rows) {
    const double cell = scale * pitch;
    const double wide = std::floor(cell * cols), high = std::floor(cell * rows);
    if (!(wide >= 1 && high >= 1 && wide <= 32768 && high <= 32768)) return {};
    const int width = int(wide), height = int(high);
    // In the raster engine's own format, so drawing it every frame converts nothing.
    QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) return {};
    mask.fill(qColor(DolphinState::background));
    {
        QPainter p(&mask);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        const double open = std::round(cell * 0.75);
        // Each row is open along its lower three quarters; rows are laid from the bottom edge
        // up, as the matrix is centred on the same rectangle.
        for (int r = 0; r < rows; ++r) {
            const double bottom = height - cell * r;
            p.fillRect(QRectF(0, bottom - open, width, open), Qt::transparent);
        }
    }
    mask.setDevicePixelRatio(scale);
    return mask;
}

}  // namespace ondrel
