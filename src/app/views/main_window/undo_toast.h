#pragma once
// The footer's note after an output was removed: "⁨name⁩ removed · Undo". Undo (or Ctrl+Z in
// the window) brings the output back; 6 s after the removal the chance ends and the model's
// `lastRemoved` clears. Hidden while there is nothing to undo. Main thread.

#include <QTimer>
#include <QWidget>
#include <vector>

#include "app/model/observed.h"
#include "app/views/kit/theme.h"

class QLabel;
class QPushButton;

namespace ondrel {

class AppModel;

class UndoToast : public QWidget {
  public:
    static constexpr int lastsMs = 6000;

    UndoToast(AppModel& model, const Theme& theme, QWidget* parent = nullptr);
    ~UndoToast() override;

    void setTheme(const Theme& theme);
    // Undoes the last removal while it may be undone (Undo and Ctrl+Z).
    void undo();
    // Ends the chance to undo now, as the 6 s running out does.
    void lapse();
    bool counting() const { return timer_.isActive(); }

    QLabel* label() const { return text_; }
    QPushButton* undoButton() const { return undo_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void follow();

    AppModel& model_;
    Theme theme_;
    QLabel* text_;
    QPushButton* undo_;
    QTimer timer_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
