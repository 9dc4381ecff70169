#pragma once
// The settings card the main window lays over its content: a header with the four tabs
// (General, Appearance, iPhone, About) and "Done", and the chosen tab below. Every control
// writes straight to the model (which stores it at once); nothing waits for "Done", which only
// asks the window to hide the card. The card follows the model: a change made elsewhere (the
// palette, the tray) shows at once.
//
// Main thread only.

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/model/observed.h"
#include "app/palette/settings_tab.h"
#include "app/views/kit/card_shadow.h"
#include "app/views/kit/theme.h"
#include "stagekit/app_language.h"

class QAbstractButton;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace ondrel {

class AppModel;
class Defaults;
class KnobToggle;
class RemoteService;
class SegmentSwitch;
class SettingRow;
class CapsuleField;

class SettingsSheet : public QWidget {
  public:
    using Tab = SettingsTab;
    static constexpr int cardWidth = 496;
    static constexpr double corner = 24;

    // What the card needs besides the model; an empty member is a part of the system this
    // build does not have.
    struct Environment {
        Defaults* defaults = nullptr;     // the language choice; none: automatic, never written
        RemoteService* remote = nullptr;  // none: no phone is paired
        // Restart: starts this program again once it has quit, then quits.
        std::function<void()> relaunch;
        // The language this process runs in; none: as first read from the defaults.
        std::function<AppLanguage()> languageAtLaunch;
        std::function<double()> wallNow;  // calendar seconds; none: the system clock
        QString version;                  // "1.0" when empty
        QString locale;                   // for dates; empty: the interface's
        // Whether the desktop shows status icons (a tray host runs); none: it does.
        std::function<bool()> trayAvailable;
    };

    SettingsSheet(AppModel& model, const Theme& theme, std::function<void()> onClose, Tab tab,
                  Environment environment, QWidget* parent = nullptr);
    ~SettingsSheet() override;

    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    QSize sizeHint() const override { return size(); }
    // Its height is fixed to the open tab's content (fitHeight): a host must not ask the layout
    // for a height at some other width, which wraps the texts of every tab differently.
    bool hasHeightForWidth() const override { return false; }
    // The card inside the widget (the rest, its contents margins, is room for its shadow).
    QRect card() const { return contentsRect(); }

    // For the window and tests.
    SegmentSwitch* tabSwitch() const { return tabs_; }
    QAbstractButton* doneButton() const { return done_; }
    // The shown row titled `title` on the current tab; none when there is no such row.
    SettingRow* row(const QString& title) const;
    // The General tab's controls.
    KnobToggle* menuBarToggle() const { return menuBar_; }
    KnobToggle* loginToggle() const { return login_; }
    KnobToggle* syncToggle() const { return sync_; }
    SegmentSwitch* modeSwitch() const { return mode_; }
    CapsuleField* driverField() const { return driver_; }
    QAbstractButton* restartButton() const { return restart_; }
    QMenu* languageMenu() const { return languageMenu_; }
    QAbstractButton* languageButton() const { return languageButton_; }
    // The Appearance tab's controls.
    SegmentSwitch* appearanceSwitch() const { return appearance_; }
    SegmentSwitch* visualiserGrid() const { return visualiser_; }
    QLabel* appearanceNote() const { return note_; }
    // The iPhone tab: one Remove button per listed phone, in order; the empty-state text.
    std::vector<QAbstractButton*> removeButtons() const;
    QLabel* noPhoneText() const { return noPhone_; }
    // The About tab's update button (always disabled: the package manager updates).
    QAbstractButton* updateButton() const { return update_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    // Presses on the card stay on it; presses beside it (on its shadow) go on to the window
    // under it, as on the dimming.
    void mousePressEvent(QMouseEvent* event) override;
    // Escape closes the card, as Done does.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* makeGeneral();
    QWidget* makeLanguageControl();
    QWidget* makeAppearance();
    QWidget* makePhones();
    QWidget* makeAbout();
    void followModel();
    void refreshGeneral();
    void refreshLanguage();
    void refreshAppearance();
    void refreshPhones();
    void chooseLanguage(AppLanguage language);
    void fitHeight();
    AppLanguage languageAtLaunch() const;

    AppModel& model_;
    Theme theme_;
    CardShadow shadow_;
    std::function<void()> onClose_;
    Tab tab_;
    Environment environment_;
    AppLanguage language_ = AppLanguage::automatic;
    std::vector<Subscription> subscriptions_;

    SegmentSwitch* tabs_ = nullptr;
    QWidget* header_ = nullptr;
    static constexpr int kPagePadding = 24;  // around the tab's page, none above it
    QAbstractButton* done_ = nullptr;
    std::vector<QWidget*> tabPages_;

    KnobToggle* menuBar_ = nullptr;
    KnobToggle* login_ = nullptr;
    KnobToggle* sync_ = nullptr;
    SegmentSwitch* mode_ = nullptr;
    CapsuleField* driver_ = nullptr;
    SettingRow* loginRow_ = nullptr;
    SettingRow* menuBarRow_ = nullptr;
    SettingRow* languageRow_ = nullptr;
    SettingRow* modeRow_ = nullptr;
    SettingRow* syncRow_ = nullptr;
    SettingRow* driverRow_ = nullptr;
    QAbstractButton* restart_ = nullptr;
    QAbstractButton* languageButton_ = nullptr;
    QMenu* languageMenu_ = nullptr;

    SegmentSwitch* appearance_ = nullptr;
    SegmentSwitch* visualiser_ = nullptr;
    QLabel* note_ = nullptr;

    QVBoxLayout* phoneRows_ = nullptr;
    QLabel* noPhone_ = nullptr;
    std::vector<QAbstractButton*> removeButtons_;

    QAbstractButton* update_ = nullptr;
};

}  // namespace ondrel
