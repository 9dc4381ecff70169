#pragma once
// The tray panel: a compact remote for the whole system, 360 px wide. From top to bottom: the
// header with the sending state and the run switch, the Outputs/Apps tabs, the chosen tab's
// scrolling content (the output rows with the add-output list, or the app volumes), the master
// strip with the master-equaliser pill, and a footer with "Open Ondrel", the capture device
// and the More menu. It holds no copy of any setting: it reads the model while shown (a hidden
// panel does no work) and writes only through the model's operations. Main thread.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/model/model_types.h"
#include "app/model/observed.h"
#include "app/views/kit/theme.h"
#include "uikit/motion.h"

class QAbstractButton;
class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace ondrel {

class PanelTween;
class AppModel;
class Defaults;
class KnobToggle;
class LevelReadout;
class MenuBarOutputRow;
class PanelApps;
class PanelButton;
class PanelTabs;
class PressScale;
class StatusDot;
class VolumeTrack;

class MenuBarPanel : public QWidget {
  public:
    struct Actions {
        // Shows the main window and brings it to the front.
        std::function<void()> openMain;
        // The application's own quit: stop sending, output back, the mixer shut down.
        std::function<void()> quit;
    };

    MenuBarPanel(AppModel& model, Defaults& defaults, const Theme& theme, Actions actions,
                 QWidget* parent = nullptr);
    ~MenuBarPanel() override;

    void setTheme(const Theme& theme);
    const Theme& theme() const { return theme_; }

    MixerTab tab() const;
    void chooseTab(MixerTab tab);  // as a click on a tab does
    bool adding() const { return adding_; }
    void setAdding(bool adding);
    // Outputs that can be added now (devices, AirPlay receivers while AirPlay works, Cast).
    int addChoiceCount() const;
    QString addNote() const;
    int contentHeight() const;
    int appsContentHeight() const;

    // The parts, for the shell and the tests.
    KnobToggle* runSwitch() const { return runSwitch_; }
    QLabel* statusText() const { return status_; }
    PanelTabs* tabs() const { return tabs_; }
    QScrollArea* outputsArea() const { return outputsArea_; }
    QScrollArea* appsArea() const { return appsArea_; }
    PanelApps* apps() const { return apps_; }
    const std::vector<MenuBarOutputRow*>& rows() const { return rows_; }
    PanelButton* addRow() const { return addRow_; }
    // The open list's choices, in order: name and detail.
    std::vector<std::pair<QString, QString>> addChoices() const;
    QAbstractButton* addChoice(int index) const;
    VolumeTrack* masterTrack() const { return masterTrack_; }
    LevelReadout* masterReadout() const { return masterReadout_; }
    QAbstractButton* eqPill() const;
    QAbstractButton* openButton() const;
    QLabel* captureLine() const { return capture_; }
    QMenu* moreMenu() const { return more_; }
    bool fadesOutputs() const;
    bool fadesApps() const;
    // The add row's plus: 0° closed, 45° (a close mark) while the list is open, turning between.
    double plusAngle() const;
    // The open add list as drawn: its opacity and its scale (it grows from its top edge).
    double addListOpacity() const;
    double addListScale() const;
    // Whether the outputs' list is on its way to the opened add list.
    bool scrollingToAddList() const;

    // The master-volume write: model, then settings, then engine.
    void setMasterVolume(double volume);
    // The pill: a flat equaliser opens the editor in the main window; a shaped one is switched.
    void tapMasterEQ();
    bool masterEQOn() const;

  protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;

  private:
    QWidget* buildHeader();
    QWidget* buildMaster();
    QWidget* buildFooter();
    void watch();
    void refresh();
    void refreshOutputs();
    void refreshAddList();
    void refreshMaster();
    void refreshSizes();
    void openMainWith(std::optional<MainWindowRequest> request);
    std::string storedTab() const;
    void showAdding(bool grow);
    void scrollToAddList();
    void stopScrolling();

    AppModel& model_;
    Defaults& defaults_;
    Theme theme_;
    Actions actions_;
    bool adding_ = false;
    int lastChoiceCount_ = -1;
    std::string lastStoredTab_;
    bool refreshing_ = false;
    bool refreshQueued_ = false;

    QWidget* mark_ = nullptr;
    KnobToggle* runSwitch_ = nullptr;
    StatusDot* dot_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* title_ = nullptr;
    PanelTabs* tabs_ = nullptr;
    QScrollArea* outputsArea_ = nullptr;
    QWidget* outputsContent_ = nullptr;
    QVBoxLayout* outputsColumn_ = nullptr;
    std::vector<MenuBarOutputRow*> rows_;
    PanelButton* addRow_ = nullptr;
    QWidget* addList_ = nullptr;
    QWidget* addCard_ = nullptr;
    std::vector<PanelButton*> choices_;
    std::unique_ptr<PanelTween> plusTurn_;  // degrees
    std::unique_ptr<PanelTween> listIn_;    // 0 … 1: the list coming in
    std::unique_ptr<PanelTween> eqOn_;      // 0 … 1: the pill's look, off to on
    bool shownAdding_ = false;
    // The list's way down to an opened add list: the scroll position on a smooth spring.
    Spring scroll_{0.5, 1.0};
    int scrollSet_ = 0;      // the position it set last; another one means the user took over
    double scrollLast_ = 0;  // frame-clock seconds of the last step
    bool placed_ = false;    // shown and drawn once: changes from now on move
    QScrollArea* appsArea_ = nullptr;
    PanelApps* apps_ = nullptr;
    QWidget* outputsFade_ = nullptr;
    QWidget* appsFade_ = nullptr;
    VolumeTrack* masterTrack_ = nullptr;
    LevelReadout* masterReadout_ = nullptr;
    PanelButton* eqPill_ = nullptr;
    PressScale* eqPress_ = nullptr;
    PanelButton* open_ = nullptr;
    QLabel* capture_ = nullptr;
    PanelButton* moreButton_ = nullptr;
    QMenu* more_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
