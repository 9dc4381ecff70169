#pragma once
// The kit's small buttons: KnobToggle, the on/off switch in an accent colour; CircleIconButton,
// a round button with an icon on a hover-lit surface whose clickable area is the inscribed
// circle; GlassPill, the capsule text button of sheets (16 px each side of its title, its height
// fixed). Main thread.

#include <QAbstractButton>
#include <functional>
#include <optional>

#include "app/views/kit/theme.h"
#include "uikit/motion.h"

namespace ondrel {

class HoverFill;

void paintKnobToggle(QPainter& painter, const QRectF& rect, bool on, RGB accent, double knobAt);

class KnobToggle : public QAbstractButton {
  public:
    explicit KnobToggle(RGB accent, QWidget* parent = nullptr);
    static constexpr QSize switchSize{38, 22};
    // The colour of the switch while on (a new theme's accent).
    void setAccent(RGB accent);

  protected:
    void paintEvent(QPaintEvent*) override;
    void checkStateSet() override;
    void nextCheckState() override;

  private:
    RGB accent_;
    Tween knob_{this, 0.0, 0.2};  // where the knob stands: 0 off … 1 on
};

class CircleIconButton : public QAbstractButton {
  public:
    using Icon = std::function<void(QPainter&, const QRectF&)>;
    CircleIconButton(double size, QColor base, QColor hover, const QString& help, Icon icon,
                     QWidget* parent = nullptr);
    QColor surface() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    Icon icon_;
    HoverFill* fill_;
};

class GlassPill : public QAbstractButton {
  public:
    // The opacity of the whole pill while it is disabled.
    static constexpr double disabledOpacity = 0.4;

    GlassPill(const QString& title, QColor ink, QColor base, std::optional<QColor> hover,
              double height, QWidget* parent = nullptr);
    QColor surface() const;
    QColor ink() const { return ink_; }
    void setInk(QColor ink);
    // A new title (the pill takes its width again) and surface.
    void setTitle(const QString& title);
    void setSurface(QColor base, std::optional<QColor> hover);

  protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

  private:
    QColor ink_;
    HoverFill* fill_;
};

}  // namespace ondrel
