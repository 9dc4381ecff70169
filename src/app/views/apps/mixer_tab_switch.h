#pragma once
// The Outputs/Apps switch: a capsule track with one segment per tab, the chosen one under a
// lens that springs to the other when the choice changes (its own quick spring when chosen
// here, the desk switch's when the tab changed elsewhere). It only reports the choice (through
// `choose`) and shows what it is given; the left and right arrows step between the tabs, read
// in the layout's direction, and stop at either end. A tab bar named "Mixer" for assistive
// technologies. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "app/model/model_types.h"
#include "app/views/kit/theme.h"
#include "uikit/motion.h"

namespace ondrel {

class MixerTabSwitch : public QWidget {
  public:
    enum class Placement { window, panel };

    MixerTabSwitch(const Theme& theme, Placement placement, std::function<void(MixerTab)> choose,
                   QWidget* parent = nullptr);
    ~MixerTabSwitch() override;
    void setSelection(MixerTab tab);
    MixerTab selection() const { return selection_; }
    void setTheme(const Theme& theme);
    QAbstractButton* segment(MixerTab tab) const;
    // Chooses `tab` unless it is already chosen.
    void choose(MixerTab tab);
    // An arrow key's step (−1 or +1, already read in the layout's direction); always handled.
    bool step(int delta);
    // Where the lens stands now (it slides between the segments).
    QRectF lensRect() const;
    // Whether the lens is still on its way.
    bool lensMoving() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    QRectF segmentRect(MixerTab tab) const;
    void moveLens(double target);

    Theme theme_;
    Placement placement_;
    std::function<void(MixerTab)> choose_;
    MixerTab selection_ = MixerTab::outputs;
    QAbstractButton* segments_[2];
    Spring lens_{0.44, 0.88};  // 0 on Outputs … 1 on Apps
    bool ownChoice_ = false;   // the selection about to come was chosen here
};

}  // namespace ondrel
