#pragma once
// The calibration sheet's small parts: a plain button drawn on a rounded or capsule fill (its
// label is its own text or its child widgets), a label in the sheet's fonts and shades, a symbol
// at a point size, and the small indeterminate progress ring. Main thread.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <string>

#include "uikit/motion.h"

namespace ondrel {

class SheetButton : public QAbstractButton {
  public:
    enum class Shape { capsule, rounded };
    // A text button; `fill` transparent for none. `height` 0 keeps the content's own.
    SheetButton(const QString& title, const QFont& font, QColor ink, QColor fill, Shape shape,
                double radius, int padding, int height, QWidget* parent = nullptr);
    // A button whose label is laid out in it by the caller.
    SheetButton(QColor fill, QColor stroke, Shape shape, double radius, QWidget* parent = nullptr);

    QColor fill() const { return fill_; }
    QColor stroke() const { return stroke_; }
    // Eases from another look (fill and stroke) into this one over `seconds`, ease-out.
    void easeFrom(QColor fill, QColor stroke, double seconds);
    // The fill and stroke as drawn now, on their way from the eased-from look.
    QColor shownFill() const;
    QColor shownStroke() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QFont font_;
    QColor ink_;
    QColor fill_;
    QColor stroke_;
    QColor fromFill_, fromStroke_;
    Tween look_{this, 1.0, 0.26};  // 0: the eased-from look … 1: this one
    Shape shape_;
    double radius_;
    int padding_ = 0;
    int height_ = 0;
};

// A label that never reads markup unless told to, wrapping when asked.
QLabel* sheetLabel(const std::string& text, const QFont& font, QColor ink, bool wrap,
                   QWidget* parent = nullptr, bool richText = false);

// A named symbol, `size` pixels square, in one colour.
class SymbolView : public QWidget {
  public:
    SymbolView(std::string name, double size, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const std::string& name() const { return name_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string name_;
    double size_;
    QColor color_;
};

// The small indeterminate progress ring; it turns while shown (and animations are on).
class SpinnerView : public QWidget {
  public:
    SpinnerView(QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    QColor color_;
    QTimer turn_;
    int angle_ = 0;
};

}  // namespace ondrel
