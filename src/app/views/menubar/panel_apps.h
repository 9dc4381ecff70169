#pragma once
// The tray panel's Apps tab: the groups header with their mute chips, the apps playing now
// (one volume row each, or a line saying nothing plays) and the row that opens the full mixer
// in the main window; or, while app volumes cannot work, one card saying why with the link
// that helps. Main thread.

#include <QWidget>
#include <functional>
#include <vector>

#include "app/views/kit/theme.h"

class QLabel;
class QVBoxLayout;

namespace ondrel {

class AppModel;
class PanelButton;

class PanelApps : public QWidget {
  public:
    PanelApps(AppModel& model, const Theme& theme, std::function<void()> openMixer,
              QWidget* parent = nullptr);
    void refresh(const Theme& theme);
    // The natural height of the tab's content.
    int naturalHeight() const;
    PanelButton* openMixerRow() const { return openMixer_; }
    QLabel* emptyLine() const { return empty_; }

  private:
    AppModel& model_;
    Theme theme_;
    std::function<void()> openMixerAction_;
    QVBoxLayout* column_;
    QLabel* groupsHeader_;
    QLabel* playingHeader_;
    QLabel* empty_;
    PanelButton* openMixer_;
};

}  // namespace ondrel
