#pragma once
// The main window's change of theme, eased: a picture of the window as it looked before lies
// over it and fades out in 0.5 s (ease in and out), so every part crosses from the old colours
// to the new ones together. It lets every click through and goes away by itself. With
// animations off it never shows. Main thread.

#include <QImage>
#include <QWidget>

namespace ondrel {

class ThemeFade : public QWidget {
  public:
    static constexpr double seconds = 0.5;

    // Over the whole of `window`, showing `before` (a picture of it at its size).
    ThemeFade(QWidget* window, QImage before);
    ~ThemeFade() override;

    // How much of the old picture still shows: 1 … 0.
    double shown() const { return shown_; }
    // The ease-in-out curve of the fade, t from 0 to 1.
    static double eased(double t);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QImage before_;
    double start_ = 0;
    double shown_ = 1;
};

}  // namespace ondrel
