#pragma once
// The tray panel's Apps tab: the groups header (with this computer's volume, which the mixer
// never changes) and one mute chip per group, the apps playing now (one volume row each, or a
// line saying nothing plays) and the row that opens the full mixer in the main window; or,
// while app volumes cannot work, one card saying why with the link that helps. Main thread.

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/views/apps/mixer_parts.h"
#include "app/views/kit/theme.h"

class QLabel;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace ondrel {

class AppModel;
class MenuBarAppRow;
class PanelButton;
class PanelGroupChip;

class PanelApps : public QWidget {
  public:
    PanelApps(AppModel& model, const Theme& theme, std::function<void()> openMixer,
              QWidget* parent = nullptr);
    void refresh(const Theme& theme);
    // The natural height of the tab's content.
    int naturalHeight() const;
    std::optional<MixerBlock> block() const { return block_; }

    PanelButton* openMixerRow() const { return openMixer_; }
    QLabel* emptyLine() const { return empty_; }
    QLabel* computerVolume() const { return volume_; }
    QWidget* card() const { return card_; }
    PanelButton* cardLink() const { return cardLink_; }
    const std::vector<MenuBarAppRow*>& rows() const { return rows_; }
    const std::vector<PanelGroupChip*>& chips() const { return chips_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void refreshCard();
    void refreshGroups();
    void refreshRows();

    AppModel& model_;
    Theme theme_;
    std::function<void()> openMixerAction_;
    std::optional<MixerBlock> block_;
    QVBoxLayout* column_;
    QWidget* card_;
    QLabel* cardTitle_;
    QLabel* cardBody_;
    PanelButton* cardLink_;
    QWidget* sections_;
    QLabel* groupsHeader_;
    QLabel* volume_;
    QScrollArea* chipStrip_;
    QWidget* chipRow_;
    std::vector<PanelGroupChip*> chips_;
    QLabel* playingHeader_;
    QLabel* empty_;
    QVBoxLayout* rowsColumn_;
    std::vector<MenuBarAppRow*> rows_;
    PanelButton* openMixer_;
};

}  // namespace ondrel
