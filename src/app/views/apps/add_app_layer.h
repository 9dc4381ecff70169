#pragma once
// The Apps tab's list of installed apps to add: a near-invisible backdrop over the whole tab
// (a click on it closes the list, and it keeps clicks from the tab meanwhile) and a popover
// panel near the tab's top trailing corner with one row per app. Escape closes it too; a row
// adds its app. The panel grows in from 96 % about its top trailing corner as it fades in, and
// goes the same way (an ease-out of 0.18 s each; only the fade where motion is reduced). It only
// shows what it is given and says what was chosen. Main thread.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/views/kit/theme.h"
#include "uikit/motion.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace ondrel {

class AppModel;
class PopoverChrome;

class AddAppLayer : public QWidget {
  public:
    static constexpr double panelWidth = 280;
    static constexpr double panelRoom = 380;
    static constexpr double panelCorner = 20;
    static constexpr int panelTop = 106;       // the panel's frame below the layer's top
    static constexpr int panelTrailing = 154;  // and in from its trailing edge
    static constexpr double growFrom = 0.96;
    static constexpr double motionSeconds = 0.18;

    AddAppLayer(AppModel& model, const Theme& theme, std::function<void()> close,
                std::function<void(const std::string&)> add, QWidget* parent);
    void setTheme(const Theme& theme);
    // The apps to offer; none while the scan of installed apps still runs.
    void setApps(const std::optional<std::vector<std::string>>& ids);
    PopoverChrome* panel() const { return panel_; }
    QAbstractButton* row(const std::string& id) const;
    QLabel* looking() const { return looking_; }

    // Shows the layer and brings the panel in, or takes it away and hides the layer once it has
    // gone; on its way out the layer takes no clicks.
    void present(bool shown);
    // Where it was going, at once.
    void finish();
    // The panel as drawn now: its opacity and its scale about its top trailing corner.
    double panelOpacity() const;
    double panelScale() const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void build();
    void place();
    void follow();

    AppModel& model_;
    Theme theme_;
    std::function<void()> close_;
    std::function<void(const std::string&)> add_;
    std::optional<std::vector<std::string>> ids_;
    PopoverChrome* panel_ = nullptr;
    QLabel* looking_ = nullptr;
    std::vector<std::pair<std::string, QAbstractButton*>> rows_;
    Tween shown_{this, 0.0, motionSeconds};  // 0 gone … 1 in place
};

}  // namespace ondrel
