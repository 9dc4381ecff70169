#pragma once
// The main window's change of tab, eased: a picture of the tab that goes lies over the one that
// comes and fades out on the desk-switch spring, so the console and the Apps view cross-fade in
// place. It lets every click through and goes away by itself once the spring is at rest. With
// animations off it never shows. Main thread.

#include <QImage>
#include <QWidget>

#include "uikit/motion.h"

namespace ondrel {

class TabFade : public QWidget {
  public:
    // Over `area` (the tabs' stack), showing `before` (a picture of it at its size).
    TabFade(QWidget* area, QImage before);
    ~TabFade() override;

    // How much of the old tab still shows: 1 … 0.
    double shown() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QImage before_;
    Spring gone_;  // 0 the old tab whole … 1 the old tab gone
};

}  // namespace ondrel
