#pragma once
// The main window ("main", 1000 × 640, at least 760 × 520): a header with the name and the menu
// button at its end, the console (master strip, one strip per output, the add slot), the well
// (the start prompt while nothing is sent) and a footer with the run toggle. Main thread.

#include <QWidget>

#include "app/model/observed.h"
#include "app/views/kit/theme.h"
#include "app/views/rows/rename_request.h"

class QMenu;
class QAbstractButton;
class QLabel;

namespace ondrel {

class AppModel;
class StartPrompt;
class KnobToggle;
class CircleIconButton;
class Console;
class NoticeStack;

class MainWindow : public QWidget {
  public:
    static constexpr QSize defaultSize{1000, 640};
    static constexpr int headerHeight = 52;
    static constexpr int footerHeight = 56;
    static constexpr QSize minimumSize{760, 520};
    static constexpr int minimumWellHeight = 140;

    MainWindow(AppModel& model, const Theme& theme, QWidget* parent = nullptr);
    ~MainWindow() override;

    void setTheme(const Theme& theme);
    // The menu the header's menu button opens (the window's commands).
    void setMenu(QMenu* menu);

    StartPrompt* startPrompt() const { return prompt_; }
    QAbstractButton* runToggle() const;
    QAbstractButton* menuButton() const;
    QWidget* well() const { return well_; }
    Console* console() const { return console_; }
    NoticeStack* notices() const { return notices_; }
    // The row being renamed; the strips and the command palette share it.
    RenameRequest& renaming() { return renaming_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void follow();
    void runStartAction();

    AppModel& model_;
    Theme theme_;
    RenameRequest renaming_;
    QLabel* title_;
    CircleIconButton* menuButton_;
    NoticeStack* notices_;
    Console* console_;
    QWidget* well_;
    StartPrompt* prompt_;
    KnobToggle* runToggle_;
    QMenu* menu_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
