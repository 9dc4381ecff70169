#pragma once
// The frame every popover and in-window sheet wears: a fixed width, the content's own height up
// to `room`, scrolling inside with a thin thumb of its own (no system scroll bars), clipped to
// a rounded rectangle on the menu surface with the top highlight and a soft shadow. The widget
// keeps room around the frame for its shadow. Main thread.

#include <QRectF>
#include <QWidget>

#include "app/views/kit/theme.h"
#include "uikit/motion.h"

class QScrollArea;

namespace ondrel {

struct PopoverGeometry {
    bool overflowing;
    double gutter;         // 9 when overflowing: the thumb's lane beside the content
    double visibleHeight;  // min(content, room), 40 before the first measurement
    double thumbTop;       // from the frame's top
    double thumbLength;    // 0 when there is no thumb

    // The frame's geometry for a content height, a room and a scroll offset.
    static PopoverGeometry compute(double contentHeight, double room, double offset);
};

class PopoverChrome : public QWidget {
  public:
    // Around the frame, for its shadow (σ 28, 18 px down) to fade out before the widget's edge.
    static constexpr int shadowRoom = 84;

    PopoverChrome(const Theme& theme, double width, double room, double corner,
                  QWidget* parent = nullptr);

    // The frame (surface, highlight, shadow and thumb) in another theme; the content follows
    // on its own.
    void setTheme(const Theme& theme);
    // The content scrolls inside the frame; the chrome takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const;
    QScrollArea* scroller() const { return scroller_; }
    // The frame's rectangle inside the widget.
    QRectF frame() const;
    PopoverGeometry geometryNow() const;
    // Measures the content again (after it changed size).
    void remeasure();
    // Its fixed size; the contents margins are the room around the frame, so that a host
    // places the frame and lets the shadow fall outside it.
    QSize sizeHint() const override { return minimumSize(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void layoutFrame();

    Theme theme_;
    double width_;
    double room_;
    double corner_;
    Tween contentHeight_{this, 0.0, 0.22};  // as measured, eased
    QScrollArea* scroller_;
    QWidget* thumb_ = nullptr;
};

}  // namespace ondrel
