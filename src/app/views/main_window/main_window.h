#pragma once
// The main window ("main", 1000 × 640): a header with the name and the menu button at its end,
// the well (the start prompt while nothing is sent) and a footer with the run toggle. The
// console, notices and sheets are added to the same frame later. Main thread.

#include <QWidget>

#include "app/model/observed.h"
#include "app/views/kit/theme.h"

class QMenu;
class QAbstractButton;
class QLabel;

namespace ondrel {

class AppModel;
class StartPrompt;
class KnobToggle;
class CircleIconButton;

class MainWindow : public QWidget {
  public:
    static constexpr QSize defaultSize{1000, 640};
    static constexpr int headerHeight = 52;
    static constexpr int footerHeight = 56;

    MainWindow(AppModel& model, const Theme& theme, QWidget* parent = nullptr);
    ~MainWindow() override;

    void setTheme(const Theme& theme);
    // The menu the header's menu button opens (the window's commands).
    void setMenu(QMenu* menu);

    StartPrompt* startPrompt() const { return prompt_; }
    QAbstractButton* runToggle() const;
    QAbstractButton* menuButton() const;
    QWidget* well() const { return well_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void follow();
    void runStartAction();

    AppModel& model_;
    Theme theme_;
    QLabel* title_;
    CircleIconButton* menuButton_;
    QWidget* well_;
    StartPrompt* prompt_;
    KnobToggle* runToggle_;
    QMenu* menu_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
