#pragma once
// The dolphins style: the scene of DolphinState drawn as a dot matrix 256 cells wide, every
// cell a square scaled up without smoothing, under a mask that draws a dark line along the top
// quarter of each row. Frames come at 60 a second whether or not the system is sending.
//
// For inspection, while ONDREL_MATRIX_DUMP names a file, the matrix is written there as text
// ("#" lit, "." unlit, a line per row) at most every 1.5 s of frame time, replacing the file
// whole. Main thread.

#include <QImage>
#include <cstdint>
#include <vector>

#include "app/views/visualisers/visualiser_view.h"
#include "core/visual/dolphin_state.h"

class QPainter;

namespace ondrel {

class DolphinLayer : public VisualiserView {
  public:
    DolphinLayer(DolphinState& state, DolphinState::Samples samples, QWidget* parent = nullptr);

    // Draws the state's matrix for a canvas of w × h points with cells of `pitch` points, on a
    // device of `scale` device pixels a point, and writes the dump when it is due.
    void paintMatrix(QPainter& p, double w, double h, double pitch, double scale);
    // The row-gap overlay for the state's matrix, W × H device pixels with W = scale × pitch ×
    // cols and H = scale × pitch × rows (whole parts); a null image when it cannot be made.
    static QImage makeMask(double scale, double pitch, int cols, int rows);

    const QImage& mask() const { return mask_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void writeDumpIfDue();
    void layOut(double w, double h, double pitch, double scale);

    DolphinState& state_;
    DolphinState::Samples samples_;
    QImage mask_;
    double maskScale_ = 0;
    double maskPitch_ = 0;
    int maskGeneration_ = -1;
    // The frame laid by hand in device pixels, and where the matrix lies in it (see layOut()).
    QImage frame_;
    std::vector<int> cellOfColumn_, rowOfLine_;
    std::vector<std::uint32_t> rowColours_;  // scratch: the row being laid, by cell
    double layoutW_ = -1, layoutH_ = -1, layoutScale_ = 0, layoutPitch_ = 0;
    int layoutCols_ = -1, layoutRows_ = -1;
};

}  // namespace ondrel
