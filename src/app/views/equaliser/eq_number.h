#pragma once
// EQNumber: a labelled numeric readout of the equaliser sheet (a band's frequency, gain or Q).
// Dragging sideways scrubs the value, a click opens a field to type a number, a double click
// restores the default. The control owns no value: it reports every new one through `change`
// and shows whatever value its owner sets next. Main thread.

#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

#include "app/views/kit/theme.h"
#include "core/settings/eq_settings.h"

class QLineEdit;

namespace ondrel {

// A typed number: U+2212 and "+" accepted as signs, horizontal blanks around it trimmed, the
// whole rest read as a decimal number whatever the locale; none unless it reads and is finite
// ("nan", "inf", "1,5", "12abc" and "" read as none).
std::optional<double> parseEQNumber(std::string_view text);

// The shown text: "—" while disabled, a whole number for 0 decimals (halves away from zero),
// else fixed-point with `decimals` digits.
QString eqNumberText(double value, int decimals, bool enabled);

// One scrub step from `start` by the whole horizontal move `dx` (px): ×10 per 220 px when
// logarithmic, else 0.12 per px; clamped into `range`.
double scrubbedValue(double start, double dx, bool logarithmic, ClosedRange range);

class EQNumber : public QWidget {
  public:
    struct Options {
        QString title;
        QString unit;
        ClosedRange range{0, 1};
        bool logarithmic = false;
        int decimals = 0;
    };
    static constexpr int width = 84;
    // A sideways move of this many px or less is still a click.
    static constexpr double clickSlop = 3;

    EQNumber(const Options& options, const Theme& theme, QWidget* parent = nullptr);

    // What the owner shows now.
    void setValue(double value, double defaultValue, bool enabled);
    void setTitle(const QString& title);
    void setChange(std::function<void(double)> change) { change_ = std::move(change); }

    double value() const { return value_; }
    bool isLive() const { return enabled_; }
    bool editing() const { return editing_; }
    QString text() const { return eqNumberText(value_, options_.decimals, enabled_); }
    QString label() const;
    QLineEdit* field() const { return field_; }
    // Opens the field with the shown text selected (focus follows on the next turn).
    void beginTyping();

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void commit();
    void cancel();
    void reset();
    void report(double value);

    Options options_;
    Theme theme_;
    double value_ = 0;
    double defaultValue_ = 0;
    bool enabled_ = true;
    std::function<void(double)> change_;
    std::optional<double> dragStart_;
    double pressX_ = 0;
    bool scrubbed_ = false;
    bool editing_ = false;
    QLineEdit* field_;
};

}  // namespace ondrel
