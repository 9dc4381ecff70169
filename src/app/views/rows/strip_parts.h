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

namespace ondrel {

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

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    void paintLook(QPainter& painter) const;
    std::function<void()> solo_;
    std::function<bool()> soloed_;
    Look look_;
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
    void setCapsule(bool shown);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    bool capsule_ = false;
};

// "Reconnect" over the keys of a row held after a restart.
class ReconnectPill : public QAbstractButton {
  public:
    explicit ReconnectPill(QWidget* parent = nullptr);
    void setLook(RGB hue, bool bandDismissed);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    RGB hue_;
    bool bandDismissed_ = false;
};

}  // namespace ondrel
