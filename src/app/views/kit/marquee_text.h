#pragma once
// A one-line label for names longer than their box: at rest it shows the beginning with the
// hidden end faded; while hovered it slides to the end at 42 px a second, rests, slides back,
// rests and starts over; leaving or a new text eases it back to the start in 0.25 s. Its time
// is the frame clock's. Main thread.

#include <QFont>
#include <QWidget>
#include <optional>

#include "uikit/motion.h"

namespace ondrel {

namespace Marquee {
constexpr double speed = 42;  // px a second
constexpr double firstDelay = 0.35;
constexpr double restAtEnd = 1.0;
constexpr double restAtStart = 1.0;  // before the next pass's own first delay
// How far the text is slid, `elapsed` seconds into a run over `distance` px.
double offset(double distance, double elapsed);
}  // namespace Marquee

class MarqueeText : public QWidget {
  public:
    MarqueeText(const QString& text, const QFont& font, double tracking, const QColor& color,
                bool stretches, QWidget* parent = nullptr);
    ~MarqueeText() override;

    void setText(const QString& text);
    void setColor(const QColor& color);
    // Hovered by another means than the pointer: the entry a list's keys have chosen.
    void setHovering(bool hovering);
    double offset() const;
    double overflow() const { return textWidth_ - width(); }
    double textWidth() const { return textWidth_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void start();
    void stop();
    void measure();
    void follow();

    QString text_;
    QFont font_;
    QColor color_;
    bool stretches_;
    double textWidth_ = 0;
    bool hovering_ = false;
    std::optional<double> runStart_;  // frame time the current run began
    double runDistance_ = 0;
    Fade back_;  // easing back to the start after a stop
};

}  // namespace ondrel
