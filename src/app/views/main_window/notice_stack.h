#pragma once
// The notices under the header: the first of the model's notices in full (its tone, title,
// line, "Why?" with the reason, its buttons and ×), and "+N more" for the rest. A button whose
// place to open does not exist on this system ("Open Network settings" and the like) reads
// "OK" and dismisses. Hidden while there is nothing to say. Main thread.

#include <QWidget>
#include <optional>
#include <vector>

#include "app/model/model_types.h"
#include "app/model/observed.h"
#include "app/views/kit/theme.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace ondrel {

class AppModel;

class NoticeStack : public QWidget {
  public:
    NoticeStack(AppModel& model, const Theme& theme, QWidget* parent = nullptr);
    ~NoticeStack() override;

    // Shows the model's notices as they are now.
    void follow();
    // Draws them in another theme.
    void setTheme(const Theme& theme);
    const std::optional<Notice>& shown() const { return shown_; }
    // A button title as this system shows it: "OK" for a place that does not exist here.
    static QString buttonTitle(const std::string& title);

    QLabel* title() const { return title_; }
    QLabel* line() const { return line_; }
    QLabel* why() const { return why_; }
    QToolButton* whyToggle() const { return whyToggle_; }
    QPushButton* primary() const { return primary_; }
    QPushButton* secondary() const { return secondary_; }
    QToolButton* close() const { return close_; }
    QLabel* more() const { return more_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void press(NoticeButton button);

    AppModel& model_;
    Theme theme_;
    std::optional<Notice> shown_;
    bool whyOpen_ = false;
    // What the stack last laid out: the notice, how many wait behind it, the reason open.
    struct Drawn {
        Notice notice;
        int rest = 0;
        bool whyOpen = false;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> drawn_;
    QLabel* title_;
    QLabel* line_;
    QLabel* why_;
    QToolButton* whyToggle_;
    QPushButton* primary_;
    QPushButton* secondary_;
    QToolButton* close_;
    QLabel* more_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
