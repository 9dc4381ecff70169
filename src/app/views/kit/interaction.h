#pragma once
// The same small interaction behaviours for every view: pointer shapes for clickable,
// grabbable and scrubbable controls; a hover fill that fades between two colours in 0.18 s;
// catchers that take right clicks (and Control-clicks) or double clicks off a control and run
// an action instead; and the two shared springs. Main thread.

#include <QColor>
#include <QObject>
#include <functional>

#include "uikit/motion.h"

class QWidget;

namespace ondrel {

// The link pointer over a clickable control; `active` false leaves the widget's cursor alone.
void clickable(QWidget* widget, bool active = true);
void grabbable(QWidget* widget);
void horizontalScrub(QWidget* widget);

namespace Animation {
// Response and damping of the two shared springs.
inline Spring accordion() {
    return Spring(0.34, 0.9);
}
inline Spring deskSwitch() {
    return Spring(0.44, 0.88);
}
}  // namespace Animation

// Follows the pointer over `widget` and fades a fill between `base` and `hover` (ease-out,
// 0.18 s), repainting the widget while it fades. Starts at `base`.
class HoverFill : public QObject {
  public:
    HoverFill(QWidget* widget, QColor base, QColor hover);
    ~HoverFill() override;
    void setColors(QColor base, QColor hover);
    QColor color() const;
    bool hovering() const { return hovering_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setHovering(bool hovering);
    QWidget* widget_;
    QColor base_, hover_;
    bool hovering_ = false;
    Fade fade_;
};

// Takes right clicks and Control-clicks off `control` (on press) and runs `action` once each;
// the control does not see them and no context menu shows. Other input passes.
class RightClickCatcher : public QObject {
  public:
    RightClickCatcher(QWidget* control, std::function<void()> action);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> action_;
};

// Takes the second click of a double click off `control` and runs `action`; the first click and
// single clicks and drags reach the control.
class DoubleClickCatcher : public QObject {
  public:
    DoubleClickCatcher(QWidget* control, std::function<void()> action);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> action_;
    bool swallowRelease_ = false;
};

}  // namespace ondrel
