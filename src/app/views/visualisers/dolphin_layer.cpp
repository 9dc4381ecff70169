#include "app/views/visualisers/dolphin_layer.h"

#include <QPaintEngine>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/views/visualisers/blur_layer.h"

namespace ondrel {

namespace {

constexpr double dumpEverySec = 1.5;

QColor qColor(DolphinColour c) {
    return QColor(c.r, c.g, c.b);
}

// A premultiplied dot over the background, as a pixel of the frame.
std::uint32_t over(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const DolphinColour back = DolphinState::background;
    const auto channel = [a](std::uint8_t dot, std::uint8_t under) {
        return std::uint32_t(std::min(255, dot + (under * (255 - a) + 127) / 255));
    };
    return 0xff000000u | channel(r, back.r) << 16 | channel(g, back.g) << 8 | channel(b, back.b);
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
    const int cols = state_.cols, rows = state_.rows;
    if (mask_.isNull() || maskScale_ != scale || maskPitch_ != pitch ||
        maskGeneration_ != state_.sizeGeneration) {
        mask_ = makeMask(scale, pitch, cols, rows);
        maskScale_ = scale;
        maskPitch_ = pitch;
        maskGeneration_ = state_.sizeGeneration;
        layoutW_ = -1;  // the open rows come from the mask
    }
    if (layoutW_ != w || layoutH_ != h || layoutScale_ != scale || layoutPitch_ != pitch ||
        layoutCols_ != cols || layoutRows_ != rows)
        layOut(w, h, pitch, scale);
    if (frame_.isNull()) return;
    const bool dots =
        cols > 0 && rows > 0 && state_.pixels.size() >= size_t(cols) * size_t(rows) * 4;
    // Each matrix row is laid into its first open line of device pixels, then copied into the
    // rest; the lines between rows keep the background laid by layOut().
    const qsizetype line = frame_.bytesPerLine();
    int laidRow = -1;
    const std::uint32_t* laid = nullptr;
    for (int y = 0; y < frame_.height() && dots; ++y) {
        const int r = rowOfLine_[size_t(y)];
        if (r < 0) continue;
        auto* out = reinterpret_cast<std::uint32_t*>(frame_.bits() + y * line);
        if (r == laidRow) {
            std::memcpy(out, laid, size_t(frame_.width()) * 4);
            continue;
        }
        // The row's dots are premultiplied RGBA over the background.
        const std::uint8_t* in = state_.pixels.data() + size_t(r) * size_t(cols) * 4;
        for (int c = 0; c < cols; ++c, in += 4)
            rowColours_[size_t(c)] = over(in[0], in[1], in[2], in[3]);
        const int* cell = cellOfColumn_.data();
        const std::uint32_t* colours = rowColours_.data();
        for (int x = 0; x < frame_.width(); ++x) out[x] = colours[cell[x]];
        laidRow = r;
        laid = out;
    }
    drawRowsInBands(p, QPointF(0, 0), frame_, 0, frame_.height(), scale);
}

// Where the matrix lies in device pixels: the cell of each column and the matrix row each line
// shows, or none where the mask's dark band or the margin lies. A pixel belongs to the cell or
// band under its centre, as when the matrix and the mask are scaled up without smoothing.
void DolphinLayer::layOut(double w, double h, double pitch, double scale) {
    layoutW_ = w, layoutH_ = h, layoutScale_ = scale, layoutPitch_ = pitch;
    layoutCols_ = state_.cols, layoutRows_ = state_.rows;
    const int cols = state_.cols, rows = state_.rows;
    // The raster engine rounds an edge that falls on a pixel's half to the next pixel.
    const auto edge = [](double at) { return int(std::floor(at + 0.5)); };
    const double wide = w * scale, high = h * scale;
    if (!(wide >= 1 && high >= 1 && wide <= 32768 && high <= 32768)) {
        frame_ = QImage();
        return;
    }
    const QSize size(edge(wide), edge(high));
    if (frame_.size() != size) frame_ = QImage(size, QImage::Format_RGB32);
    if (frame_.isNull()) return;
    const DolphinColour b = DolphinState::background;
    frame_.fill(QColor(b.r, b.g, b.b));
    cellOfColumn_.resize(size_t(size.width()));
    rowOfLine_.assign(size_t(size.height()), -1);
    rowColours_.resize(size_t(std::max(cols, 1)));
    if (cols <= 0 || rows <= 0) return;
    // Along a line, the raster engine steps through the cells in 16.16 fixed point from the
    // first pixel's centre, each step cut down to a whole 65536th; so does this, which puts a
    // centre on or just past the line between two cells where it puts it.
    const double step = cols / wide;
    const std::int64_t firstCentre = std::int64_t(0.5 * step * 65536),
                       advance = std::int64_t(step * 65536);
    for (int x = 0; x < size.width(); ++x)
        cellOfColumn_[size_t(x)] = std::clamp(int((firstCentre + x * advance) >> 16), 0, cols - 1);
    const double top = (h - pitch * rows) / 2 * scale, tall = pitch * rows * scale;
    const int first = std::max(edge(top), 0), end = std::min(edge(top + tall), size.height());
    // The mask's lines are stepped through as the columns are, from the first line's centre.
    const double maskStep = mask_.isNull() ? 0 : mask_.height() / tall;
    const std::int64_t maskAdvance = std::int64_t(maskStep * 65536);
    const std::int64_t maskFirst =
        std::int64_t(std::ceil((edge(top) + 0.5 - top) * maskStep * 65536)) - 1;
    for (int y = first; y < end; ++y) {
        const double at = std::max(y + 0.5 - top, 0.0);  // from the matrix's top edge
        if (!mask_.isNull()) {
            const std::int64_t maskLine = (maskFirst + (y - edge(top)) * maskAdvance) >> 16;
            if (maskLine >= 0 && maskLine < mask_.height() &&
                qAlpha(mask_.pixel(0, int(maskLine))) != 0)
                continue;  // under the dark band
        }
        rowOfLine_[size_t(y)] = std::min(int(at * rows / tall), rows - 1);
    }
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
