#pragma once
// The main window ("main", 1000 × 640, at least 760 × 520 and never shorter than its parts
// need, which is never more than a small laptop's screen holds: past that the notices and the
// held band scroll), top to bottom: the header (the
// name, the Outputs/Apps switch in the middle, the circle buttons Invite, Room, Settings and the
// menu at its end), the notices, the band of outputs held after a restart, the console (or the
// Apps tab), the well (the start prompt while nothing is sent) and the footer (the run toggle
// and the undo of a removal). Sheets are laid over all of it by `sheets()`.
//
// Hooks for the views other parts of the application build:
// - setTabSwitch / setAppsView: the switch goes in the header's middle; the Apps view takes the
//   console's place while the model's `mainTab` is Apps.
// - setInvite / setOpenRoom / setOpenSettings / setOpenSearch: what the header's buttons, the
//   add menu's "Invite guests…" and the model's `mainWindowRequest` open. A header button
//   shows only once its action is set. The window takes each `mainWindowRequest` and clears it.
// - sheets(): the sheet host (see sheet_host.h).
// Single-key shortcuts (Space) do nothing while a sheet is open or a text field has the focus.
// Main thread.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/model/observed.h"
#include "app/views/kit/theme.h"
#include "app/views/rows/rename_request.h"

class QMenu;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QPainter;
class QRectF;
class QStackedWidget;

namespace ondrel {

class AppModel;
class StartPrompt;
class VisualiserWell;
class KnobToggle;
class CircleIconButton;
class Console;
class NoticeStack;
class SheetHost;
class HeldBand;
class UndoToast;

class MainWindow : public QWidget {
  public:
    static constexpr QSize defaultSize{1000, 640};
    static constexpr int headerHeight = 52;
    static constexpr int footerHeight = 44;
    static constexpr QSize minimumSize{760, 520};
    static constexpr int minimumWellHeight = 140;
    // Every state of the window fits this (a 1366 × 768 laptop under a desktop's top bar).
    static constexpr QSize smallScreen{1366, 700};
    // The notices and the held band are never cut shorter than this (one notice's first line
    // and its buttons) while they scroll.
    static constexpr int leastBandsHeight = 56;

    MainWindow(AppModel& model, const Theme& theme, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window and everything in it take the theme: the header, the notices, the held band,
    // the run toggle and the undo at once, then whatever asked through onThemeChange (the open
    // sheets and cards); the change is eased over half a second.
    void setTheme(const Theme& theme);
    const Theme& theme() const { return theme_; }
    // Calls `follow` after each change of theme for as long as `owner` lives.
    void onThemeChange(QObject* owner, std::function<void()> follow);
    // The menu the header's menu button opens (the window's commands).
    void setMenu(QMenu* menu);

    // ---- hooks ----------------------------------------------------------------------------
    // The Outputs/Apps switch, placed in the middle of the header (the window owns it).
    void setTabSwitch(QWidget* tabSwitch);
    // The Apps tab's content, shown in the console's place while `mainTab` is Apps.
    void setAppsView(QWidget* apps);
    // Opens the invite sheet: the header's Invite button, the add menu's "Invite guests…" and
    // the request `invite`.
    void setInvite(std::function<void()> invite);
    // Opens the room window (the header's Room button).
    void setOpenRoom(std::function<void()> openRoom);
    // Opens the settings card: the header's Settings button and the request `settings`.
    void setOpenSettings(std::function<void()> openSettings);
    // Opens the command palette: the request `search`.
    void setOpenSearch(std::function<void()> openSearch);
    SheetHost* sheets() const { return sheets_; }

    // ---- parts, for the shell and the tests -------------------------------------------------
    StartPrompt* startPrompt() const { return prompt_; }
    // While sending, the well shows the chosen visualiser in the prompt's place.
    VisualiserWell* visualiser() const { return visualiser_; }
    QAbstractButton* runToggle() const;
    QAbstractButton* menuButton() const;
    QAbstractButton* inviteButton() const;
    QAbstractButton* roomButton() const;
    QAbstractButton* settingsButton() const;
    QWidget* tabSwitch() const { return tabSwitch_; }
    QWidget* appsView() const { return appsView_; }
    // Everything under the sheets (it carries "wheelCovered" while one is open).
    QWidget* content() const { return content_; }
    QWidget* well() const { return well_; }
    Console* console() const { return console_; }
    NoticeStack* notices() const { return notices_; }
    HeldBand* heldBand() const { return heldBand_; }
    // The notices and the held band, scrolling when the window is too short for them whole.
    QScrollArea* bands() const { return bands_; }
    UndoToast* undoToast() const { return undoToast_; }
    // The row being renamed; the strips and the command palette share it.
    RenameRequest& renaming() { return renaming_; }
    // Whether a key without Ctrl, Alt or Meta may act as a shortcut now.
    bool singleKeysAllowed() const;
    // Whether a carried strip let go at this global position lands on the well (and goes).
    bool overWell(QPoint globalPos) const;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    // The well's shape in the window's coordinates.
    QRectF wellRect() const;
    // The well as the window paints it, in the coordinates of `view` (a widget over it).
    void paintWellBackdrop(QPainter& painter, const QWidget* view) const;
    void follow();
    void fitColumn();
    void styleBandsBar();
    void followLayers();
    void followTab();
    QImage tabPicture();
    void takeRequest();
    void runStartAction();
    CircleIconButton* headerButton(const char* symbol, const QString& help, QWidget* parent);

    AppModel& model_;
    Theme theme_;
    RenameRequest renaming_;
    std::function<void()> invite_, openRoom_, openSettings_, openSearch_;
    QWidget* content_;
    QWidget* header_;
    QLabel* title_;
    QWidget* tabSlot_;
    QWidget* tabSwitch_ = nullptr;
    CircleIconButton* inviteButton_;
    CircleIconButton* roomButton_;
    CircleIconButton* settingsButton_;
    CircleIconButton* menuButton_;
    NoticeStack* notices_;
    HeldBand* heldBand_;
    QScrollArea* bands_;
    QStackedWidget* tabs_;
    Console* console_;
    QWidget* appsView_ = nullptr;
    QWidget* well_;
    StartPrompt* prompt_;
    VisualiserWell* visualiser_;
    KnobToggle* runToggle_;
    UndoToast* undoToast_;
    SheetHost* sheets_;
    QMenu* menu_ = nullptr;
    bool wellHot_ = false;
    std::vector<Subscription> subscriptions_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> themeFollowers_;
};

}  // namespace ondrel
