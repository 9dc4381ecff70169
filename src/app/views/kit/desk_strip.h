#pragma once
// The desk's containers and master pieces: the card surface and card, the column frame, the
// master strip (title, computer name, EQ key, the caller's middle, master fader with two
// meters, level in dB), the spread readout and the add slot. Main thread.

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <functional>

#include "app/views/kit/theme.h"
#include "uikit/motion.h"

class QLabel;
class QVBoxLayout;

namespace ondrel {

class DeskFader;
class DeskKeyButton;

// The card's rounded surface (radius 30) with its gradient, rim and top highlight.
void paintDeskCardSurface(QPainter& painter, const QRectF& rect);

// A card of fixed height: content clipped to the 30-px rounded rectangle, on the surface with a
// shadow when `surface` is true.
class DeskCard : public QWidget {
  public:
    DeskCard(double height, bool surface, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    bool surface_;
    QWidget* content_;
    QImage drawn_;  // the shadow and the surface at the current size
};

// One column of the desk: 12 px on top, a fixed width, a hairline on the trailing edge, drawn at
// `opacity` and with most colour taken out when desaturated.
class DeskColumn : public QWidget {
  public:
    explicit DeskColumn(double width, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return layout_; }
    void setOpacity(double opacity);
    void setDesaturated(bool desaturated);
    // What the column shows now, on its way to what was set.
    double shownOpacity() const { return opacity_.value(); }
    double shownSaturation() const { return saturation_.value(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refreshEffect();
    QVBoxLayout* layout_;
    Tween opacity_{this, 1.0, 0.4};
    Tween saturation_{this, 1.0, 0.4};  // 0.25 when desaturated
};

class DeskMasterStrip : public QWidget {
  public:
    struct Options {
        QString eqHelp;
        std::function<void()> openEQ;
        QString faderHelp;
        std::function<double(double)> level;
        std::function<void(double)> change;
    };
    explicit DeskMasterStrip(Options options, QWidget* parent = nullptr);

    void setValue(double value);
    void setEqOn(bool on);
    void setRunning(bool running);
    // The caller's content between the EQ key and the fader.
    void setMiddle(QWidget* middle);
    DeskFader* fader() const { return fader_; }
    DeskKeyButton* eqKey() const { return eq_; }
    QString levelText() const;
    // −8 px left to right, +8 px right to left.
    double shadowOffset() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QVBoxLayout* layout_;
    DeskKeyButton* eq_;
    DeskFader* fader_;
    QLabel* level_;
    QWidget* middle_ = nullptr;
};

class DeskSpread : public QWidget {
  public:
    explicit DeskSpread(QWidget* parent = nullptr);
    void setMs(long long ms);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    long long ms_ = 0;
};

class DeskAddSlot : public QAbstractButton {
  public:
    DeskAddSlot(const QString& title, const QString& help, const char* symbol,
                QWidget* parent = nullptr);
    // Drawn in its engaged look while `active`; `eased` fades between the looks over 0.18 s.
    void setActive(bool active, bool eased = false);
    // How far the engaged look shows: 0 at rest, 1 engaged.
    double engagedShown() const { return engaged_.value(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    const char* symbol_;
    Tween ink_{this, 0.55, 0.16};  // the symbol's and title's opacity: 0.86 while hovered
    Tween engaged_{this, 0, 0.18};
};

}  // namespace ondrel
