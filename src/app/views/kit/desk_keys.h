#pragma once
// The desk's keys: DeskKeyButton, a lit hardware key (dark when off, glowing in its colour when
// on), and DeskSplitKeys, the EQ and SYNC (or REF) pair under an output strip sharing one
// capsule. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "app/views/kit/painted_text.h"
#include "app/views/kit/theme.h"
#include "uikit/blur.h"
#include "uikit/motion.h"

namespace ondrel {

// The key's top colour when lit: each component a quarter of the way to white.
RGB liftedQuarter(RGB lit);
// `on` 0…1 fades the lit look in; `pressed` 0…1 sinks the key (scale 0.95, 1 px down).
void paintDeskKey(QPainter& painter, const QRectF& rect, const QString& label, double on, RGB lit,
                  double pressed);

class DeskKeyButton : public QAbstractButton {
  public:
    DeskKeyButton(const QString& label, RGB lit, QSize size, QWidget* parent = nullptr);
    ~DeskKeyButton() override;
    void setOn(bool on);
    bool on() const { return on_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void press(bool down);
    RGB lit_;
    bool on_ = false;
    Tween lit_in_{this, 0.0, 0.25};
    Spring pressed_{0.25, 0.6};
};

struct SplitWidths {
    int eq;
    int sync;
    bool operator==(const SplitWidths&) const = default;
};

class DeskSplitKeys : public QWidget {
  public:
    struct State {
        RGB color;
        bool eqOn = false;
        QString eqHelp;
        bool isReference = false;
        bool wantsSync = false;
        bool syncEnabled = true;
        QString syncHelp;
        bool operator==(const State&) const = default;
    };
    DeskSplitKeys(double room, std::function<void()> openEQ, std::function<void()> sync,
                  QWidget* parent = nullptr);

    // EQ key min(⌊(room − 1) × 40 / 84⌋, 40); SYNC key min(room − 1 − eq, 44); 1 px between.
    static SplitWidths widths(double room);
    void setState(const State& state);
    const State& state() const { return state_; }
    QAbstractButton* eqKey() const { return eq_; }
    // A key's word as drawn: shrunk to fit its half, cut only past 0.7 of its size.
    static FittedText shownWord(const QAbstractButton& key);
    QAbstractButton* syncKey() const { return sync_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

  private:
    void placeKeys();
    SplitWidths widths_{};
    State state_;
    bool stateSet_ = false;
    QAbstractButton* eq_;
    QAbstractButton* sync_;
    CachedPicture picture_;
};

}  // namespace ondrel
