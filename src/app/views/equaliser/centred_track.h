#pragma once
// CentredTrack: the preamp slider of the equaliser sheet. Its fill runs from the middle of the
// track to the knob, so zero shows none; every value it writes is a whole number, or 0 near
// the middle. A press moves the knob to the pointer; a double click sets 0. Always laid out left
// to right (negative values stay on the left). Main thread.

#include <QWidget>
#include <functional>

#include "app/views/kit/theme.h"
#include "core/settings/eq_settings.h"

namespace ondrel {

// The value at pointer x (px, the 8-px padding included) on a track `width` px long: 0 within
// 0.8 of the middle value, else rounded to a whole number (halves away from zero).
double centredTrackValue(double x, double width, ClosedRange range);

struct CentredTrackLook {
    double value;
    ClosedRange range;
    QColor fill;
    double width;  // the track's length
};
// Draws the track in `rect` (width + 16 by 20 px).
void paintCentredTrack(QPainter& painter, const QRectF& rect, const CentredTrackLook& look,
                       const Theme& theme);

class CentredTrack : public QWidget {
  public:
    static constexpr double padding = 8;
    static constexpr int height = 20;

    CentredTrack(double width, ClosedRange range, QColor fill, const Theme& theme,
                 QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    void setWrite(std::function<void(double)> write) { write_ = std::move(write); }
    // Where the fill starts and how wide it is, in the widget's coordinates.
    QRectF fillRect() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

  private:
    void moveTo(double x);

    double width_;
    ClosedRange range_;
    QColor fill_;
    Theme theme_;
    double value_ = 0;
    std::function<void(double)> write_;
};

}  // namespace ondrel
