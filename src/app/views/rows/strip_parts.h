#pragma once
// The output strip's own small controls: the mute and solo chip, the delay readout, the status
// line, the level meter beside the fader, the carry handle and the reconnect pill. Each holds
// only what it draws; the strip sets it from the model. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/views/kit/desk_meter.h"
#include "app/views/kit/glyphs.h"
#include "app/views/kit/painted_text.h"
#include "app/views/kit/text_line.h"
#include "app/views/kit/theme.h"
#include "uikit/blur.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

namespace ondrel {

// The press of the chip and the reconnect pill: the label scales to 0.92 while pressed, on a
// spring of response 0.2 s and damping 0.6 each way; with reduced motion it jumps.
class ChipPress {
  public:
    explicit ChipPress(QAbstractButton* button);
    ~ChipPress();
    ChipPress(const ChipPress&) = delete;
    ChipPress& operator=(const ChipPress&) = delete;
    double scale() const { return spring_.value(); }
    bool moving() const { return spring_.value() != spring_.target(); }

  private:
    void springTo(bool down);
    QAbstractButton* button_;
    Spring spring_{0.2, 0.6};
    double lastTick_ = -1;
};

// The circular chip: a click mutes, a right click or Ctrl+click solos.
class StripChip : public QAbstractButton, public SoloActionButton {
  public:
    struct Look {
        bool muted = false;
        bool attention = false;
        bool soloedHere = false;
        bool live = false;
        bool priming = false;
        RGB hue;
        OutputGlyphChoice glyph;
    };
    static constexpr int side = 34;
    // `soloed`: whether the output is heard alone now (read when the action is named).
    StripChip(std::function<void()> solo, std::function<bool()> soloed, QWidget* parent = nullptr);
    void setLook(const Look& look);
    const Look& look() const { return look_; }
    // The named action assistive technologies offer beside the press: "Hear the others
    // again" while this output is soloed, "Hear only this" otherwise; it solos as a right
    // click does.
    QString soloActionName() const override;
    void solo() override { solo_(); }
    // The glyph's colour and the circle's fill for a look.
    static QColor glyphColor(const Look& look);
    static QColor fill(const Look& look);
    // How far a change of mute or solo has come (0 the look before it … 1 the new look): each
    // eases out over 0.2 s; any other change of look is shown at once.
    double changeAmount() const { return change_.value(); }
    double pressScale() const { return press_.scale(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    void paintLook(QPainter& painter, const Look& look) const;
    std::function<void()> solo_;
    std::function<bool()> soloed_;
    Look look_;
    Look from_;
    Tween change_{this, 1, 0.2};
    ChipPress press_{this};
    quint64 lookVersion_ = 0;
    CachedPicture picture_;
};

// The shown delay and "ms", left to right in every language.
class DelayReadout : public QWidget {
  public:
    explicit DelayReadout(QWidget* parent = nullptr);
    void setMs(long long ms);
    const QString& number() const { return number_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    long long ms_ = 0;
    QString number_;
    CachedPicture picture_;
};

// The status word; a button while the row has a notice to show again. A word wider than the
// line shrinks to fit before it is cut.
class StripStatusLine : public QAbstractButton {
  public:
    explicit StripStatusLine(QWidget* parent = nullptr);
    void setStatus(const QString& text, const QColor& color, bool clickable);
    const QColor& color() const { return color_; }
    bool clickable() const { return clickable_; }
    // The word as drawn at the line's width.
    FittedText fitted() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor color_;
    bool clickable_ = false;
    CachedPicture picture_;
};

// An 8-px level meter that reads its level on the frame clock while running.
class StripMeter : public QWidget {
  public:
    StripMeter(std::function<double(double)> level, QWidget* parent = nullptr);
    ~StripMeter() override;
    void setColor(RGB color);
    void setRunning(bool running);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void syncClock();
    QRectF meterArea() const;
    std::function<double(double)> level_;
    RGB color_;
    bool running_ = false;
    PeakHold hold_;
    double shownLevel_ = 0;  // the level of the last frame, 0…1
    DeskMeter::Shown shown_;
};

// The band along the top that carries the strip; its capsule shows while hovered.
class StripHandle : public QWidget {
  public:
    explicit StripHandle(QWidget* parent = nullptr);
    // The capsule fades in and out over 0.15 s with the pointer.
    void setCapsule(bool shown);
    double capsuleAmount() const { return capsule_.value(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Tween capsule_{this, 0, 0.15};
};

// "Reconnect" over the keys of a row held after a restart.
class ReconnectPill : public QAbstractButton {
  public:
    explicit ReconnectPill(QWidget* parent = nullptr);
    void setLook(RGB hue, bool bandDismissed);
    // Comes and goes scaling from 0.94 about its centre as it fades, over 0.2 s; at once when
    // `animated` is false (its strip is not on screen yet). Hidden once gone.
    void setPresent(bool present, bool animated);
    bool present() const { return presence_.target() == 1; }
    double presence() const { return presence_.value(); }
    double pressScale() const { return press_.scale(); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Tween presence_{this, 0, 0.2};
    ChipPress press_{this};
    RGB hue_;
    bool bandDismissed_ = false;
    // The strip places the pill on every change of the rows, several a second while sending:
    // the text is measured again only when it changes.
    mutable QString hintText_;
    mutable QSize hint_;
};

}  // namespace ondrel
